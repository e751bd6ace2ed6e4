/*
 * Backs the search page with two reel lists, one for the feed and one for search results, each
 * shown through its own grid model. Account reads, feed loads and searches are coroutines that
 * take a fresh number, wait for the client, and drop the answer if the tab has gone or a newer
 * number was given out. Kept answers go into the members before changed() is emitted, upon which
 * QML reads the getters again; these work out texts and state words on the spot. Typing passes
 * through a debounce, while category chips search at once.
 */
#include "discover/reels_tab/discover_tab.h"

#include "discover/ads/ads_memory.h"
#include "discover/ads/sponsored.h"
#include "discover/discover_api.h"
#include "discover/media_address.h"
#include "discover/reel_controls/reel_grid_model.h"
#include "discover/reel_controls/reel_labels.h"
#include "discover/viewer/reels_viewer.h"
#include "l10n/discover/discover_l10n.h"
#include "platform/clock.h"
#include "platform/detach.h"

#include <QCoro/QCoroTask>
#include <QPointer>
#include <QVariantMap>

// The grids get plain pointers to the lists, so the lists are made first here and, being declared
// before the grids, are destroyed after them. The body must use page_ and not page, as the
// parameter has been moved from.
DiscoverTab::DiscoverTab(ReelPageContext page, QString language, Routes routes, QObject* parent)
    : QObject(parent)
    , page_(std::move(page))
    , language_(std::move(language))
    , routes_(std::move(routes))
    , feedReels_(std::make_unique<ReelList>())
    , resultReels_(std::make_unique<ReelList>()) {
    feedGrid_ = std::make_unique<ReelGridModel>(
        feedReels_.get(), page_.texts, [this](int index) { openReels(*feedReels_, index); });
    resultsGrid_ = std::make_unique<ReelGridModel>(
        resultReels_.get(), page_.texts, [this](int index) { openReels(*resultReels_, index); });
    // A change of acting profile reads both the account and the feed again, with the refresh
    // indicator on.
    connect(&page_.client, &DiscoverApi::actingProfileChanged, this, &DiscoverTab::pull);
}

// Defined here because the header only forward-declares the grid and card classes, and unique_ptr
// needs the full types to delete them.
DiscoverTab::~DiscoverTab() = default;

// The refresh indicator stays off: feed_ begins as pending, so feedState() already answers
// "loading".
void DiscoverTab::start() {
    readMe();
    detach(this, loadFeed(++feedNumber_), QStringLiteral("discover feed"));
}

QString DiscoverTab::title() const {
    return page_.texts.search();
}

QString DiscoverTab::backText() const {
    return page_.texts.back();
}

QString DiscoverTab::searchHint() const {
    return page_.texts.searchHint();
}

void DiscoverTab::setSearchText(const QString& text) {
    // Without this check, a field that writes its own value back after changed() would start
    // another search.
    if (text == searchText_)
        return;
    searchText_ = text;
    emit changed();
    runSearch(text);
}

// With no category set, category_ equals no word, so every chip comes out unselected.
QVariantList DiscoverTab::chips() const {
    QVariantList out;
    for (const QString& word : categoryWords())
        out.append(QVariantMap{{QStringLiteral("word"), word},
                               {QStringLiteral("key"), QStringLiteral("discover-chip-") + word},
                               {QStringLiteral("label"), categoryLabel(page_.texts, word)},
                               {QStringLiteral("selected"), category_ == word}});
    return out;
}

QString DiscoverTab::accountEntry() const {
    if (!me_)
        return {};
    return me_->canPost ? QStringLiteral("profile") : QStringLiteral("under16");
}

QString DiscoverTab::accountTitle() const {
    return accountHasProfile() ? page_.texts.myProfile() : page_.texts.createProfile();
}

QString DiscoverTab::accountSubtitle() const {
    return page_.texts.publicSpace();
}

bool DiscoverTab::accountHasProfile() const {
    return me_ && me_->profile.has_value();
}

QString DiscoverTab::accountInitials() const {
    return accountHasProfile() ? initials(*me_->profile) : QString();
}

// An empty QUrl stands for no photo: no profile, no address, or an address that loadableMediaUrl
// gives no value for.
QUrl DiscoverTab::accountPhoto() const {
    if (!accountHasProfile() || !me_->profile->photoUrl)
        return {};
    return loadableMediaUrl(*me_->profile->photoUrl).value_or(QUrl());
}

QString DiscoverTab::under16Text() const {
    return page_.texts.under16();
}

// A refresh does not set feed_ back to pending, so the old grid stays until the answer comes. If
// that load fails, the state turns to "failed" although feedReels_ still holds the earlier reels.
QString DiscoverTab::feedState() const {
    switch (feed_) {
    case Load::pending:
        return QStringLiteral("loading");
    case Load::failed:
        return QStringLiteral("failed");
    case Load::done:
        break;
    }
    return feedReels_->isEmpty() ? QStringLiteral("empty") : QStringLiteral("grid");
}

