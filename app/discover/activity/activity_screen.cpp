/*
 * A list model of notices that loads a first page, appends older pages as the view asks for them,
 * and turns each notice into the texts, icon and colour of its row. The start, a profile switch
 * and a refresh all use loadFirst(), which replaces the list; loadOlder() continues from the last
 * notice's id. Both compare generation_ after waiting, so an answer overtaken by a newer first
 * load is dropped. While more may follow, one progress row stands after the notices, and the row
 * signals have to account for it.
 */
#include "discover/activity/activity_screen.h"

#include "chat/short_time.h"
#include "discover/discover_api.h"
#include "discover/media_address.h"
#include "discover/reel_controls/reel_labels.h"
#include "l10n/chat/chat_l10n.h"
#include "l10n/discover/discover_l10n.h"
#include "l10n/shell/shell_l10n.h"
#include "notices/reels_notices.h"
#include "platform/clock.h"
#include "platform/detach.h"
#include "profiles_public/profile_views.h"
#include "theme/tokens.h"

#include <QCoro/QCoroTask>

namespace {

constexpr int64_t kWeekSeconds = 7 * 24 * 3600;

// Reads the theme at each call and keeps nothing, so a view that asks again after dataChanged gets
// the new colour. An unknown tone is muted.
QColor toneColour(const QString& tone) {
    const Tokens& t = Tokens::instance();
    if (tone == QLatin1String("success"))
        return t.confirm();
    if (tone == QLatin1String("error"))
        return t.danger();
    if (tone == QLatin1String("accent"))
        return t.brand();
    return t.muted();
}

} // namespace

QString activityAgo(const DiscoverL10n& texts, const ChatL10n& chat, Time at, Time now) {
    // Time differences count microseconds, hence the division by 1000000.
    const int64_t seconds = (now - at).count() / 1000000;
    // 604799 seconds still give an age; exactly seven days, 604800, go to shortTime(). A time
    // ahead of now gives a negative number and so also an age.
    if (seconds < kWeekSeconds)
        return visitAge(texts, at, now);
    return shortTime(at, now, monthNames(chat), chat.yesterday());
}

ActivityLeading activityLeading(const ReelsNotice& n) {
    // An actor's avatar wins over the kind, and icon and tone stay empty. The kinds below matter
    // only for notices without an actor.
    if (n.actor)
        return {true, {}, {}};
    const QString& k = n.kind;
    if (k == u"reel_approved")
        return {false, QStringLiteral("check"), QStringLiteral("success")};
    if (k == u"reel_rejected")
        return {false, QStringLiteral("warning"), QStringLiteral("error")};
    // The gift's own look comes with the gift table; until then every gift is the one icon.
    if (k == u"gift" || k == u"varnok_gift")
        return {false, QStringLiteral("gift"), QStringLiteral("accent")};
    if (k == u"coins_granted")
        return {false, QStringLiteral("coin"), QStringLiteral("accent")};
    if (k == u"verified")
        return {false, QStringLiteral("person-check"), QStringLiteral("accent")};
    return {false, QStringLiteral("profile"), QStringLiteral("muted")};
}

ActivityScreen::ActivityScreen(Inputs inputs, QObject* parent)
    : QAbstractListModel(parent)
    , in_(std::move(inputs))
    , client_(in_.client)
    , counter_(in_.counter) {
    if (client_) {
        connect(client_, &DiscoverApi::actingProfileChanged, this,
                &ActivityScreen::profileSwitched);
        detach(this, loadFirst(), QStringLiteral("activity load"));
    }
    // The icons' colours follow the theme.
    connect(&Tokens::instance(), &Tokens::changed, this, [this] {
        // An empty list has no valid first or last index to send. The range leaves out the
        // progress row, which has no icon.
        if (!notices_.isEmpty())
            emit dataChanged(index(0), index(int(notices_.size()) - 1), {IconColorRole});
    });
}

ActivityScreen::~ActivityScreen() = default;

QString ActivityScreen::title() const {
    return in_.texts->activityTitle();
}

QString ActivityScreen::backText() const {
    return in_.texts->back();
}

