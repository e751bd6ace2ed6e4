/*
 * Holds the replaceable factories that hand out voice and video-note devices, with the loudness
 * maths and scratch-file helpers around them. Both file-naming coroutines ask
 * MediaDevices::scratch for their folder, so replacing that factory redirects them as well.
 * Writing a playback file and clearing the folder block on the disk, so the coroutines run them
 * through QtConcurrent and await the result. Synchronous helpers report failure by an empty
 * optional, which playbackFile turns into a MediaDeviceError.
 */
#include "chat/voice/media_devices.h"

#include "chat/attachment.h"
#include "chat/attachments/attachment_store.h"
#include "chat/voice/qt_media_devices.h"
#include "media/camera_backend.h"
#include "media/private_temp.h"
#include "media/video_tools.h"
#include "platform/paths.h"

#include <QCoro/QCoroFuture>
#include <QCoro/QCoroTask>
#include <QFile>
#include <QtConcurrent/QtConcurrentRun>
#include <algorithm>
#include <cmath>
#include <filesystem>
#include <limits>
#include <system_error>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#ifndef Q_OS_WIN
#include <cerrno>
#include <fcntl.h>
#include <unistd.h>
#endif

DeviceVoiceRecorder::~DeviceVoiceRecorder() = default;
DeviceVoicePlayer::~DeviceVoicePlayer() = default;
DeviceNotePlayer::~DeviceNotePlayer() = default;
DeviceNoteCamera::~DeviceNoteCamera() = default;

namespace {

int64_t nowMicros() {
    using namespace std::chrono;
    return duration_cast<microseconds>(system_clock::now().time_since_epoch()).count();
}

// Being a coroutine, it delivers the error when the task is awaited, not at the call.
QCoro::Task<QString> checkedScratch() {
    const std::optional<QString> folder = defaultMediaScratchFolder();
    if (!folder)
        throw MediaDeviceError("scratch folder not private");
    co_return *folder;
}

// Built on first use and then shared by all callers, unlike the device factories below, whose
// callers each own a new object.
DeviceVideoTools& sharedVideoTools() {
    static DeviceVideoTools tools;
    return tools;
}

#ifndef Q_OS_WIN
// write may take fewer bytes than asked or be interrupted by a signal, so the loop advances by
// what was taken and retries on EINTR. Success also needs fsync to succeed; empty input goes
// straight to it.
bool writeAll(int fd, const Bytes& bytes) {
    const char* data = bytes.constData();
    qsizetype left = bytes.size();
    while (left > 0) {
        const ssize_t n = ::write(fd, data, static_cast<size_t>(left));
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        data += n;
        left -= n;
    }
    return ::fsync(fd) == 0;
}
#endif

} // namespace

std::function<std::unique_ptr<DeviceVoiceRecorder>()> MediaDevices::recorder = [] {
    return std::unique_ptr<DeviceVoiceRecorder>(std::make_unique<QtVoiceRecorder>());
};
std::function<std::unique_ptr<DeviceVoicePlayer>()> MediaDevices::voicePlayer = [] {
    return std::unique_ptr<DeviceVoicePlayer>(std::make_unique<QtVoicePlayer>());
};
std::function<std::unique_ptr<DeviceNotePlayer>()> MediaDevices::notePlayer = [] {
    return std::unique_ptr<DeviceNotePlayer>(std::make_unique<QtNotePlayer>());
};
std::function<std::unique_ptr<DeviceNoteCamera>()> MediaDevices::camera = [] {
    return std::unique_ptr<DeviceNoteCamera>(
        std::make_unique<QtNoteCamera>(CameraBackends::make()));
};
std::function<DeviceVideoTools&()> MediaDevices::videoTools = sharedVideoTools;
std::function<QCoro::Task<QString>()> MediaDevices::scratch = checkedScratch;

double levelOf(double dbfs) {
    // This has to come before the clamp, which would let NaN through because its comparisons are
    // all false. Otherwise -25 gives 0.5, and the minus infinity of silence gives 0.
    if (std::isnan(dbfs))
        return 0;
    return std::clamp((dbfs + 50) / 50, 0.0, 1.0);
}

double peakDbfs(std::span<const int16_t> samples) {
    // Starting both at 0 keeps low at or below zero and high at or above it, so an empty span ends
    // with a peak of 0.
    int16_t low = 0;
    int16_t high = 0;
    // Shared by both loops: with 20 samples the vector loop takes 16 and the plain loop the last
    // 4. Without SSE2 the plain loop takes them all.
    size_t i = 0;
#if defined(__SSE2__)
    // Eight samples a step: the scan runs over every 100 ms of sound while recording, and GCC
    // does not vectorise the reduction by itself at -O2.
    __m128i lows = _mm_setzero_si128();
    __m128i highs = _mm_setzero_si128();
    for (; i + 8 <= samples.size(); i += 8) {
        // The span may start at any sample, so the load must be the unaligned one; the stores
        // below need the 16-byte alignment of their arrays.
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(samples.data() + i));
        lows = _mm_min_epi16(lows, v);
        highs = _mm_max_epi16(highs, v);
    }
    alignas(16) int16_t lowLanes[8];
    alignas(16) int16_t highLanes[8];
    _mm_store_si128(reinterpret_cast<__m128i*>(lowLanes), lows);
    _mm_store_si128(reinterpret_cast<__m128i*>(highLanes), highs);
    for (int k = 0; k < 8; ++k) {
        low = std::min(low, lowLanes[k]);
        high = std::max(high, highLanes[k]);
    }
