/*
 * Serves a list of reels to a pager as a model and keeps exactly the current row's page active.
 * The source list is filtered through the ads memory into shown_, and rows, indexes and counts
 * refer to that filtered list. Pages are created when a row is first asked for and stored by
 * record, so they survive model resets. A page change moves the active state, preloads the
 * neighbour in the direction of travel and asks for more reels near the end.
 */
#include "discover/viewer/reels_viewer.h"

#include "discover/ads/ad_actions.h"
#include "discover/ads/ads_memory.h"
#include "discover/ads/sponsored.h"
#include "discover/discover_api.h"
#include "discover/media_address.h"
#include "l10n/ads/ads_l10n.h"
#include "l10n/discover/discover_l10n.h"
#include "platform/detach.h"

#include <QCoro/QCoroTask>

const AdsL10n& reelAdsTexts(const ReelPageContext& context) {
    // English until the ads catalogue comes from the screen's scope.
    static const std::unique_ptr<AdsL10n> english = lookupAdsL10n(Locale(QStringLiteral("en")));
    return context.ads ? *context.ads : *english;
}

ReelsViewer::ReelsViewer(ReelPageContext context, ReelList* reels, int start, double topInset,
                         LoadMore loadMore, VideoPlayerPool::Factory factory, QObject* parent)
    : QAbstractListModel(parent)
    , ctx_(std::move(context))
    , pool_(std::move(factory))
    , reels_(reels)
    , ads_(&adsMemory(ctx_.client))
    , topInset_(topInset)
    , loadMore_(std::move(loadMore))
    , current_(std::max(0, start)) {
    // Pages keep a reference to ctx_, so the pool must be set here before the first page is made.
    ctx_.pool = &pool_;
    connect(ads_, &AdsMemory::changed, this, &ReelsViewer::adsChanged);
    if (reels_) {
        connect(reels_, &ReelList::appended, this, &ReelsViewer::appendShown);
        connect(reels_, &ReelList::wasReset, this, &ReelsViewer::reshow);
    }
    reshow();
    // After the owner has set the pool up.
    QMetaObject::invokeMethod(
        this,
        [this] {
            // This runs from the event loop, when the list may have changed, so the range is
            // checked anew.
            if (current_ < count())
                preloadAfter(current_, 1);
        },
        Qt::QueuedConnection);
}

ReelsViewer::~ReelsViewer() {
    // Pages first: they hand their players back to the pool.
    for (auto& [reel, page] : pages_)
        delete page;
    pages_.clear();
    for (auto& [reel, page] : adPages_)
        delete page;
    adPages_.clear();
}

QString ReelsViewer::emptyText() const {
    return ctx_.texts.noReels();
}

// Rebuilds the filtered rows but leaves both page maps alone, so a reel that is still shown gets
// its old page back.
void ReelsViewer::reshow() {
    beginResetModel();
    shown_.clear();
    if (reels_)
        for (const SharedReelPtr& r : reels_->items())
            if (!ads_->gone(r->reel()))
                shown_.push_back(r);
    endResetModel();
    emit countChanged();
}

// The range counts in the source list, not in rows. With 8 rows shown of 10 reels, appending 5
// from index 10 with one of them gone adds rows 8 to 11.
void ReelsViewer::appendShown(int from, int n) {
    std::vector<SharedReelPtr> added;
    for (int i = from; i < from + n; ++i) {
        const SharedReelPtr& r = reels_->at(i);
        if (!ads_->gone(r->reel()))
            added.push_back(r);
    }
    // An empty insert would give beginInsertRows a last row before the first.
    if (added.empty())
        return;
    const int first = count();
    beginInsertRows({}, first, first + static_cast<int>(added.size()) - 1);
    shown_.insert(shown_.end(), added.begin(), added.end());
    endInsertRows();
    emit countChanged();
}

