/*
 * Wraps the operations so that a test can write one line for each. Arguments are packed behind
 * device(), sent with call(), and the answer passes through valueOf, which strips the tag and
 * fails the test on anything but a value. These helpers are therefore for calls that should
 * succeed; refusals are checked on the raw reply of call() or processRaw(). Fields are read in the
 * order they are laid out, and the atEnd checks catch a record that is longer than expected.
 */
#pragma once

// Device and group calls through the boundary, with readers for the records they answer.

#include "abi_fixture.h"

#include <optional>

namespace qmabi {

// The commit is for the members already in the group, the Welcome for those being added. A removal
// has no Welcome.
struct Outgoing {
    Bytes commit;
    std::optional<Bytes> welcome;
};

// Which fields are set depends on the kind: an application message has sender and plaintext, a
// merged commit has the new epoch, and an own echo has none of them. The starting kind of -1
// matches no ReceivedKind.
struct Received {
    int32_t kind = -1;
    std::optional<std::string> sender;
    std::optional<Bytes> plaintext;
    std::optional<int32_t> epoch;
};

struct Member {
    std::string identity;
    Bytes signatureKey;
    bool operator==(const Member&) const = default;
};

// The numbers overlap with those of Kind, where 2 means rejected and not a proposal. These apply
// to the record inside a value reply, the others to a failure reply.
enum ReceivedKind { application = 0, commitKind = 1, proposal = 2, ownEcho = 3, removed = 4 };

class GroupAbiTest : public AbiTest {
protected:
    // Reads a value reply fully; a failure reply fails the test with its text.
    ReplyReader valueOf(const Bytes& r) {
        // This check does not end the test, so the caller still gets a reader; what it reads after
        // a failed check has no meaning.
        EXPECT_TRUE(!r.empty() && r[0] == 0) << describe(r);
        return ReplyReader(r.empty() ? Bytes{} : Bytes(r.begin() + 1, r.end()));
    }

    static std::string describe(const Bytes& r) {
        if (r.empty())
            return "no reply";
        ReplyReader in(r);
        const uint8_t tag = in.u8();
        if (tag == 1) {
            const int32_t kind = in.i32();
            return "failure " + std::to_string(kind) + ": " + in.text();
        }
        if (tag == 2)
            return "failure text: " + in.text();
        return "value";
    }

    Bytes keyPackage(uint64_t d) {
        auto in = valueOf(call(kKeyPackages, device(d).u32(1)));
        auto list = in.bytesList();
        EXPECT_TRUE(in.atEnd());
        return list.empty() ? Bytes{} : list[0];
    }

    Bytes lastResort(uint64_t d) { return valueOf(call(kLastResort, device(d))).bytes(); }

    void createGroup(uint64_t d, const std::string& g) {
        EXPECT_EQ(call(kCreateGroup, device(d).text(g)), valueReply(Msg())) << g;
    }

    static Outgoing readOutgoing(ReplyReader in) {
        Outgoing o;
        o.commit = in.bytes();
        // An optional field is led by a byte: after 1 the field follows, otherwise nothing does.
        if (in.u8() == 1)
            o.welcome = in.bytes();
        EXPECT_TRUE(in.ok() && in.atEnd());
        return o;
    }

    Outgoing add(uint64_t d, const std::string& g, const std::vector<Bytes>& kps) {
        return readOutgoing(valueOf(call(kAddMembers, device(d).text(g).bytesList(kps))));
    }

    Outgoing remove(uint64_t d, const std::string& g, const std::vector<std::string>& ids) {
        return readOutgoing(valueOf(call(kRemoveMembers, device(d).text(g).textList(ids))));
    }

    // Returns the epoch the group is in after the call. With nothing pending that is the current
    // one, unchanged.
    int32_t confirm(uint64_t d, const std::string& g) {
        return valueOf(call(kConfirmCommit, device(d).text(g))).i32();
    }

    int32_t epoch(uint64_t d, const std::string& g) {
        return valueOf(call(kEpoch, device(d).text(g))).i32();
    }

    std::string join(uint64_t d, const Bytes& welcome) {
        return valueOf(call(kJoin, device(d).bytes(welcome))).text();
    }

    std::vector<Member> members(uint64_t d, const std::string& g) {
        auto in = valueOf(call(kMembers, device(d).text(g)));
        // The count comes first and sizes the list, then each member follows as identity and
        // signature key.
        std::vector<Member> out(static_cast<std::size_t>(in.i32()));
        for (Member& m : out) {
            m.identity = in.text();
            m.signatureKey = in.bytes();
        }
        EXPECT_TRUE(in.ok() && in.atEnd());
        return out;
    }

    std::vector<std::string> groupIds(uint64_t d) {
        return valueOf(call(kGroupIds, device(d))).textList();
    }

    Bytes encrypt(uint64_t d, const std::string& g, const Bytes& plain) {
        return valueOf(call(kEncrypt, device(d).text(g).bytes(plain))).bytes();
    }

    // Hands back the reply untouched so that a test can look at a refusal, which process would
    // report as a test failure.
    Bytes processRaw(uint64_t d, const std::string& g, const Bytes& message) {
        return call(kProcess, device(d).text(g).bytes(message));
    }

    Received process(uint64_t d, const std::string& g, const Bytes& message) {
        auto in = valueOf(processRaw(d, g, message));
        Received r;
        r.kind = in.i32();
        // Sender, plaintext and epoch each have a presence byte, even when absent, so all three
        // bytes must be read in this order to stay in step.
        if (in.u8() == 1)
            r.sender = in.text();
        if (in.u8() == 1)
            r.plaintext = in.bytes();
        if (in.u8() == 1)
            r.epoch = in.i32();
        EXPECT_TRUE(in.ok() && in.atEnd());
        return r;
    }

    // The answer is the key together with the epoch it was derived in.
    std::pair<Bytes, int32_t> callKey(uint64_t d, const std::string& g, const std::string& id) {
        auto in = valueOf(call(kCallKey, device(d).text(g).text(id)));
        Bytes key = in.bytes();
        const int32_t e = in.i32();
        EXPECT_TRUE(in.atEnd());
        return {key, e};
    }

    Bytes signatureKey(uint64_t d) { return valueOf(call(kSignatureKey, device(d))).bytes(); }

    Bytes exportState(uint64_t d, const Bytes& key) {
        return valueOf(call(kExportState, device(d).bytes(key))).bytes();
    }

    uint64_t restore(const Bytes& blob, const Bytes& key) {
        auto in = valueOf(call(kRestore, Msg().bytes(blob).bytes(key)));
        const uint64_t h = in.u64();
        // As in the reply to create, a number follows the handle; here it is read without being
        // compared.
        in.i32();
        return h;
    }

    // Opens an exported state with the general kOpenBytes operation, so that two exports can be
    // compared by content.
    Bytes plaintextOf(const Bytes& blob, const Bytes& key) {
        return valueOf(
                   call(kOpenBytes, Msg().bytes(key).text(std::string(kStateLabel)).bytes(blob)))
            .bytes();
    }

    Bytes sealState(const Bytes& plaintext, const Bytes& key) {
        return valueOf(call(kSealBytes,
                            Msg().bytes(key).text(std::string(kStateLabel)).bytes(plaintext)))
            .bytes();
    }
};

} // namespace qmabi
