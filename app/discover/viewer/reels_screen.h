#pragma once

#include "discover/ui/shared_reel.h"
#include "discover/viewer/reel_page.h"
#include "media/video_player.h"

#include <QObject>
#include <memory>
#include <vector>

class ReelsViewer;

// A full page of reels opened from a grid or a search: the viewer over the records it was
// given (shared with the grid, so a like shows on the tile), from the tapped one on, under a
// clear bar with the way back.
class ReelsScreen final : public QObject {
    Q_OBJECT
    Q_PROPERTY(QObject* viewer READ viewerObject CONSTANT)
    Q_PROPERTY(QString backText READ backText CONSTANT)
public:
    static constexpr double kBarHeight = 56;

    // `page.source` is the watch reports' word ("search", "link", ...).
    ReelsScreen(ReelPageContext page, std::vector<SharedReelPtr> reels, int index,
                VideoPlayerPool::Factory players = {}, QObject* parent = nullptr);
    ~ReelsScreen() override;

    ReelsViewer* viewer() const { return viewer_.get(); }
    QObject* viewerObject() const;
    QString backText() const;
    // Covered by another page or a hidden window.
    void setSuspended(bool on);

private:
    const DiscoverL10n& texts_;
    std::unique_ptr<ReelList> reels_;
    std::unique_ptr<ReelsViewer> viewer_;
};
