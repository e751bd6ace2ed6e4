/*
 * Pages a reel feed into one list and keeps a viewer over it. more() fetches the page at
 * nextOffset_, appends its reels and, once a feed has its first reels, makes the viewer, which
 * gets a callback to more() for further pages. Switching feeds, reloading and a change of acting
 * profile go through restart(), which raises generation_, empties the list and starts from offset
 * 0. That number marks late answers as stale and tells makeViewer() whether the current feed
 * already has its viewer.
 */
#include "discover/reels_tab/reels_tab.h"

#include "discover/ads/ads_memory.h"
#include "discover/comments/comments_panel.h"
#include "discover/ui/reel_sheets.h"
#include "discover/viewer/reels_viewer.h"
#include "l10n/discover/discover_l10n.h"
#include "platform/detach.h"

#include <QCoro/QCoroTask>

ReelsTab::ReelsTab(ReelPageContext page, QString language, VideoPlayerPool::Factory players,
                   QObject* parent)
    : QObject(parent)
    , sheets_(std::make_unique<ReelSheetHost>())
    , page_(std::move(page))
    , language_(std::move(language))
    , players_(std::move(players))
    , reels_(std::make_unique<ReelList>()) {
    connect(&page_.client, &DiscoverApi::actingProfileChanged, this, &ReelsTab::reload);
    // This fallback and the next must be in page_ before the first viewer is made, as makeViewer()
    // hands each viewer a copy of page_.
    if (!page_.sheets)
        page_.sheets = sheets_.get();
    if (!page_.openComments) {
        // Copies of this callback go out with the viewer's context, so it checks a QPointer
        // instead of relying on the tab still being there.
        QPointer<ReelsTab> self(this);
        // The panel writes the new count into the shared record; the dock follows it.
        page_.openComments = [self](const SharedReelPtr& reel) {
            if (!self)
                return;
            detach(self,
                   showComments(*self->page_.sheets, self->page_.client, reel, nullptr,
                                self->page_.texts, self->page_.say),
                   QStringLiteral("comments sheet"));
        };
    }
}

ReelsTab::~ReelsTab() {
    // The viewer's pages first, then the sheets they may still show.
    viewer_.reset();
}

QObject* ReelsTab::sheetsObject() const {
    return page_.sheets == sheets_.get() ? sheets_.get() : nullptr;
}

QString ReelsTab::liveTooltip() const {
    return page_.texts.liveNow();
}

QString ReelsTab::searchTooltip() const {
    return page_.texts.search();
}

QString ReelsTab::uploadTooltip() const {
    return page_.texts.upload();
}

void ReelsTab::openLive() {
    if (routes_.live)
        routes_.live();
}

void ReelsTab::search() {
    if (routes_.search)
        routes_.search();
}

void ReelsTab::upload() {
    if (routes_.create)
        routes_.create();
}

// loading_ is tested first because retry() leaves failed_ set while it asks again. A later page
// that fails does not show as "failed", since more() sets failed_ only when the list is empty.
QString ReelsTab::state() const {
    if (loading_)
        return QStringLiteral("loading");
    if (failed_)
        return QStringLiteral("failed");
    return reels_->isEmpty() ? QStringLiteral("empty") : QStringLiteral("viewer");
}

QString ReelsTab::emptyText() const {
    return following() ? page_.texts.followingEmpty() : page_.texts.empty();
}

QString ReelsTab::failedText() const {
    return page_.texts.loadFailed();
}

QString ReelsTab::followingLabel() const {
    return page_.texts.feedMine();
}

QString ReelsTab::forYouLabel() const {
    return page_.texts.feedDiscover();
}

ReelsViewer* ReelsTab::viewer() const {
    return viewer_.get();
}

QObject* ReelsTab::viewerObject() const {
    return viewer_.get();
}

void ReelsTab::start() {
    detach(this, moreDetached(), QStringLiteral("reels first page"));
}

QCoro::Task<bool> ReelsTab::more() {
    // Without an offset there is no further page to ask for until restart() or retry() sets it
    // back to 0.
    if (!nextOffset_)
        co_return false;
    QPointer<ReelsTab> self(this);
    const int generation = generation_;
    FeedQuery query;
    query.offset = *nextOffset_;
    query.tab = tab_;
    if (tab_ == FeedTab::forYou)
        query.adsLang = adsLanguage(language_);
    std::optional<FeedPage> page;
    try {
        auto asking = page_.client.feed(query);
        page = co_await asking;
    } catch (...) {
    }
    if (!self || generation != generation_)
        co_return false;
    if (page) {
        reels_->append(page->reels);
        nextOffset_ = page->nextOffset;
        failed_ = false;
    } else {
        // The offset stays, so the same page is asked again next time.
        failed_ = reels_->isEmpty();
    }
    loading_ = false;
    // Done before changed(), so that a state of "viewer" is announced with its viewer in place.
    makeViewer();
    emit changed();
    co_return true;
}

QCoro::Task<void> ReelsTab::moreDetached() {
    auto loading = more();
    co_await loading;
}

void ReelsTab::makeViewer() {
    // One viewer per feed and generation: a switch or reload starts again at the first reel.
    if (reels_->isEmpty() || viewerGeneration_ == generation_)
        return;
    // Recorded only once there are reels, so an empty first page still lets a later one make the
    // viewer.
    viewerGeneration_ = generation_;
    // A copy, so that the feed's source word does not end up in page_.
    ReelPageContext context = page_;
    context.source = following() ? QStringLiteral("following") : QStringLiteral("foryou");
    QPointer<ReelsTab> self(this);
    viewer_ = std::make_unique<ReelsViewer>(
        context, reels_.get(), 0, kHeaderHeight,
        [self]() -> QCoro::Task<bool> {
            if (!self)
                co_return false;
            auto loading = self->more();
            co_return co_await loading;
        },
        players_);
    viewer_->setSuspended(suspended_);
    emit viewerChanged();
}

// A caller that changes the feed must set tab_ first, as the new request reads it. Raising the
// generation before asking makes an answer under way stale: a request begun at generation 3 finds
// 4 and returns false without touching the list.
void ReelsTab::restart() {
    nextOffset_ = 0;
    loading_ = true;
    failed_ = false;
    ++generation_;
    viewerGeneration_ = -1;
    // The screen lets go of the old viewer first; it goes once the screen's items have.
    ReelsViewer* old = viewer_.release();
    emit changed();
    emit viewerChanged();
    if (old)
        old->deleteLater();
    // Emptied only after both signals, when QML has been told to drop the viewer built on this
    // list.
    reels_->reset(QList<Reel>{});
    detach(this, moreDetached(), QStringLiteral("reels feed"));
}

void ReelsTab::switchTo(bool toFollowing) {
    switchTo(toFollowing ? FeedTab::following : FeedTab::forYou);
}

void ReelsTab::switchTo(FeedTab tab) {
    if (tab == tab_)
        return;
    tab_ = tab;
    restart();
}

void ReelsTab::reload() {
    restart();
}

// Keeps the generation, unlike restart(): failed_ is raised only while the list is empty, so a
// failed feed has no viewer to replace.
void ReelsTab::retry() {
    loading_ = true;
    nextOffset_ = 0;
    emit changed();
    detach(this, moreDetached(), QStringLiteral("reels retry"));
}

void ReelsTab::setSuspended(bool on) {
    suspended_ = on;
    if (viewer_)
        viewer_->setSuspended(on);
}
