#pragma once

#include "discover/reel_records.h"

#include <QObject>
#include <array>
#include <functional>
#include <memory>
#include <vector>

// One reel as read from the server, held by every list and control that shows it, so that a
// like on the viewer's page shows on the grid tile that opened it.
class SharedReel final : public QObject {
    Q_OBJECT
public:
    explicit SharedReel(Reel reel);

    const Reel& reel() const { return reel_; }
    // Changes the record in place and tells every holder.
    void update(const std::function<void(Reel&)>& change);

    // Optimistic toggles number their requests per reel and kind: only the newest one's answer
    // or failure applies, whichever order the answers come back in.
    enum class Toggle { like, save, follow, repost };
    int beginToggle(Toggle kind) { return ++toggles_[static_cast<size_t>(kind)]; }
    bool isNewest(Toggle kind, int number) const {
        return toggles_[static_cast<size_t>(kind)] == number;
    }

signals:
    void changed();

private:
    Reel reel_;
    std::array<int, 4> toggles_{};
};

using SharedReelPtr = std::shared_ptr<SharedReel>;

// The reels of one feed or grid in order. A fresh page read from the server makes fresh records;
// records are never merged by id.
class ReelList final : public QObject {
    Q_OBJECT
public:
    explicit ReelList(QObject* parent = nullptr);

    int size() const { return static_cast<int>(reels_.size()); }
    bool isEmpty() const { return reels_.empty(); }
    const SharedReelPtr& at(int i) const { return reels_[static_cast<size_t>(i)]; }
    const std::vector<SharedReelPtr>& items() const { return reels_; }

    void append(const QList<Reel>& reels);
    void append(std::vector<SharedReelPtr> reels);
    void reset(const QList<Reel>& reels);
    void reset(std::vector<SharedReelPtr> reels);

    static std::vector<SharedReelPtr> wrap(const QList<Reel>& reels);

signals:
    void appended(int from, int count);
    void wasReset();

private:
    std::vector<SharedReelPtr> reels_;
};
