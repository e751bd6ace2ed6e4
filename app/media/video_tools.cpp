/*
 * Asks the native side over one channel to convert, join and probe video files or grab a frame,
 * and reads a JPEG's size from its header bytes. Calls that make a video first reserve an output
 * path through out() and send it along; the result is then taken from that file, not from the
 * call's answer. prepare() and compose() end in probed(), which fetches cover and length and loads
 * the file, while filter() only checks the file and returns its path.
 */
#include "media/video_tools.h"

#include "media/private_temp.h"
#include "platform/native_channels.h"

#include <QCoro/QCoroTask>
#include <QFile>
#include <QFileInfo>

namespace {

const QString kVideoChannel = QStringLiteral("tambrisol/video");

// Reads two bytes, high byte first: 02 D0 gives 2 * 256 + 208 = 720. The casts keep bytes from
// 0x80 up from turning negative where char is signed. The caller makes sure that at + 1 is still
// inside the array.
int be16(const QByteArray& b, qsizetype at) {
    return (uint8_t(b[at]) << 8) | uint8_t(b[at + 1]);
}

} // namespace

// Only a reference is kept, so the channels have to outlive this object and its running
// coroutines.
DeviceVideoTools::DeviceVideoTools(NativeChannels& channels)
    : channels_(channels) {}

DeviceVideoTools::DeviceVideoTools()
    : channels_(NativeChannels::instance()) {}

QString DeviceVideoTools::out() const {
    const std::optional<QString> folder = mediaScratchFolder();
    if (!folder)
        throw MediaFormatError("no private folder");
    const std::optional<QString> target =
        reserveTempFile(*folder, QStringLiteral("mp4"), std::nullopt, QStringLiteral("reel-"));
    if (!target)
        throw MediaFormatError("no output");
    return *target;
}

// An answer that is no map, lacks the key or holds another type gives 0; only a failure of the
// call itself throws. The number may come as an integer or a double, and a double is cut, so
// 1999.7 becomes 1999.
QCoro::Task<int64_t> DeviceVideoTools::durationMs(QString path) {
    ChannelMap args;
    args.set(QStringLiteral("path"), path);
    const ChannelValue answer =
        co_await channels_.invoke(kVideoChannel, QStringLiteral("probe"), std::move(args));
    const ChannelMap* map = answer.get<ChannelMap>();
    const ChannelValue* ms = map ? map->find(QStringLiteral("durationMs")) : nullptr;
    if (!ms)
        co_return 0;
    if (const int64_t* i = ms->get<int64_t>())
        co_return *i;
    if (const double* d = ms->get<double>())
        co_return int64_t(*d);
    co_return 0;
}

QCoro::Task<PreparedVideo> DeviceVideoTools::prepare(QString input) {
    const QString output = out();
    ChannelMap args;
    args.set(QStringLiteral("input"), input);
    args.set(QStringLiteral("output"), output);
    auto call = channels_.invoke(kVideoChannel, QStringLiteral("prepare"), std::move(args));
    co_await std::move(call);
    auto probing = probed(output, input);
    co_return co_await std::move(probing);
}

// Goes through the same "prepare" method as prepare(), with size, bitrate and effects added, but
// neither probes the result nor loads it into memory.
QCoro::Task<QString> DeviceVideoTools::filter(QString inputPath, VideoEffects effects, int bitrate,
                                              int shortSide) {
    const QString target = out();
    ChannelMap args;
    args.set(QStringLiteral("input"), inputPath);
    args.set(QStringLiteral("output"), target);
    args.set(QStringLiteral("short"), shortSide);
    args.set(QStringLiteral("maxMs"), 0);
    args.set(QStringLiteral("bitrate"), bitrate);
    args.set(QStringLiteral("effects"), effects.toChannel());
    // out() stays before the try, since there is no file to remove when it throws. The catch-all
    // covers a failure of any type and passes it on as it came.
    try {
        auto call = channels_.invoke(kVideoChannel, QStringLiteral("prepare"), std::move(args));
        co_await std::move(call);
    } catch (...) {
        QFile::remove(target);
        throw;
    }
    // The output was reserved as an empty file, so only a non-empty one counts.
    if (QFileInfo(target).size() <= 0) {
        QFile::remove(target);
        throw MediaFormatError("no output");
    }
    co_return target;
}

