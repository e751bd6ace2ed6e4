// Group operations by group size, for a commit that adds one member to a group of N built by one
// commit adding everyone:
//  - Commit: the committer builds it, with its Welcome;
//  - Process: a member takes it in, on a group just loaded from its stored parts; expected at
//    1,000 members at most about 5x the 10-member cost, since subtree hashes are cached and the
//    path is logarithmic. Beside it, in the same run: ProcessWarm, on a group whose hashes were
//    computed in memory (a group kept across messages), which Process should be within 1.1x of at
//    1,000 members; and ProcessColdLoad, on parts in the older format without node hashes, which
//    rehashes the whole tree first. Load and LoadOlderFormat price the loads themselves (the
//    stored hashes are checked on load);
//  - CommitAfterLoad and CommitAfterColdLoad: the committer's first commit on a group just loaded,
//    with and without stored node hashes, beside Commit (a warm group);
//  - Join: the new member joins, linear in N because every leaf signature is checked.
// KeyPackage and ProtectApplication sign with a key parsed once (arg 1) against the seed parsed
// for every signature (arg 0, the earlier code path).
// MemoryPerMember reports the heap bytes one member's group object holds and its stored bytes,
// each divided by N, counted by the allocator below.

#include "mls/crypto/cipher_suite.h"
#include "mls/crypto/random.h"
#include "mls/group/group.h"
#include "mls/keypackage/key_package.h"

#include <atomic>
#include <benchmark/benchmark.h>
#include <cstdlib>
#include <map>
#include <memory>
#include <new>
#include <optional>

namespace {

std::atomic<long long> liveBytes{0};

} // namespace

// Every allocation of the binary is counted; the size is kept in front of the block.
void* operator new(size_t n) {
    auto* p = static_cast<size_t*>(std::malloc(n + sizeof(std::max_align_t)));
    if (!p)
        throw std::bad_alloc();
    *p = n;
    liveBytes += static_cast<long long>(n);
    return reinterpret_cast<char*>(p) + sizeof(std::max_align_t);
}
// Kept out of line: inlined where the block came from operator new, the compiler took the free
// of the header below for a free of memory from new.
[[gnu::noinline]] void operator delete(void* q) noexcept {
    if (!q)
        return;
    auto* p = reinterpret_cast<size_t*>(static_cast<char*>(q) - sizeof(std::max_align_t));
    liveBytes -= static_cast<long long>(*p);
    std::free(p);
}
void operator delete(void* q, size_t) noexcept {
    operator delete(q);
}

using namespace mls;
using namespace mls::group;