#endif
    for (; i < samples.size(); ++i) {
        low = std::min(low, samples[i]);
        high = std::max(high, samples[i]);
    }
    // Widened to int before negating, since 32768 does not fit in int16_t. A lowest sample of
    // -16384 with nothing louder gives 20 * log10(0.5), about -6 dBFS.
    const int peak = std::max(-static_cast<int>(low), static_cast<int>(high));
    if (peak == 0)
        return -std::numeric_limits<double>::infinity();
    return 20 * std::log10(peak / 32768.0);
}

std::optional<QString> defaultMediaScratchFolder() {
    return mediaScratchFolder();
}

// The name is taken by value because the coroutine may suspend before using it, when a caller's
// temporary would be gone.
QCoro::Task<QString> scratchFile(QString name) {
    auto folder = MediaDevices::scratch();
    const QString path = joinPath(co_await std::move(folder), name);
    co_return path;
}

std::optional<QString> writePlaybackFile(const QString& folder, const QString& mediaId,
                                         const Bytes& bytes, const QString& ext, int64_t micros) {
    if (!isMediaId(mediaId))
        return std::nullopt;
    // Only a name already in use moves on to the next microsecond: if 500 is taken, 501 is tried,
    // up to 1000 names. Any other failure gives up at once.
    for (int attempt = 0; attempt < 1000; ++attempt, ++micros) {
        const QString path =
            joinPath(folder, QStringLiteral("play-%1-%2.%3").arg(mediaId).arg(micros).arg(ext));
#ifdef Q_OS_WIN
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly | QIODevice::NewOnly)) {
            // The failed open does not say why here, so the file's existence tells a name clash
            // from a real error.
            if (file.exists())
                continue;
            return std::nullopt;
        }
        if (file.write(bytes) != bytes.size() || !file.flush()) {
            file.remove();
            return std::nullopt;
        }
        return path;
#else
        const QByteArray native = QFile::encodeName(path);
        // O_EXCL makes the existence check and the creation one step, so an existing file or link
        // is never written over. The descriptor is not inherited by programs started through exec.
        const int fd =
            ::open(native.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (fd < 0) {
            if (errno == EEXIST)
                continue;
            return std::nullopt;
        }
        const bool written = writeAll(fd, bytes);
        // Closed even after a failed write, so the descriptor does not leak. A close error counts
        // as failure too, and the partial file is then removed.
        const bool closed = ::close(fd) == 0;
        if (!written || !closed) {
            ::unlink(native.constData());
            return std::nullopt;
        }
        return path;
#endif
    }
    return std::nullopt;
}

QCoro::Task<QString> playbackFile(Attachment attachment, Bytes bytes, QString ext) {
    // The id comes from the peer and becomes part of a file name.
    if (!isMediaId(attachment.mediaId))
        throw MediaDeviceError("media id");
    auto scratching = MediaDevices::scratch();
    const QString folder = co_await std::move(scratching);
    // QtConcurrent copies the arguments, so the worker does not depend on this coroutine's frame.
    // nowMicros gives only the first name to try.
    auto writing =
        QtConcurrent::run(writePlaybackFile, folder, attachment.mediaId, bytes, ext, nowMicros());
    const std::optional<QString> path = co_await std::move(writing);
    if (!path)
        throw MediaDeviceError("playback file");
    co_return *path;
}

void clearScratchFolder(const QString& folder) {
    // remove_all takes a link itself away and never follows links inside.
    std::error_code ignored;
    // The error_code overload reports trouble without throwing, and a folder that does not exist
    // is no error.
    std::filesystem::remove_all(std::filesystem::path(folder.toStdU16String()), ignored);
}

// Builds the path from the private temporary folder and does not ask MediaDevices::scratch, so a
// replaced scratch factory does not change what is deleted. The folder name must stay the same as
// the one the default scratch folder uses.
QCoro::Task<void> clearMediaScratch() {
    const std::optional<QString> base = privateTempFolder();
    if (!base)
        co_return;
    auto clearing =
        QtConcurrent::run(clearScratchFolder, joinPath(*base, QStringLiteral("media_scratch")));
    co_await std::move(clearing);
}
