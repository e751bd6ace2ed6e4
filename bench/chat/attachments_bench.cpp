// Attachment and voice work against plain baselines timed in the same loop: a photo decoded for
// its bubble against a full decode, the voice levels against a copy of the same samples, a
// playback file against a plain synced write of the same bytes into the same folder, and a cached
// voice message opened into its playback file against one raw AES-256-GCM decryption of as many
// bytes. The last needs the native library: VARNOK_MLS_LIBRARY_DIR names its folder.
#include "chat/attachment_view.h"
#include "chat/attachments/attachment_store.h"
#include "chat/voice/media_devices.h"
#include "crypto/mls_vault.h"
#include "media/http_media_api.h"
#include "native_ready.h"
#include "platform/clock.h"
#include "storage/local_store.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QCoro/QCoroTask>
#include <QElapsedTimer>
#include <QFile>
#include <QImage>
#include <QImageReader>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>
#include <cmath>
#include <cstring>
#include <openssl/evp.h>
#include <openssl/rand.h>
#include <random>
#include <span>
#include <unistd.h>
#include <vector>

namespace {

// Every value comes from the pixel's coordinates, so each run encodes and decodes the same
// picture. The three channels repeat at different rates, which gives the JPEG changing content
// instead of one flat colour.
Bytes photoOf(int w, int h) {
    QImage image(w, h, QImage::Format_RGB32);
    for (int y = 0; y < h; ++y) {
        // Format_RGB32 keeps one 32-bit QRgb per pixel, so a scan line can be written as an array
        // of w values.
        auto* line = reinterpret_cast<QRgb*>(image.scanLine(y));
        // The masks keep the low eight bits, so the channels wrap: at x = 37, x * 7 is 259 and red
        // becomes 3.
        for (int x = 0; x < w; ++x)
            line[x] = qRgb((x * 7) & 255, (y * 5) & 255, ((x + y) * 3) & 255);
    }
    QBuffer out;
    out.open(QIODevice::WriteOnly);
    image.save(&out, "JPEG", 85);
    return out.data();
}

// Target: ratio at most 0.35.
void photo_decode_for_bubble(benchmark::State& state) {
    // The photo is drawn and encoded once, before the loop, so neither step is in a timed span.
    const Bytes bytes = photoOf(4000, 3000);
    double boxMs = 0;
    double fullMs = 0;
    for (auto _ : state) {
        QElapsedTimer t;
        t.start();
        const QImage small = decodeForBox(bytes, 2);
        // Nothing else reads the pixels; this keeps the compiler from dropping work whose result
        // looks unused.
        benchmark::DoNotOptimize(small.constBits());
        boxMs += double(t.nsecsElapsed()) / 1e6;
        t.restart();
        QBuffer buffer;
        buffer.setData(bytes);
        buffer.open(QIODevice::ReadOnly);
        QImageReader reader(&buffer);
        // The limit is static in QImageReader, so it applies to the whole process and not just to
        // this reader. It counts megabytes: 4000 x 3000 pixels at four bytes each need 48,000,000
        // bytes, well below 256.
        reader.setAllocationLimit(256);
        const QImage full = reader.read();
        benchmark::DoNotOptimize(full.constBits());
        fullMs += double(t.nsecsElapsed()) / 1e6;
    }
    // Both sums cover the same iterations, so they are divided directly. The result is the ratio
    // of total times, in which slow iterations weigh more, not a mean of the ratios of single
    // iterations.
    state.counters["ratio"] = boxMs / fullMs;
    state.counters["box ms"] = boxMs / double(state.iterations());
    state.counters["full ms"] = fullMs / double(state.iterations());
}
BENCHMARK(photo_decode_for_bubble)->Unit(benchmark::kMillisecond);

// 900 s of 44.1 kHz mono, one reading per 100 ms. Target: ratio at most 3.
void voice_levels(benchmark::State& state) {
    // A tenth of 44,100 samples. The 39,690,000 samples below therefore split into exactly 9,000
    // windows.
    constexpr size_t window = 4410;
    std::vector<int16_t> samples(44100 * 900);
    // The fixed seed makes the generator give the same samples in each run.
    std::mt19937 random(7);
    // The remainder is 0 to 19999, which fits int16_t, so the samples range from -10000 to 9999.
    for (int16_t& s : samples)
        s = int16_t(random() % 20000) - 10000;
    // Allocated and zeroed before the loop, so the copy's time holds neither the allocation nor
    // the first touch of its memory.
    std::vector<int16_t> copy(samples.size());
    double levelsMs = 0;
    double copyMs = 0;
    for (auto _ : state) {
        QElapsedTimer t;
        t.start();
        double sum = 0;
        // Only whole windows are taken, so the span can't reach past the end. If the length were
        // not a multiple of the window, the shorter tail would be left out.
        for (size_t at = 0; at + window <= samples.size(); at += window)
            sum += levelOf(peakDbfs(std::span<const int16_t>(samples.data() + at, window)));
        benchmark::DoNotOptimize(sum);
        levelsMs += double(t.nsecsElapsed()) / 1e6;
        t.restart();
        std::memcpy(copy.data(), samples.data(), samples.size() * sizeof(int16_t));
        benchmark::DoNotOptimize(copy.data());
        // The line above lets the buffer's address escape, and this one makes the compiler assume
        // that memory is read. Together they keep the memcpy from being removed.
        benchmark::ClobberMemory();
        copyMs += double(t.nsecsElapsed()) / 1e6;
    }
    state.counters["ratio"] = levelsMs / copyMs;
    state.counters["levels ms"] = levelsMs / double(state.iterations());
    state.counters["memcpy ms"] = copyMs / double(state.iterations());
}
BENCHMARK(voice_levels)->Unit(benchmark::kMillisecond);

// A plain write of the bytes, flushed and synced to disk: what any file that must survive costs.
void syncedWrite(const QString& path, const Bytes& bytes) {
    QFile file(path);
    file.open(QIODevice::WriteOnly);
    file.write(bytes);
    // QFile has its own buffer in the process. It must be handed to the system first, because
    // fsync only covers bytes the system already has.
    file.flush();
    ::fsync(file.handle());
}

// 10 MiB. Target: ratio at most 1.1.
void playback_file(benchmark::State& state) {
    // The folder and what is left in it are deleted when this object goes out of scope, also on
    // the early return.
    QTemporaryDir dir;
    const Bytes bytes(10 << 20, 'v');
    const QString id = QStringLiteral("0f8e2c1a-3b4d-4e5f-8a9b-0c1d2e3f4a5b");
    double playMs = 0;
    double plainMs = 0;
    int64_t micros = 1;
    for (auto _ : state) {
        QElapsedTimer t;
        t.start();
        const std::optional<QString> made =
            writePlaybackFile(dir.path(), id, bytes, QStringLiteral("m4a"), micros++);
        playMs += double(t.nsecsElapsed()) / 1e6;
        // SkipWithError only marks the run as failed and doesn't leave the function. The return
        // ends the loop and keeps the empty optional from being dereferenced below.
        if (!made) {
            state.SkipWithError("playback file not written");
            return;
        }
        // Removed between the timed spans, so 10 MiB files don't pile up and the deletion counts
        // for neither side.
        QFile::remove(*made);
        t.restart();
        syncedWrite(dir.filePath(QStringLiteral("plain.m4a")), bytes);
        plainMs += double(t.nsecsElapsed()) / 1e6;
        QFile::remove(dir.filePath(QStringLiteral("plain.m4a")));
    }
    state.counters["ratio"] = playMs / plainMs;
    state.counters["playback ms"] = playMs / double(state.iterations());
    state.counters["plain ms"] = plainMs / double(state.iterations());
}
BENCHMARK(playback_file)->Unit(benchmark::kMillisecond);

// One AES-256-GCM decryption with its tag check.
bool gcmOpen(const unsigned char* key, const unsigned char* iv, const Bytes& sealed,
             const unsigned char* tag, Bytes& out) {
    EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
    int n = 0, tail = 0;
    // GCM adds no padding, so the plaintext is as long as the sealed bytes. OpenSSL writes
    // straight into this buffer, so it needs its full size first.
    out.resize(sealed.size());
    // The chain stops at the first step that fails. The expected tag must be set before the final
    // call, which compares it; until that call returns 1, the bytes in out are unverified. Storing
    // the result instead of returning it lets the context be freed on success and failure alike.
    bool ok =
        EVP_DecryptInit_ex(ctx, EVP_aes_256_gcm(), nullptr, key, iv) == 1 &&
        EVP_DecryptUpdate(ctx, reinterpret_cast<unsigned char*>(out.data()), &n,
                          reinterpret_cast<const unsigned char*>(sealed.constData()),
                          int(sealed.size())) == 1 &&
        EVP_CIPHER_CTX_ctrl(ctx, EVP_CTRL_GCM_SET_TAG, 16, const_cast<unsigned char*>(tag)) == 1 &&
        EVP_DecryptFinal_ex(ctx, reinterpret_cast<unsigned char*>(out.data()) + n, &tail) == 1;
    EVP_CIPHER_CTX_free(ctx);
    return ok;
}

// 2 MiB. Target: ratio at most 3.
void open_to_play(benchmark::State& state) {
    if (!benchchat::nativeReady()) {
        state.SkipWithError("native library not found (set VARNOK_MLS_LIBRARY_DIR)");
        return;
    }
    QTemporaryDir dir;
    SystemTimers timers;
    // Never asked: the message is in the sealed cache.
    auto media = std::make_shared<HttpMediaApi>(
        QStringLiteral("http://127.0.0.1:9"),
        []() -> QCoro::Task<std::optional<QString>> { co_return std::nullopt; }, timers);
    auto root = FileLocalStore::create(dir.filePath(QStringLiteral("root")));
    MlsVault vault(nullptr, root, Bytes(32, 'v'));
    // Locals are destroyed in reverse order, so the store goes before the vault that its crypto
    // was made for.
    AttachmentStore store(dir.filePath(QStringLiteral("chat")), media,
                          AttachmentCrypto::forVault(vault));
    Attachment voice;
    voice.mediaId = QStringLiteral("3c2b1a09-8f7e-4d6c-9b5a-493827160504");
    voice.kind = AttachmentKind::voice;
    voice.mime = QStringLiteral("audio/mp4");
    voice.size = 2 << 20;
    // The zero fill is skipped because RAND_bytes overwrites the whole buffer.
    Bytes sound(voice.size, Qt::Uninitialized);
    RAND_bytes(reinterpret_cast<unsigned char*>(sound.data()), int(sound.size()));
    // Cached under the same media id that voice carries, and awaited before the loop, so that each
    // timed open finds it.
    kit::await(store.cache(voice.mediaId, sound));

    // Twelve bytes is OpenSSL's default IV length for GCM, so no call to set the length is needed
    // on either side.
    unsigned char key[32], iv[12], tag[16];
    RAND_bytes(key, sizeof key);
    RAND_bytes(iv, sizeof iv);
    Bytes sealed(sound.size(), Qt::Uninitialized);
    {
        EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
        int n = 0, tail = 0;
        EVP_EncryptInit_ex(ctx, EVP_aes_256_gcm(), nullptr, key, iv);
        EVP_EncryptUpdate(ctx, reinterpret_cast<unsigned char*>(sealed.data()), &n,
                          reinterpret_cast<const unsigned char*>(sound.constData()),
                          int(sound.size()));
        EVP_EncryptFinal_ex(ctx, reinterpret_cast<unsigned char*>(sealed.data()) + n, &tail);
        // The tag can be read only after the final call has finished the encryption.
        EVP_CIPHER_CTX_ctrl(ctx, EVP_CTRL_GCM_GET_TAG, 16, tag);
        EVP_CIPHER_CTX_free(ctx);
    }

    double openMs = 0, rawMs = 0, fileMs = 0, writeMs = 0;
    for (auto _ : state) {
        QElapsedTimer t;
        t.start();
        const Bytes opened = kit::await(store.open(voice));
        // Reading the timer doesn't reset it, so this is a mark inside one span. With 3 ms here
        // and 5 ms after the file is made, openMs grows by 5 and fileMs by about 2.
        const qint64 cached = t.nsecsElapsed();
        const QString file = kit::await(playbackFile(voice, opened, QStringLiteral("m4a")));
        openMs += double(t.nsecsElapsed()) / 1e6;
        fileMs += double(t.nsecsElapsed() - cached) / 1e6;
        QFile::remove(file);
        t.restart();
        // Starts empty in each pass, so the raw time includes allocating the output.
        Bytes plain;
        if (!gcmOpen(key, iv, sealed, tag, plain)) {
            state.SkipWithError("raw decryption failed");
            return;
        }
        benchmark::DoNotOptimize(plain.constData());
        rawMs += double(t.nsecsElapsed()) / 1e6;
        // The synced write that any playback file costs, which the raw decryption leaves out.
        t.restart();
        syncedWrite(dir.filePath(QStringLiteral("plain.m4a")), plain);
        writeMs += double(t.nsecsElapsed()) / 1e6;
        QFile::remove(dir.filePath(QStringLiteral("plain.m4a")));
    }
    state.counters["ratio"] = openMs / rawMs;
    // With 6 ms to open, 2 ms raw and 2 ms to write, the plain ratio is 3 and this one is 1.5.
    state.counters["ratio with write"] = openMs / (rawMs + writeMs);
    state.counters["open and file ms"] = openMs / double(state.iterations());
    state.counters["of which file ms"] = fileMs / double(state.iterations());
    state.counters["raw ms"] = rawMs / double(state.iterations());
}
// Real time is used because waiting on awaited work and on the disk doesn't show up in the main
// thread's CPU time.
BENCHMARK(open_to_play)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

int main(int argc, char** argv) {
    // Created before the benchmarks run and destroyed after them, so the Qt code they call has an
    // application object throughout.
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