QString ActivityScreen::state() const {
    // Loading hides a failure, and a failure hides the rest. refresh() sets refreshing_ instead of
    // loading_, so a list on show stays there while it is fetched again.
    if (loading_)
        return QStringLiteral("loading");
    if (failed_)
        return QStringLiteral("failed");
    return notices_.isEmpty() ? QStringLiteral("empty") : QStringLiteral("list");
}

QString ActivityScreen::stateText() const {
    if (loading_)
        return {};
    if (failed_)
        return in_.texts->loadFailed();
    return notices_.isEmpty() ? in_.texts->activityEmpty() : QString();
}

void ActivityScreen::profileSwitched() {
    // The former profile's rows leave at once, not when the new page arrives. Requests still
    // waiting are made stale by loadFirst(), which raises generation_ before its first wait.
    beginResetModel();
    notices_.clear();
    hasMore_ = false;
    loading_ = true;
    failed_ = false;
    endResetModel();
    emit changed();
    detach(this, loadFirst(), QStringLiteral("activity load"));
}

void ActivityScreen::refresh() {
    if (!client_)
        return;
    refreshing_ = true;
    emit changed();
    detach(this, loadFirst(), QStringLiteral("activity refresh"));
}

QCoro::Task<void> ActivityScreen::loadFirst() {
    QPointer<ActivityScreen> self(this);
    // Marks this load as the latest. If load 4 starts while load 3 waits, load 3 returns without
    // touching the list or the flags, and load 4 clears them.
    const int generation = ++generation_;
    std::optional<NoticesPage> page;
    try {
        // Thrown into the catch below, so that a missing client ends like a failed request, with
        // page left empty.
        if (!client_)
            throw std::runtime_error("no client");
        auto asking = client_->notifications();
        page = co_await std::move(asking);
    } catch (...) {
    }
    // A later load, pull or profile switch owns the list now.
    if (!self || generation != generation_)
        co_return;
    if (page) {
        beginResetModel();
        notices_ = std::move(page->notices);
        // A full page is taken to mean that more may follow; a shorter one ends the list.
        hasMore_ = notices_.size() >= kPage;
        failed_ = false;
        endResetModel();
        // Either sign is enough: the count sent with the page, or an unseen notice within it.
        bool unseen = page->unseen >= 1;
        for (const ReelsNotice& n : notices_)
            unseen = unseen || !n.seen;
        // first() needs a list that is not empty. The empty failure handler means a failed report
        // changes nothing on this screen.
        if (!notices_.isEmpty() && unseen && counter_)
            detach(counter_, counter_->seen(notices_.first().id), QStringLiteral("activity seen"),
                   [](const DetachFailure&) {});
    } else if (notices_.isEmpty()) {
        // Set only when there is nothing to show; a failed refresh keeps the notices already
        // listed.
        failed_ = true;
    }
    loading_ = false;
    refreshing_ = false;
    emit changed();
}

QCoro::Task<void> ActivityScreen::loadOlder() {
    // One older page at a time, and notices_.last() below needs at least one notice.
    if (loadingMore_ || !hasMore_ || notices_.isEmpty() || !client_)
        co_return;
    QPointer<ActivityScreen> self(this);
    // Only read here, not raised: fetching an older page must not make a running first load stale.
    const int generation = generation_;
    loadingMore_ = true;
    emit changed();
    std::optional<NoticesPage> page;
    try {
        auto asking = client_->notifications(notices_.last().id);
        page = co_await std::move(asking);
    } catch (...) {
    }
    if (!self)
        co_return;
    // Cleared for a stale answer too; otherwise canFetchMore() would stay false and no further
    // page could be fetched.
    loadingMore_ = false;
    if (generation != generation_) {
        emit changed();
        co_return;
    }
    // With 20 notices the progress row is row 20. If 20 more arrive, rows 20 to 39 are inserted
    // and the progress row moves to 40.
    const int from = int(notices_.size());
    if (page && !page->notices.isEmpty()) {
        // Before the progress row, which stays last.
        beginInsertRows({}, from, from + int(page->notices.size()) - 1);
        notices_.append(page->notices);
        endInsertRows();
    }
    const bool more = page && page->notices.size() >= kPage;
    if (!more) {
        // The progress row's index equals the number of notices, counted after the append above.
        // hasMore_ has to change between the begin and end calls, because rowCount() derives that
        // row from it.
        beginRemoveRows({}, int(notices_.size()), int(notices_.size()));
        hasMore_ = false;
        endRemoveRows();
    }
    emit changed();
}

