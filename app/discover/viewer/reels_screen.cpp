/*
 * Owns a list filled once from the given records and the viewer that pages through it, and passes
 * suspension on to that viewer.
 */
#include "discover/viewer/reels_screen.h"

#include "discover/viewer/reels_viewer.h"
#include "l10n/discover/discover_l10n.h"

ReelsScreen::ReelsScreen(ReelPageContext page, std::vector<SharedReelPtr> reels, int index,
                         VideoPlayerPool::Factory players, QObject* parent)
    : QObject(parent)
    , texts_(page.texts)
    , reels_(std::make_unique<ReelList>()) {
    reels_->reset(std::move(reels));
    // An empty list is handled apart, because its upper bound of -1 would lie below 0, which
    // std::clamp does not allow.
    const int start = reels_->isEmpty() ? 0 : std::clamp(index, 0, reels_->size() - 1);
    // The empty LoadMore keeps the viewer from asking for further reels.
    viewer_ = std::make_unique<ReelsViewer>(std::move(page), reels_.get(), start, kBarHeight,
                                            ReelsViewer::LoadMore{}, std::move(players));
}

ReelsScreen::~ReelsScreen() {
    // The pages before the list they show.
    viewer_.reset();
}

QObject* ReelsScreen::viewerObject() const {
    return viewer_.get();
}

QString ReelsScreen::backText() const {
    return texts_.back();
}

void ReelsScreen::setSuspended(bool on) {
    viewer_->setSuspended(on);
}