void ReelsViewer::adsChanged() {
    // The pager stays where it is; only the index is kept inside the shorter list.
    reshow();
    // With the last of 8 rows current, losing one row moves current_ from 7 to 6. An emptied list
    // leaves it unchanged.
    if (current_ >= count() && count() > 0) {
        current_ = count() - 1;
        emit currentChanged();
    }
    const SharedReel* shownNow =
        current_ < count() ? shown_[static_cast<size_t>(current_)].get() : nullptr;
    // The same index can now stand for another reel, so activity is matched by record; pages whose
    // state is already right ignore the call.
    for (auto& [reel, page] : pages_)
        page->setActive(reel == shownNow);
    // A hidden or blocked ad's page goes at once; its player returns to the pool.
    for (auto it = adPages_.begin(); it != adPages_.end();) {
        const bool stillShown =
            std::any_of(shown_.begin(), shown_.end(),
                        [&](const SharedReelPtr& r) { return r.get() == it->first; });
        if (stillShown) {
            it->second->setCurrent(it->first == shownNow);
            ++it;
        } else {
            // deleteLater() waits for the event loop, so the page is told to stop being current
            // now.
            it->second->setCurrent(false);
            it->second->deleteLater();
            it = adPages_.erase(it);
        }
    }
}

int ReelsViewer::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : count();
}

QVariant ReelsViewer::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() >= count())
        return {};
    const Reel& reel = shown_[static_cast<size_t>(index.row())]->reel();
    switch (role) {
    case KeyRole:
        // The prefix keeps an ad's key apart from a plain reel with the same id.
        return reel.sponsored ? QStringLiteral("ad-") + reel.id : reel.id;
    case SponsoredRole:
        return reel.sponsored;
    case PageRole:
        // Reading this role creates the page on demand, which is why the const is cast away. A
        // sponsored row yields null here and its page under AdPageRole.
        return QVariant::fromValue(const_cast<ReelsViewer*>(this)->pageAt(index.row()));
    case AdPageRole:
        return QVariant::fromValue<QObject*>(const_cast<ReelsViewer*>(this)->adPageAt(index.row()));
    default:
        return {};
    }
}

QHash<int, QByteArray> ReelsViewer::roleNames() const {
    return {
        {KeyRole, "key"}, {SponsoredRole, "sponsored"}, {PageRole, "page"}, {AdPageRole, "adPage"}};
}

ReelPage* ReelsViewer::existingPage(int index) const {
    if (index < 0 || index >= count())
        return nullptr;
    const auto it = pages_.find(shown_[static_cast<size_t>(index)].get());
    return it == pages_.end() ? nullptr : it->second;
}

SponsoredReelPage* ReelsViewer::existingAdPage(int index) const {
    if (index < 0 || index >= count())
        return nullptr;
    const auto it = adPages_.find(shown_[static_cast<size_t>(index)].get());
    return it == adPages_.end() ? nullptr : it->second;
}

SponsoredReelPage* ReelsViewer::adPageAt(int index) {
    if (index < 0 || index >= count())
        return nullptr;
    const SharedReelPtr& reel = shown_[static_cast<size_t>(index)];
    if (!reel->reel().sponsored)
        return nullptr;
    // One page per record: later requests for the row return the same object, so the signals below
    // are connected once.
    if (SponsoredReelPage* page = existingAdPage(index))
        return page;
    auto* page = new SponsoredReelPage(ctx_.client, reel, false, static_cast<int>(topInset_),
                                       ctx_.timers, &pool_, reelAdsTexts(ctx_), this);
    adPages_.emplace(reel.get(), page);
    connect(page, &SponsoredBase::buttonPressed, this, [this, page] { runAdAction(page, false); });
    connect(page, &SponsoredBase::optionsPressed, this, [this, page] { runAdAction(page, true); });
    connect(page, &SponsoredBase::advertiserPressed, this, [this, page] {
        const Reel& r = page->reel()->reel();
        if (ctx_.openProfile && !r.author.handle.isEmpty())
            ctx_.openProfile(r.author.handle);
    });
    page->setSuspended(suspended_);
    page->setCurrent(index == current_);
    return page;
}