QCoro::Task<PreparedVideo> DeviceVideoTools::compose(std::vector<ClipSpan> clips,
                                                     std::optional<VideoEffects> effects) {
    const QString output = out();
    ChannelList list;
    for (const ClipSpan& c : clips)
        list.emplace_back(ChannelMap{{QStringLiteral("path"), c.path},
                                     {QStringLiteral("startMs"), c.startMs},
                                     {QStringLiteral("endMs"), c.endMs}});
    ChannelMap args;
    args.set(QStringLiteral("clips"), std::move(list));
    args.set(QStringLiteral("output"), output);
    args.set(QStringLiteral("short"), 720);
    args.set(QStringLiteral("maxMs"), 60000);
    // The key is left out when no effect is active, so the native side sees the same arguments as
    // for a call without effects.
    if (effects && effects->any())
        args.set(QStringLiteral("effects"), effects->toChannel());
    auto call = channels_.invoke(kVideoChannel, QStringLiteral("compose"), std::move(args));
    co_await std::move(call);
    // Just the first clip is named as the source for the probe; an empty list names none.
    const std::optional<QString> source =
        clips.empty() ? std::nullopt : std::optional<QString>(clips.front().path);
    auto probing = probed(output, source);
    co_return co_await std::move(probing);
}

QCoro::Task<QByteArray> DeviceVideoTools::frame(QString path, int64_t ms, int shortSide) {
    ChannelMap args;
    args.set(QStringLiteral("path"), path);
    args.set(QStringLiteral("ms"), ms);
    args.set(QStringLiteral("short"), shortSide);
    const ChannelValue answer =
        co_await channels_.invoke(kVideoChannel, QStringLiteral("frame"), std::move(args));
    // An empty array is treated like a missing one.
    const QByteArray* bytes = answer.get<QByteArray>();
    if (!bytes || bytes->isEmpty())
        throw MediaFormatError("no frame");
    co_return *bytes;
}

// A map with a cover is required, while a missing length leaves durationMs at 0. The output is
// read whole into memory and also stays on disk under video.file.
QCoro::Task<PreparedVideo> DeviceVideoTools::probed(QString output, std::optional<QString> source) {
    ChannelMap args;
    args.set(QStringLiteral("path"), output);
    if (source)
        args.set(QStringLiteral("source"), *source);
    const ChannelValue answer =
        co_await channels_.invoke(kVideoChannel, QStringLiteral("probe"), std::move(args));
    const ChannelMap* map = answer.get<ChannelMap>();
    if (!map)
        throw MediaFormatError("no probe");
    // cover and coverBytes point into answer, which has to live until the bytes are copied below.
    const ChannelValue* cover = map->find(QStringLiteral("cover"));
    const QByteArray* coverBytes = cover ? cover->get<QByteArray>() : nullptr;
    if (!coverBytes)
        throw MediaFormatError("no frame");
    PreparedVideo video;
    QFile file(output);
    if (!file.open(QIODevice::ReadOnly))
        throw MediaFormatError("no output");
    video.bytes = file.readAll();
    video.cover = *coverBytes;
    if (const ChannelValue* ms = map->find(QStringLiteral("durationMs"))) {
        if (const int64_t* i = ms->get<int64_t>())
            video.durationMs = *i;
        else if (const double* d = ms->get<double>())
            video.durationMs = int64_t(*d);
    }
    video.file = output;
    co_return video;
}

// Walks the marker segments behind the two start bytes up to the first frame header. Height comes
// before width in the result, as in the header itself.
std::optional<std::pair<int, int>> jpegSize(const QByteArray& b) {
    const qsizetype n = b.size();
    if (n < 4 || uint8_t(b[0]) != 0xFF || uint8_t(b[1]) != 0xD8)
        return std::nullopt;
    qsizetype i = 2;
    // The farthest read below is be16 at i + 7, which touches i + 8, so this bound covers every
    // access. A segment's length counts its own two bytes but not the marker: FF E0 00 10 at 2
    // leads on to 2 + 16 + 2 = 20.
    while (i + 8 < n) {
        if (uint8_t(b[i]) != 0xFF) {
            ++i;
            continue;
        }
        const uint8_t marker = uint8_t(b[i + 1]);
        if (marker == 0xFF) {
            // FF may be repeated as fill before a marker, so the second one is looked at again as
            // a possible start.
            ++i;
        } else if (marker == 0x01 || (marker >= 0xD0 && marker <= 0xD8)) {
            // These markers stand alone without a length field, so just their own two bytes are
            // skipped.
            i += 2;
        } else if (marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 &&
                   marker != 0xCC) {
            // C4, C8 and CC lie in the same range but are no frame headers. Behind the marker come
            // two bytes of length and one of precision, which puts the height at i + 5 and the
            // width at i + 7.
            return std::pair{be16(b, i + 5), be16(b, i + 7)};
        } else {
            // A zero length still moves on by two, so no input loops.
            i += be16(b, i + 2) + 2;
        }
    }
    return std::nullopt;
}

double coverAspect(const QByteArray& jpeg) {
    const std::optional<std::pair<int, int>> size = jpegSize(jpeg);
    if (!size || size->first == 0 || size->second == 0)
        return 0.5625;
    // 720 wide and 1280 high gives 0.5625, the same as the fallback. Without the cast the integer
    // division would give 0.
    return double(size->second) / size->first;
}