namespace {

const CipherSuite& suite() {
    static const CipherSuite s(kSuiteX25519Aes128GcmSha256Ed25519);
    return s;
}

struct Member {
    crypto::KeyPair signature;
    std::optional<crypto::SigningKey> signer;
    KeyPackageBundle keyPackage;
};

KeyPackageOptions optionsFor(int i, const crypto::KeyPair& signature) {
    KeyPackageOptions o;
    o.credential = Credential{BasicCredential{toBytes("member-" + std::to_string(i))}};
    o.signatureKey = signature.publicKey;
    o.lifetime = {0, ~uint64_t{0}};
    return o;
}

Member makeMember(int i) {
    Member m;
    m.signature = suite().generateSignatureKeyPair(systemRandom());
    m.signer.emplace(m.signature.privateKey);
    m.keyPackage = makeKeyPackage(suite(), optionsFor(i, m.signature), *m.signer, systemRandom());
    return m;
}

GroupPolicy policy() {
    return GroupPolicy::product(std::nullopt);
}

// A group of n: the creator (leaf 0) and one other member (leaf 1), stored, plus the commit that
// adds one more and its Welcome.
struct Fixture {
    std::vector<Member> members;
    Group::Serialized creator;
    Group::Serialized member;
    // The member's parts in the format without node hashes.
    Group::Serialized memberOlderFormat;
    Member newcomer;
    Bytes commit;
    Bytes welcome;
};

const Fixture& fixture(int n) {
    static std::map<int, std::unique_ptr<Fixture>> cache;
    auto& slot = cache[n];
    if (slot)
        return *slot;
    slot = std::make_unique<Fixture>();
    Fixture& f = *slot;
    for (int i = 0; i < n; ++i)
        f.members.push_back(makeMember(i));
    Group creator = Group::create(suite(), toBytes("bench"), f.members[0].keyPackage, policy());
    std::vector<Proposal> adds;
    for (int i = 1; i < n; ++i)
        adds.push_back(Proposal{Add{f.members[i].keyPackage.keyPackage}});
    const CommitOutput out = creator.commit(adds, *f.members[0].signer, systemRandom());
    creator.confirm();
    JoinInputs inputs;
    inputs.keyPackages = std::span<const KeyPackageBundle>(&f.members[1].keyPackage, 1);
    Group member = Group::join(*out.welcome, inputs, policy());
    f.creator = creator.serialize();
    f.member = member.serialize();
    f.memberOlderFormat = member.serializeWithoutTreeHashesForTesting();

    f.newcomer = makeMember(n);
    const CommitOutput add = creator.commit({Proposal{Add{f.newcomer.keyPackage.keyPackage}}},
                                            *f.members[0].signer, systemRandom());
    f.commit = add.commit;
    f.welcome = *add.welcome;
    return f;
}

void BM_Commit(benchmark::State& state) {
    const Fixture& f = fixture(static_cast<int>(state.range(0)));
    Group g = Group::deserialize(f.creator, policy());
    const std::vector<Proposal> add{Proposal{Add{f.newcomer.keyPackage.keyPackage}}};
    for (auto _ : state) {
        benchmark::DoNotOptimize(g.commit(add, *f.members[0].signer, systemRandom()));
        g.discard();
    }
}

// Each iteration takes the commit into a group loaded outside the timing; `prepare` may warm it.
template <class Prepare>
void processOn(benchmark::State& state, const Group::Serialized& parts, Prepare prepare) {
    const Fixture& f = fixture(static_cast<int>(state.range(0)));
    for (auto _ : state) {
        state.PauseTiming();
        Group g = Group::deserialize(parts, policy());
        prepare(g);
        state.ResumeTiming();
        benchmark::DoNotOptimize(g.process(f.commit));
    }
}

void BM_Process(benchmark::State& state) {
    processOn(state, fixture(static_cast<int>(state.range(0))).member, [](Group&) {});
}

void BM_ProcessColdLoad(benchmark::State& state) {
    processOn(state, fixture(static_cast<int>(state.range(0))).memberOlderFormat, [](Group&) {});
}

// Storing computes every node hash the group does not hold yet, as a group kept in memory has.
void BM_ProcessWarm(benchmark::State& state) {
    processOn(state, fixture(static_cast<int>(state.range(0))).memberOlderFormat,
              [](Group& g) { benchmark::DoNotOptimize(g.serialize()); });
}

// The committer's first commit after loading its group, from parts with and without node hashes.
void commitAfterLoad(benchmark::State& state, bool olderFormat) {
    const Fixture& f = fixture(static_cast<int>(state.range(0)));
    const Group::Serialized parts =
        olderFormat ? Group::deserialize(f.creator, policy()).serializeWithoutTreeHashesForTesting()
                    : f.creator;
    const std::vector<Proposal> add{Proposal{Add{f.newcomer.keyPackage.keyPackage}}};
    for (auto _ : state) {
        state.PauseTiming();
        Group g = Group::deserialize(parts, policy());
        state.ResumeTiming();
        benchmark::DoNotOptimize(g.commit(add, *f.members[0].signer, systemRandom()));
    }
}

void BM_CommitAfterLoad(benchmark::State& state) {
    commitAfterLoad(state, false);
}

void BM_CommitAfterColdLoad(benchmark::State& state) {
    commitAfterLoad(state, true);
}

void loadOf(benchmark::State& state, const Group::Serialized& parts) {
    for (auto _ : state)
        benchmark::DoNotOptimize(Group::deserialize(parts, policy()));
}

void BM_Load(benchmark::State& state) {
    loadOf(state, fixture(static_cast<int>(state.range(0))).member);
}

void BM_LoadOlderFormat(benchmark::State& state) {
    loadOf(state, fixture(static_cast<int>(state.range(0))).memberOlderFormat);
}

void BM_Join(benchmark::State& state) {
    const Fixture& f = fixture(static_cast<int>(state.range(0)));
    JoinInputs inputs;
    inputs.keyPackages = std::span<const KeyPackageBundle>(&f.newcomer.keyPackage, 1);
    for (auto _ : state)
        benchmark::DoNotOptimize(Group::join(f.welcome, inputs, policy()));
}

// Arg 1: the signer parsed once; arg 0: the seed, parsed for each of the two signatures.
void BM_KeyPackage(benchmark::State& state) {
    const Member& m = fixture(2).members[0];
    const KeyPackageOptions o = optionsFor(0, m.signature);
    const bool held = state.range(0) == 1;
    for (auto _ : state) {
        if (held)
            benchmark::DoNotOptimize(makeKeyPackage(suite(), o, *m.signer, systemRandom()));
        else
            benchmark::DoNotOptimize(
                makeKeyPackage(suite(), o, m.signature.privateKey.view(), systemRandom()));
    }
}

// One application message of 100 bytes from the creator of a group of 10.
void BM_ProtectApplication(benchmark::State& state) {
    const Fixture& f = fixture(10);
    Group g = Group::deserialize(f.creator, policy());
    const Member& m = f.members[0];
    const Bytes text(100, 'x');
    const bool held = state.range(0) == 1;
    for (auto _ : state) {
        if (held)
            benchmark::DoNotOptimize(g.protectApplication(text, *m.signer, systemRandom()));
        else
            benchmark::DoNotOptimize(
                g.protectApplication(text, m.signature.privateKey.view(), systemRandom()));
    }
}

void BM_MemoryPerMember(benchmark::State& state) {
    const int n = static_cast<int>(state.range(0));
    const Fixture& f = fixture(n);
    long long heap = 0;
    size_t stored = 0;
    for (auto _ : state) {
        const long long before = liveBytes.load();
        auto g = std::make_unique<Group>(Group::deserialize(f.member, policy()));
        heap = liveBytes.load() - before;
        const Group::Serialized s = g->serialize();
        stored = s.slow.size() + s.fast.size() + s.pending.size();
        benchmark::DoNotOptimize(g);
    }
    state.counters["heap_bytes_per_member"] = static_cast<double>(heap) / n;
    state.counters["stored_bytes_per_member"] = static_cast<double>(stored) / n;
}

} // namespace

BENCHMARK(BM_Commit)->Arg(2)->Arg(10)->Arg(100)->Arg(1000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_CommitAfterLoad)->Arg(100)->Arg(1000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_CommitAfterColdLoad)->Arg(100)->Arg(1000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Process)->Arg(2)->Arg(10)->Arg(100)->Arg(1000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ProcessWarm)->Arg(100)->Arg(1000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ProcessColdLoad)->Arg(100)->Arg(1000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Load)->Arg(100)->Arg(1000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_LoadOlderFormat)->Arg(100)->Arg(1000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_KeyPackage)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ProtectApplication)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Join)->Arg(2)->Arg(10)->Arg(100)->Arg(1000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_MemoryPerMember)->Arg(10)->Arg(100)->Arg(1000)->Iterations(1);