void ReelsViewer::runAdAction(SponsoredReelPage* page, bool options) {
    if (!ctx_.sheets || !page->reel()->reel().ad)
        return;
    // Passed by value into the coroutine, which can outlast this call.
    AdSurface surface{ctx_.client, *ctx_.sheets, reelAdsTexts(ctx_), ctx_.texts,
                      page,        ctx_.say,     ctx_.openProfile,   ctx_.localeName};
    if (options)
        detach(this, showAdMenu(std::move(surface), page->reel()), QStringLiteral("ad menu"));
    else
        detach(this, useAdButton(std::move(surface), *page->reel()->reel().ad),
               QStringLiteral("ad button"));
}

// Switching on may create the page, switching off touches an existing one only. Of the two lookups
// at most one finds a page, as a row is either sponsored or not.
void ReelsViewer::setCurrentPage(int index, bool on) {
    if (ReelPage* page = on ? pageAt(index) : existingPage(index))
        page->setActive(on);
    if (SponsoredReelPage* ad = on ? adPageAt(index) : existingAdPage(index))
        ad->setCurrent(on);
}

ReelPage* ReelsViewer::pageAt(int index) {
    if (index < 0 || index >= count())
        return nullptr;
    const SharedReelPtr& reel = shown_[static_cast<size_t>(index)];
    if (reel->reel().sponsored)
        return nullptr;
    if (ReelPage* page = existingPage(index))
        return page;
    auto* page = new ReelPage(ctx_, reel, this);
    // The page holds its record, so the address used as key is not reused while the page lives.
    pages_.emplace(reel.get(), page);
    // Before setActive(), so that a page created under a covered viewer does not open and start
    // playing.
    page->setSuspended(suspended_);
    page->setActive(index == current_);
    return page;
}

void ReelsViewer::onPage(int index) {
    detach(this, pageChanged(index), QStringLiteral("reels page change"));
}

QCoro::Task<void> ReelsViewer::pageChanged(int index) {
    if (index < 0 || index >= count())
        co_return;
    const int was = current_;
    if (index != was) {
        // Set before the pages switch, because pageAt() compares with it when it has to create the
        // new page.
        current_ = index;
        // The old page goes first, so its player is back in the pool when the new one acquires its
        // own.
        setCurrentPage(was, false);
        setCurrentPage(index, true);
        emit currentChanged();
        preloadAfter(index, index > was ? 1 : -1);
    }
    // With 10 rows, indexes 7, 8 and 9 ask for more. The flag keeps a second load from starting
    // while one is running.
    if (index < count() - 3 || loadingMore_ || !loadMore_)
        co_return;
    QPointer<ReelsViewer> self(this);
    loadingMore_ = true;
    emit loadingMoreChanged();
    auto loading = loadMore_();
    try {
        co_await loading;
    } catch (...) {
        // A page that failed leaves the pager as it is; the next change asks again.
    }
    // The viewer may have been closed during the load, and then its members must not be touched.
    if (!self)
        co_return;
    loadingMore_ = false;
    emit loadingMoreChanged();
}

void ReelsViewer::preloadAfter(int index, int direction) {
    // From row 4 a step back preloads row 3 and a step forward row 5.
    const int next = index + direction;
    if (next < 0 || next >= count())
        return;
    const Reel& reel = shown_[static_cast<size_t>(next)]->reel();
    // Nothing for photos, image ads or a reel behind its veil.
    if (reel.isPhotos() || reel.sensitive)
        return;
    // An ad qualifies only if it carries ad data that names video as its media.
    if (reel.sponsored && (!reel.ad || reel.ad->media != QLatin1String("video")))
        return;
    if (const auto url = loadableMediaUrl(reel.videoUrl))
        pool_.preload(*url);
}

void ReelsViewer::setSuspended(bool on) {
    if (suspended_ == on)
        return;
    // Kept for later as well: pages created from now on take this value when they are made.
    suspended_ = on;
    for (auto& [reel, page] : pages_)
        page->setSuspended(on);
    for (auto& [reel, page] : adPages_)
        page->setSuspended(on);
}
