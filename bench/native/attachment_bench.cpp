// In-memory attachment sealing against its two passes measured alone on the same buffer
// (raw AES-256-GCM and raw SHA-256), plus the streaming file pair on a tmpfs file.
#include "api/attachment_file/attachment_file.h"
#include "api/mls/attachment.h"
#include "api/mls/crypto.h"

#include <benchmark/benchmark.h>
#include <filesystem>
#include <fstream>
#include <unistd.h>

namespace {

// 16,777,216 bytes, the plain size behind all the throughput figures here; tags and other sealing
// overhead are not counted.
constexpr std::size_t kSize = 16 * 1024 * 1024;

// Filled once and then shared, so the benchmarks work on identical input. The step 131 is odd, so
// the low byte takes all 256 values before it repeats: 0, 131, 6 (262 - 256), 137 and so on.
const qm::Bytes& buffer() {
    static const qm::Bytes b = [] {
        qm::Bytes v(kSize);
        for (std::size_t i = 0; i < v.size(); ++i)
            v[i] = static_cast<uint8_t>(i * 131);
        return v;
    }();
    return b;
}

// 32 bytes, the key length of AES-256. Only the raw GCM pass uses it; the file pair works with the
// key that encryptFile returns.
const qm::Bytes kKey(32, 7);

void BM_AttachmentSeal16MiB(benchmark::State& state) {
    for (auto _ : state) {
        auto sealed = qm::attachment::encrypt(buffer());
        benchmark::DoNotOptimize(sealed.blob.data());
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * kSize);
}

void BM_RawAes256Gcm16MiB(benchmark::State& state) {
    // Room for the ciphertext, as long as the input, and the 16-byte GCM tag. Allocated before the
    // loop, so the raw pass does not pay for the output buffer.
    qm::Bytes out(kSize + 16);
    const qm::Bytes nonce(12, 1);
    for (auto _ : state) {
        // Made anew in each iteration, so the figure includes setting up the cipher for the key.
        qm::Aes256Gcm gcm(kKey, qm::Aes256Gcm::Direction::seal);
        gcm.seal(nonce, {}, buffer(), out.data());
        benchmark::DoNotOptimize(out.data());
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * kSize);
}

void BM_RawSha256_16MiB(benchmark::State& state) {
    for (auto _ : state)
        benchmark::DoNotOptimize(qm::sha256(buffer()));
    state.SetBytesProcessed(int64_t(state.iterations()) * kSize);
}

// Without /dev/shm the files go to the system's temporary folder, which may be on a disk; the file
// figures then include that disk's cost.
std::string tmpfsFolder() {
    return std::filesystem::exists("/dev/shm") ? "/dev/shm"
                                               : std::filesystem::temp_directory_path().string();
}

void BM_AttachmentFileSeal16MiB(benchmark::State& state) {
    // The process id keeps two runs at the same time from writing to each other's files.
    const std::string base = tmpfsFolder() + "/qm-bench-" + std::to_string(::getpid());
    const std::string in = base + ".in", out = base + ".out";
    {
        // The enclosing block closes the stream, and so flushes it, before encryptFile reads the
        // path.
        std::ofstream f(in, std::ios::binary);
        f.write(reinterpret_cast<const char*>(buffer().data()), kSize);
    }
    for (auto _ : state)
        benchmark::DoNotOptimize(qm::attachment_file::encryptFile(in, out).size);
    state.SetBytesProcessed(int64_t(state.iterations()) * kSize);
    std::filesystem::remove(in);
    std::filesystem::remove(out);
}

void BM_AttachmentFileOpen16MiB(benchmark::State& state) {
    const std::string base = tmpfsFolder() + "/qm-bench-open-" + std::to_string(::getpid());
    const std::string in = base + ".in", blob = base + ".blob", out = base + ".out";
    {
        std::ofstream f(in, std::ios::binary);
        f.write(reinterpret_cast<const char*>(buffer().data()), kSize);
    }
    // Sealed once outside the loop, so only opening is timed. The returned key and SHA-256 belong
    // to this blob and are passed back with it in each iteration.
    const auto sealed = qm::attachment_file::encryptFile(in, blob);
    for (auto _ : state)
        benchmark::DoNotOptimize(
            qm::attachment_file::decryptFile(sealed.key.view(), sealed.sha256, blob, out));
    state.SetBytesProcessed(int64_t(state.iterations()) * kSize);
    for (const auto& p : {in, blob, out})
        std::filesystem::remove(p);
}

// None of these asks for real time, so the throughput is worked out from CPU time.
BENCHMARK(BM_AttachmentSeal16MiB)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RawAes256Gcm16MiB)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RawSha256_16MiB)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_AttachmentFileSeal16MiB)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_AttachmentFileOpen16MiB)->Unit(benchmark::kMillisecond);

} // namespace