QString DiscoverTab::feedText() const {
    if (feed_ == Load::failed)
        return page_.texts.loadFailed();
    return feed_ == Load::done && feedReels_->isEmpty() ? page_.texts.empty() : QString();
}

QObject* DiscoverTab::feedGridObject() const {
    return feedGrid_.get();
}

QString DiscoverTab::resultsState() const {
    if (!results_ || results_->state == Load::pending)
        return QStringLiteral("loading");
    // A failed search and an answer without anything both say nothing was found; a sponsored
    // card alone is something.
    if (results_->state == Load::failed ||
        (results_->profiles.isEmpty() && !results_->hasReels && !sponsored_))
        return QStringLiteral("none");
    return QStringLiteral("shown");
}

QString DiscoverTab::noResultsText() const {
    return page_.texts.noResults();
}

QString DiscoverTab::peopleTitle() const {
    return page_.texts.people();
}

QString DiscoverTab::reelsTitle() const {
    return page_.texts.reels();
}

// Empty while a search runs or after it failed, since searchTask fills the profiles only from an
// answer. A person without a display name is listed under the handle.
QVariantList DiscoverTab::people() const {
    QVariantList out;
    if (!results_)
        return out;
    for (const PublicProfile& p : results_->profiles) {
        const QUrl photo = p.photoUrl ? loadableMediaUrl(*p.photoUrl).value_or(QUrl()) : QUrl();
        out.append(QVariantMap{
            {QStringLiteral("key"), QStringLiteral("result-person-") + p.handle},
            {QStringLiteral("handle"), p.handle},
            {QStringLiteral("name"), p.displayName.isEmpty() ? p.handle : p.displayName},
            {QStringLiteral("handleLine"), isolatedHandle(page_.texts, p.handle)},
            {QStringLiteral("verified"), p.verified},
            {QStringLiteral("initials"), initials(p)},
            {QStringLiteral("photo"), photo}});
    }
    return out;
}

bool DiscoverTab::showResultReels() const {
    return results_ && results_->state == Load::done && results_->hasReels;
}

QObject* DiscoverTab::resultsGridObject() const {
    return resultsGrid_.get();
}

QObject* DiscoverTab::sponsoredObject() const {
    return sponsored_.get();
}

QString DiscoverTab::uploadTooltip() const {
    return page_.texts.upload();
}

void DiscoverTab::pickCategory(const QString& word) {
    // A search still waiting would later clear the chip and search the text the field no
    // longer holds.
    pendingSearch_ = 0;
    searchText_.clear();
    if (word.isEmpty()) {
        category_.reset();
        // Makes an answer still under way stale. searchTask would otherwise write through results_
        // after the reset below, so the two must change together.
        ++searchNumber_;
        results_.reset();
        emit changed();
        return;
    }
    // No changed() is needed here: searchTask runs at once up to its first wait and emits it,
    // which covers the chip and the cleared field too.
    category_ = word;
    detach(this, searchTask(++searchNumber_, word), QStringLiteral("discover category"));
}

void DiscoverTab::toggleChip(const QString& word) {
    pickCategory(category_ == word ? QString() : word);
}

QCoro::Task<void> DiscoverTab::refresh() {
    QPointer<DiscoverTab> self(this);
    refreshing_ = true;
    emit changed();
    readMe();
    // For example, a second pull while number 4 is loading takes 5. When 4 ends it finds 5 and
    // leaves the indicator on, and the end of 5 lowers it.
    const int number = ++feedNumber_;
    auto loading = loadFeed(number);
    co_await loading;
    // Only the newest refresh lowers the indicator.
    if (self && number == feedNumber_) {
        refreshing_ = false;
        emit changed();
    }
}

void DiscoverTab::pull() {
    detach(this, refresh(), QStringLiteral("discover refresh"));
}

void DiscoverTab::openPerson(const QString& handle) {
    if (routes_.openProfile && !handle.isEmpty())
        routes_.openProfile(handle);
}

// Does nothing until the account has been read, or when it cannot post. The task gets its own copy
// of the record, as me_ may be replaced while the studio is open.
void DiscoverTab::openAccount() {
    if (!me_ || !me_->canPost || !routes_.openStudio)
        return;
    // A failure ends with a debug line, and the entry stays as it was.
    detach(this, studioTask(*me_), QStringLiteral("discover studio"));
}

QCoro::Task<void> DiscoverTab::studioTask(DiscoverMe me) {
    QPointer<DiscoverTab> self(this);
    // The copy keeps the callable alive in this coroutine's frame. If the route is a coroutine
    // lambda, its captures live in that object and would go with routes_ if the tab were destroyed
    // during the wait.
    const std::function<QCoro::Task<void>(DiscoverMe)> open = routes_.openStudio;
    auto opening = open(std::move(me));
    co_await opening;
    // A profile made meanwhile shows.
    if (self)
        self->readMe();
}

void DiscoverTab::upload() {
    if (routes_.create)
        detach(this, createTask(), QStringLiteral("discover create"));
}

