/*
 * Wraps plain reels in new shared records or takes over existing ones, so that lists holding the
 * same record see the same update().
 */
#include "discover/ui/shared_reel.h"

SharedReel::SharedReel(Reel reel)
    : reel_(std::move(reel)) {}

void SharedReel::update(const std::function<void(Reel&)>& change) {
    change(reel_);
    emit changed();
}

ReelList::ReelList(QObject* parent)
    : QObject(parent) {}

std::vector<SharedReelPtr> ReelList::wrap(const QList<Reel>& reels) {
    std::vector<SharedReelPtr> out;
    out.reserve(static_cast<size_t>(reels.size()));
    for (const Reel& r : reels)
        out.push_back(std::make_shared<SharedReel>(r));
    return out;
}

void ReelList::append(const QList<Reel>& reels) {
    append(wrap(reels));
}

void ReelList::append(std::vector<SharedReelPtr> reels) {
    if (reels.empty())
        return;
    // Taken before the insert: 3 reels added to 5 give appended(5, 3).
    const int from = size();
    reels_.insert(reels_.end(), std::make_move_iterator(reels.begin()),
                  std::make_move_iterator(reels.end()));
    emit appended(from, size() - from);
}

void ReelList::reset(const QList<Reel>& reels) {
    reset(wrap(reels));
}

void ReelList::reset(std::vector<SharedReelPtr> reels) {
    // Other holders keep the old records alive. Unlike an append, an empty list still signals
    // here.
    reels_ = std::move(reels);
    emit wasReset();
}