int ActivityScreen::rowCount(const QModelIndex& parent) const {
    if (parent.isValid())
        return 0;
    return int(notices_.size()) + (hasMore_ && !notices_.isEmpty() ? 1 : 0);
}

bool ActivityScreen::canFetchMore(const QModelIndex& parent) const {
    return !parent.isValid() && hasMore_ && !loadingMore_ && !notices_.isEmpty();
}

void ActivityScreen::fetchMore(const QModelIndex& parent) {
    if (canFetchMore(parent))
        detach(this, loadOlder(), QStringLiteral("activity older page"));
}

QString ActivityScreen::rowTitle(const ReelsNotice& n) const {
    const QString name =
        n.actor ? isolatedHandle(*in_.texts, n.actor->handle) : in_.texts->activitySomeone();
    return reelsText(*in_.shell, n.kind, name, 0, n.coins, n.gift.value_or(QString()));
}

QVariant ActivityScreen::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() < 0 || index.row() >= rowCount())
        return {};
    // Past the notices there is only the progress row, which answers two roles and gives an empty
    // value for the others.
    if (index.row() >= notices_.size()) {
        if (role == ProgressRole)
            return true;
        if (role == KeyRole)
            return QStringLiteral("activity-more");
        return {};
    }
    const ReelsNotice& n = notices_.at(index.row());
    switch (role) {
    case KeyRole:
        return QStringLiteral("notice-%1").arg(n.id);
    case TitleRole:
        return rowTitle(n);
    case SubtitleRole: {
        // Read at each query, so an age is as fresh as the view's last request for it.
        const Time now = in_.clock ? in_.clock->now() : SystemClock().now();
        return activityAgo(*in_.texts, *in_.chat, n.at, now);
    }
    case UnseenRole:
        return !n.seen;
    case TappableRole:
        // The same test as in openRow(): a notice whose target is this very screen has nowhere to
        // go.
        return reelsTargetOf(n).kind != QLatin1String("activity");
    case AvatarRole:
        return activityLeading(n).avatar;
    case InitialsRole:
        return n.actor ? initials(*n.actor) : QString();
    case PhotoRole: {
        // A missing actor, a missing photo and an address that loadableMediaUrl() turns down all
        // end as an empty string.
        const std::optional<QUrl> url =
            n.actor && n.actor->photoUrl ? loadableMediaUrl(*n.actor->photoUrl) : std::nullopt;
        return url ? url->toString() : QString();
    }
    case VerifiedRole:
        return n.actor && n.actor->verified;
    case IconRole:
        return activityLeading(n).icon;
    case IconColorRole:
        return toneColour(activityLeading(n).tone);
    case ProgressRole:
        return false;
    default:
        return {};
    }
}

QHash<int, QByteArray> ActivityScreen::roleNames() const {
    return {{KeyRole, "key"},           {TitleRole, "title"},         {SubtitleRole, "subtitle"},
            {UnseenRole, "unseen"},     {TappableRole, "tappable"},   {AvatarRole, "avatar"},
            {InitialsRole, "initials"}, {PhotoRole, "photo"},         {VerifiedRole, "verified"},
            {IconRole, "glyph"},        {IconColorRole, "iconColor"}, {ProgressRole, "progress"}};
}

void ActivityScreen::tap(int row) {
    detach(this, openRow(row), QStringLiteral("activity target"));
}

QCoro::Task<void> ActivityScreen::openRow(int row) {
    // The progress row's index equals notices_.size(), so a tap on it stops here.
    if (row < 0 || row >= notices_.size() || !in_.open)
        co_return;
    // Held as a value of its own, since notices_ may be replaced while the target is opening.
    const ReelsTarget target = reelsTargetOf(notices_.at(row));
    if (target.kind == QLatin1String("activity"))
        co_return;
    // The list is not read again once the target's screen closes.
    auto opening = in_.open(target);
    co_await std::move(opening);
}
