#pragma once

// What the publishing tests share: the English catalogue and a video channel whose frame
// requests the test answers, holds or fails.
#include "discover/discover_api.h"
#include "discover/reel_draft.h"
#include "l10n/discover/discover_l10n.h"
#include "media/video_tools.h"
#include "platform/native_channels.h"

#include <QBuffer>
#include <QColor>
#include <QCoreApplication>
#include <QCoro/QCoroSignal>
#include <QCoro/QCoroTask>
#include <QHash>
#include <QImage>
#include <QSet>
#include <memory>
#include <set>
#include <stdexcept>
#include <vector>

namespace publish_support {

inline const DiscoverL10n& english() {
    static const std::unique_ptr<DiscoverL10n> texts =
        lookupDiscoverL10n(Locale(QStringLiteral("en")));
    return *texts;
}

// A Discover client with a fixed token, talking to the given base (a proxy's url).
inline std::unique_ptr<DiscoverApi> discoverOver(const QString& base) {
    return std::make_unique<DiscoverApi>(
        base + QStringLiteral("/discover"),
        []() -> QCoro::Task<std::optional<QString>> { co_return QStringLiteral("tok"); });
}

// Frames come back as "frame-<ms>". While `hold` is set a request waits for release(); requests
// whose number (from 0) is in `failing` fail.
class VideoChannel : public QObject {
    Q_OBJECT

public:
    NativeChannels channels;
    DeviceVideoTools tools{channels};
    std::vector<int64_t> asked;
    std::set<size_t> failing;
    bool hold = false;
    // Real JPEG pictures instead of the "frame-<ms>" markers, for screens that show them.
    bool pictures = false;
    int released = 0;

    VideoChannel() {
        channels.registerHandler(
            "tambrisol/video", [this](QString, ChannelValue args) -> QCoro::Task<ChannelValue> {
                const int64_t ms = *args.get<ChannelMap>()->find("ms")->get<int64_t>();
                const size_t index = asked.size();
                asked.push_back(ms);
                while (hold && released <= int(index))
                    co_await qCoro(this, &VideoChannel::release);
                if (failing.count(index))
                    throw std::runtime_error("no decoder");
                if (pictures)
                    co_return ChannelValue(picture(ms));
                co_return ChannelValue(QByteArray("frame-") + QByteArray::number(ms));
            });
    }
    // Requests from now on wait for answerNext.
    void holdFromNow() {
        hold = true;
        released = int(asked.size());
    }
    void answerNext() {
        ++released;
        emit release();
        settle();
    }
    // A 9:16 picture whose shade follows the position.
    static QByteArray picture(int64_t ms) {
        QImage image(180, 320, QImage::Format_RGB32);
        image.fill(QColor::fromHsv(int(ms / 20 % 360), 120, 160));
        QByteArray out;
        QBuffer buffer(&out);
        buffer.open(QIODevice::WriteOnly);
        image.save(&buffer, "JPEG", 80);
        return out;
    }
    static void settle() {
        for (int i = 0; i < 4; ++i)
            QCoreApplication::processEvents();
    }

signals:
    void release();
};

// A draft store in memory that can refuse deletes and count its reads.
class MemoryDrafts final : public DraftStore {
public:
    QList<DraftPtr> drafts;
    QSet<QString> incomplete;
    QHash<QString, QByteArray> covers;
    bool failDelete = false;
    bool failSave = false;
    // Each save: a copy of the draft as it was then, and the cover given.
    QList<std::pair<DraftPtr, std::optional<QByteArray>>> saves;
    int lists = 0;
    QStringList deleted;

    QCoro::Task<QList<DraftPtr>> list() override {
        ++lists;
        co_return QList<DraftPtr>(drafts);
    }
    QCoro::Task<DraftPtr> save(DraftPtr draft, std::optional<QByteArray> cover) override {
        if (failSave)
            throw DraftStoreError("save");
        saves << std::make_pair(std::make_shared<ReelDraft>(*draft), cover);
        co_return draft;
    }
    QCoro::Task<bool> complete(DraftPtr draft) override {
        co_return !incomplete.contains(draft->id);
    }
    QCoro::Task<void> delete_(QString id) override {
        if (failDelete)
            throw DraftStoreError("delete");
        deleted << id;
        drafts.removeIf([&](const DraftPtr& d) { return d->id == id; });
        co_return;
    }
    QCoro::Task<std::optional<QByteArray>> cover(QString id) override {
        if (covers.contains(id))
            co_return std::optional<QByteArray>(covers.value(id));
        co_return std::nullopt;
    }
};

inline DraftPtr storedDraft(QString id, QString caption, QList<std::pair<int64_t, int64_t>> spans,
                            Time at = Time{1767225600LL * 1000000LL, true}) {
    auto d = std::make_shared<ReelDraft>();
    d->id = std::move(id);
    d->caption = std::move(caption);
    d->updatedAt = at;
    std::vector<ClipList::Clip> clips;
    for (const auto& [start, end] : spans)
        clips.push_back(std::make_shared<ReelClip>(ReelClip{"/c.mp4", end, start, end}));
    d->clips = std::make_shared<ClipList>(std::move(clips));
    return d;
}

} // namespace publish_support