QCoro::Task<void> DiscoverTab::createTask() {
    QPointer<DiscoverTab> self(this);
    // Copied for the same reason as in studioTask.
    const std::function<QCoro::Task<void>()> create = routes_.create;
    auto flow = create();
    co_await flow;
    // Whatever the user did, the feed and the entry are read again.
    if (self) {
        auto refreshing = self->refresh();
        co_await refreshing;
    }
}

void DiscoverTab::readMe() {
    detach(this, readMeTask(++meNumber_), QStringLiteral("discover account"));
}

// The entry on screen stays until the newest read ends. An exception is swallowed and leaves the
// local record empty, which then replaces the old one as well.
QCoro::Task<void> DiscoverTab::readMeTask(int number) {
    QPointer<DiscoverTab> self(this);
    std::optional<DiscoverMe> me;
    try {
        auto reading = page_.client.me();
        me = co_await reading;
    } catch (...) {
    }
    if (!self || number != meNumber_)
        co_return;
    // A failed read leaves the entry out.
    me_ = std::move(me);
    emit changed();
}

QCoro::Task<void> DiscoverTab::loadFeed(int number) {
    QPointer<DiscoverTab> self(this);
    std::optional<FeedPage> page;
    try {
        // One page of the plain feed: no tab, no ads, never a second page.
        auto asking = page_.client.feed(FeedQuery{});
        page = co_await asking;
    } catch (...) {
    }
    // The self test comes first: after the wait the tab may be destroyed, and reading feedNumber_
    // would then be invalid.
    if (!self || number != feedNumber_)
        co_return;
    if (page) {
        feedReels_->reset(page->reels);
        feed_ = Load::done;
    } else {
        feed_ = Load::failed;
    }
    emit changed();
}

// Each change of the text takes a new debounce number and so disarms the one before. Typing "ca"
// and then "cat" gives 1 and 2: when timer 1 wakes it finds pendingSearch_ at 2 and stops, and
// only 2 goes on to search. Numbers start at 1, which leaves 0 free to mean none.
void DiscoverTab::runSearch(const QString& text) {
    pendingSearch_ = ++debounceNumber_;
    detach(this, debounce(pendingSearch_, text), QStringLiteral("discover search"));
}

QCoro::Task<void> DiscoverTab::debounce(int number, QString text) {
    QPointer<DiscoverTab> self(this);
    auto waiting = page_.timers.sleep(kDebounce);
    co_await waiting;
    if (!self || pendingSearch_ != number)
        co_return;
    pendingSearch_ = 0;
    // Typed text takes the place of a chosen category, even when it proves too short to search.
    category_.reset();
    const QString query = text.trimmed();
    // For example, " a " trims to one character, so the results are dropped and showResults()
    // turns false, while "ab" is long enough to search. Raising the number makes an earlier
    // search's late answer stale.
    if (query.size() < 2) {
        ++searchNumber_;
        results_.reset();
        emit changed();
        co_return;
    }
    auto searching = searchTask(++searchNumber_, query);
    co_await searching;
}

// Serves typed text and category words alike. The part before the wait empties the old results and
// reports "loading", so nothing of the previous search stays beside the new one.
QCoro::Task<void> DiscoverTab::searchTask(int number, QString query) {
    QPointer<DiscoverTab> self(this);
    results_ = Results{};
    resultReels_->reset(QList<Reel>{});
    sponsored_.reset();
    emit changed();
    std::optional<SearchResult> answer;
    try {
        auto asking = page_.client.search(query, adsLanguage(language_));
        answer = co_await asking;
    } catch (...) {
    }
    // Only the latest search shows.
    if (!self || number != searchNumber_)
        co_return;
    // The number check above also ensures that results_ is set here: wherever it is reset,
    // searchNumber_ is raised with it.
    if (!answer) {
        results_->state = Load::failed;
        emit changed();
        co_return;
    }
    results_->state = Load::done;
    results_->profiles = answer->profiles;
    results_->hasReels = !answer->reels.isEmpty();
    resultReels_->reset(answer->reels);
    if (answer->sponsored) {
        // The card and the viewer opened from it share this one record, and the copy in the lambda
        // below keeps it alive as long as the connection.
        auto record = std::make_shared<SharedReel>(*answer->sponsored);
        sponsored_ = std::make_unique<SponsoredCard>(page_.client, record, page_.timers,
                                                     reelAdsTexts(page_));
        // Its thumbnail opens the sponsored reel alone.
        connect(sponsored_.get(), &SponsoredCard::thumbnailOpened, this, [this, record] {
            if (routes_.openReels)
                routes_.openReels({record}, 0);
        });
    }
    emit changed();
}

// Hands over the whole list with the tapped position. An index outside the list is ignored, so an
// empty list opens nothing.
void DiscoverTab::openReels(const ReelList& list, int index) {
    if (routes_.openReels && index >= 0 && index < list.size())
        routes_.openReels(list.items(), index);
}
