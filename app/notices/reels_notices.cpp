/*
 * Turns the activity of Discover profiles into grouped notices and keeps an unseen counter beside
 * them. A check pages through each profile's notices, groups the unread ones, keeps the groups
 * holding something newer than a stored cursor, and sorts them. showNewReelsNotices then raises
 * each group with an encoded ReelsTarget and moves the cursor, while ReelsActivity keeps such
 * checks from overlapping and publishes the count. ReelsInbox stands apart from that path and
 * holds notice actions until a handler is attached. Paging, grouping and wording all rely on
 * notices arriving newest first.
 */
#include "notices/reels_notices.h"

#include "discover/discover_api.h"
#include "discover/profile_records.h"
#include "l10n/shell/shell_l10n.h"
#include "notices/local_notices.h"
#include "platform/clock.h"
#include "platform/detach.h"
#include "platform/native_channels.h"
#include "settings/app_settings.h"

#include <QCoro/QCoroTask>
#include <QDebug>
#include <QPointer>
#include <QSet>
#include <algorithm>

// Empty middle fields are still written, because parse finds each part by position: a "profile"
// target for ann opened as p2 becomes "reels:profile:ann::p2".
QString ReelsTarget::encode() const {
    QString text = QStringLiteral("reels:") + kind + u':' + id + u':' + extra;
    if (!actingProfile.isEmpty())
        text += u':' + actingProfile;
    return text;
}

std::optional<ReelsTarget> ReelsTarget::parse(const QString& text) {
    if (!text.startsWith(QLatin1String("reels:")))
        return std::nullopt;
    // Part 0 is the "reels" start itself, so "reels:live:7:ann" gives kind live, id 7, extra ann
    // and, having no fifth part, an empty acting profile.
    const QStringList parts = text.split(u':');
    if (parts.size() < 2 || parts[1].isEmpty())
        return std::nullopt;
    const auto part = [&parts](qsizetype i) { return i < parts.size() ? parts[i] : QString(); };
    return ReelsTarget{parts[1], part(2), part(3), part(4)};
}

ReelsTarget ReelsTarget::forProfile(const std::optional<QString>& profile) const {
    if (!profile)
        return *this;
    ReelsTarget copy = *this;
    copy.actingProfile = *profile;
    return copy;
}

// A notice without an actor counts as a person of its own, keyed by its id; the prefix keeps that
// key apart from handles. Likes from ann, ann, bob and one missing actor make three entries, so
// the result is 2. The group must not be empty, or the result would be -1.
int ReelsNoticeGroup::others() const {
    QSet<QString> actors;
    for (const ReelsNotice& n : notices)
        actors.insert(n.actor ? n.actor->handle
                              : QStringLiteral("notice:") + QString::number(n.id));
    return static_cast<int>(actors.size()) - 1;
}

namespace {

// Likes share a key per reel and followers share a single one, so they pile up into one group. The
// last line puts the notice's own id in the key, which leaves a comment, or a like without a reel,
// in a group by itself.
QString groupKeyOf(const ReelsNotice& n) {
    if (n.kind == u"like" && n.reelId)
        return QStringLiteral("like:") + *n.reelId;
    if (n.kind == u"follower")
        return QStringLiteral("follower");
    if (n.kind == u"live" && n.liveId)
        return QStringLiteral("live:") + *n.liveId;
    return n.kind + u':' + QString::number(n.id);
}

// Issue 34 names gifts; until then a gift shows as its id.
QString giftNameOf(const std::optional<QString>& gift) {
    return gift.value_or(QString());
}

} // namespace

// Groups keep the order in which their first notice appears, and notices keep their order inside a
// group. With newest-first input, first() is therefore the newest notice of each group, which the
// text, the target and the sorting depend on.
QList<ReelsNoticeGroup> groupReelsNotices(const QList<ReelsNotice>& notices,
                                          const QString& keyPrefix,
                                          const std::optional<QString>& handle,
                                          const std::optional<QString>& profileId) {
    QList<ReelsNoticeGroup> groups;
    // Maps a key to an index rather than a pointer, since appending to the list may move its
    // elements.
    QHash<QString, qsizetype> at;
    for (const ReelsNotice& n : notices) {
        const QString key = keyPrefix + groupKeyOf(n);
        const auto known = at.constFind(key);
        if (known != at.cend()) {
            groups[*known].notices.append(n);
            continue;
        }
        at.insert(key, groups.size());
        groups.append(ReelsNoticeGroup{key, profileId, handle, {n}});
    }
    return groups;
}

// The order of the tests matters: a gift with a reel opens that reel, and one without falls to the
// wallet. A kind that lacks the id it needs, such as a like without a reel, ends at the activity
// list.
ReelsTarget reelsTargetOf(const ReelsNotice& n) {
    const QString handle = n.actor ? n.actor->handle : QString();
    const QString reel = n.reelId.value_or(QString());
    const QString& k = n.kind;
    if (k == u"live" && n.liveId && !n.liveId->isEmpty())
        return {QStringLiteral("live"), *n.liveId, handle, {}};
    if ((k == u"like" || k == u"comment" || k == u"reply" || k == u"repost" || k == u"gift") &&
        !reel.isEmpty())
        return {QStringLiteral("reel"), reel, {}, {}};
    if (k == u"gift" || k == u"varnok_gift" || k == u"coins_granted")
        return {QStringLiteral("wallet"), {}, {}, {}};
    if (k == u"verified" || k == u"reel_approved" || k == u"reel_rejected")
        return {QStringLiteral("studio"), {}, {}, {}};
    if ((k == u"follower" || k == u"follow_accepted") && !handle.isEmpty())
        return {QStringLiteral("profile"), handle, {}, {}};
    if (k == u"follow_request")
        return {QStringLiteral("requests"), {}, {}, {}};
    return {QStringLiteral("activity"), {}, {}, {}};
}

QString reelsText(const ShellL10n& t, const QString& kind, const QString& name, int others,
                  int64_t coins, const QString& gift) {
    // Coins are 64-bit but the count is an int, so values are clamped instead of wrapping: -5
    // becomes 0 and 3000000000 becomes 2147483647.
    const int count = static_cast<int>(std::clamp<int64_t>(coins, 0, 2147483647));
    if (kind == u"live")
        return t.reelsNoticeLive(name);
    if (kind == u"follower")
        return t.reelsNoticeFollowers(others, name);
    if (kind == u"follow_request")
        return t.reelsNoticeFollowRequest(name);
    if (kind == u"follow_accepted")
        return t.reelsNoticeFollowAccepted(name);
    if (kind == u"like")
        return t.reelsNoticeLikes(others, name);
    if (kind == u"comment")
        return t.reelsNoticeComment(name);
    if (kind == u"reply")
        return t.reelsNoticeReply(name);
    if (kind == u"gift")
        return t.reelsNoticeGift(count, name, gift);
    if (kind == u"repost")
        return t.reelsNoticeRepost(name);
    if (kind == u"reel_approved")
        return t.reelsNoticeApproved();
    if (kind == u"reel_rejected")
        return t.reelsNoticeRejected();
    if (kind == u"coins_granted")
        return t.reelsNoticeCoinsGranted(count);
    if (kind == u"varnok_gift")
        return t.reelsNoticeVarnokGift(gift);
    if (kind == u"verified")
        return t.reelsNoticeVerified();
    // A kind not listed above still gets a general text, so the caller needs no check of its own.
    return t.reelsNoticeOther();
}

// Words the whole group by its first notice, with the remaining actors given as a number, so the
// group must hold at least one notice. The name falls back from the display name to the handle,
// and to a general word when there is no actor.
QString reelsGroupText(const ShellL10n& t, const ReelsNoticeGroup& group) {
    const ReelsNotice& first = group.notices.first();
    QString name;
    if (!first.actor)
        name = t.notifySomeone();
    else if (!first.actor->displayName.isEmpty())
        name = first.actor->displayName;
    else
        name = u'@' + first.actor->handle;
    return reelsText(t, first.kind, name, group.others(), first.coins, giftNameOf(first.gift));
}

namespace {

// A page shorter than this is taken as the last one, so the value has to match what the server
// returns for a full page.
constexpr int kReelsPageSize = 50;
// Bounds the work per profile: at most 4 pages of 50, or 200 notices, in one check.
constexpr int kReelsPages = 4;

// One profile to ask for notices. `api` points either at the caller's client or into `own`; moving
// the struct moves the pointer but not the client it owns, so `api` stays valid inside a vector.
struct NoticeSource {
    bool acting = true;
    DiscoverApi* api = nullptr;
    std::unique_ptr<DiscoverApi> own; // a client acting as another profile
    std::optional<QString> handle;
    std::optional<QString> id;
    QString keyPrefix;
};

// Lists the clients to ask. When the profiles can't be read, or there are fewer than two, the
// given client is the only source, with no handle, id or key prefix.
QCoro::Task<std::vector<NoticeSource>> noticeSources(DiscoverApi& discover) {
    std::vector<NoticeSource> sources;
    std::optional<MyProfiles> mine;
    try {
        auto asking = discover.myProfiles();
        mine = co_await std::move(asking);
    } catch (...) {
    }
    if (!mine || mine->profiles.size() < 2) {
        NoticeSource only;
        only.api = &discover;
        sources.push_back(std::move(only));
        co_return sources;
    }
    // The first profile marked as acting wins; if none is marked, index 0 stands, so exactly one
    // source counts as acting.
    qsizetype acting = 0;
    for (qsizetype i = 0; i < mine->profiles.size(); ++i)
        if (mine->profiles[i].acting) {
            acting = i;
            break;
        }
    for (qsizetype i = 0; i < mine->profiles.size(); ++i) {
        const ReelsProfile& p = mine->profiles[i];
        NoticeSource s;
        s.acting = i == acting;
        if (s.acting) {
            s.api = &discover;
        } else {
            // The first profile is asked for without an id, which stands for the main profile; the
            // others are named by theirs.
            s.own = discover.forProfile(i == 0 ? std::nullopt : std::optional<QString>(p.id));
            s.api = s.own.get();
        }
        s.handle = p.handle;
        s.id = p.id;
        // The prefix keeps equal subjects of two profiles apart: a like on reel 7 is "like:7" for
        // the first profile and "p2/like:7" for p2. The first profile's keys match those used when
        // there is only one.
        s.keyPrefix = i == 0 ? QString() : p.id + u'/';
        sources.push_back(std::move(s));
    }
    co_return sources;
}

} // namespace

QCoro::Task<ReelsCheck> checkReelsNotices(DiscoverApi& discover, int64_t shownUpTo, Time now) {
    // This age limit counts only while the cursor is below 1, so a slot's first check does not
    // raise its whole unread history.
    const Time since = now - std::chrono::hours(24);
    ReelsCheck result;
    // Starting from the cursor means the result can't fall behind it, even when nothing is
    // fetched.
    result.newest = shownUpTo;
    auto listing = noticeSources(discover);
    std::vector<NoticeSource> sources = co_await std::move(listing);
    for (NoticeSource& source : sources) {
        QList<ReelsNotice> fetched;
        std::optional<int64_t> unseen;
        bool dropped = false;
        std::optional<int64_t> before;
        for (int page = 0; page < kReelsPages; ++page) {
            NoticesPage got;
            try {
                auto asking = source.api->notifications(before);
                got = co_await std::move(asking);
            } catch (...) {
                // Leaves the whole check, so the groups already collected are lost and the caller
                // does not move the cursor.
                if (source.acting)
                    throw;
                // Pages already fetched for this profile are thrown away too, which keeps their
                // ids from moving `newest` past notices that were not shown.
                dropped = true;
            }
            if (dropped)
                break;
            // The count comes from the acting profile's first page alone; other profiles don't add
            // to it.
            if (page == 0 && source.acting)
                unseen = got.unseen;
            fetched += got.notices;
            // The length is tested first, so last() is not reached on an empty page. Once the
            // oldest notice of a page is at or below the cursor, further pages would hold nothing
            // new.
            if (got.notices.size() < kReelsPageSize || got.notices.last().id <= shownUpTo)
                break;
            before = got.notices.last().id;
        }
        if (dropped)
            continue;
        if (unseen)
            result.unseen = *unseen;
        QList<ReelsNotice> unread;
        for (const ReelsNotice& n : fetched) {
            // Seen notices move `newest` as well, although they are left out of the groups.
            result.newest = std::max(result.newest, n.id);
            if (!n.seen)
                unread.append(n);
        }
        const QList<ReelsNoticeGroup> groups = groupReelsNotices(
            unread, source.keyPrefix, source.acting ? std::nullopt : source.handle,
            source.acting ? std::nullopt : source.id);
        for (const ReelsNoticeGroup& g : groups) {
            // One new notice brings back its whole unread group, so the number of actors covers
            // older ones too. With the cursor at 100, id 101 is fresh whatever its age; with the
            // cursor at 0, a notice from an hour ago is fresh and one from 25 hours ago is not.
            const bool fresh =
                std::any_of(g.notices.begin(), g.notices.end(), [&](const ReelsNotice& n) {
                    return n.id > shownUpTo && (shownUpTo >= 1 || n.at.micros > since.micros);
                });
            if (fresh)
                result.groups.append(g);
        }
    }
    // Each source is ordered by itself, so the merged list needs sorting by the newest id of each
    // group; groups with equal ids keep the order of their sources.
    std::stable_sort(result.groups.begin(), result.groups.end(),
                     [](const ReelsNoticeGroup& a, const ReelsNoticeGroup& b) {
                         return a.notices.first().id > b.notices.first().id;
                     });
    co_return result;
}

void ReelsInbox::add(const NoticeAction& action) {
    if (handler_) {
        handler_(action);
        return;
    }
    queue_.append(action);
    while (queue_.size() > kMaxQueued)
        queue_.removeFirst();
}

// Replaces any handler already attached and makes its token stale, so a late detach by the former
// owner does nothing.
int ReelsInbox::attach(Handler handler) {
    handler_ = std::move(handler);
    token_ = ++nextToken_;
    const int mine = token_;
    // The queue is emptied before the replay, so a waiting action is not left there for the next
    // handler to get again.
    const QList<NoticeAction> waiting = std::exchange(queue_, {});
    for (const NoticeAction& a : waiting) {
        // The handler may detach or attach another one while it runs, so both are tested before
        // each action.
        if (!handler_ || token_ != mine)
            break;
        handler_(a);
    }
    return mine;
}

void ReelsInbox::detach(int token) {
    if (token != token_)
        return;
    handler_ = nullptr;
    // Tokens start at 1, so 0 means that nothing is attached.
    token_ = 0;
}

ReelsInbox& reelsInbox() {
    static ReelsInbox inbox;
    return inbox;
}

ReelsActivity::ReelsActivity(QString slot, Check check, QObject* parent)
    : QObject(parent)
    , slot_(std::move(slot))
    , check_(std::move(check)) {}

// `slot` is copied to the other constructor rather than moved, because the check below captures it
// as well.
ReelsActivity::ReelsActivity(DiscoverApi& discover, SettingsSource settings, NoticesSource notices,
                             QString slot, QObject* parent)
    : ReelsActivity(slot, Check{}, parent) {
    discover_ = &discover;
    settings_ = settings;
    DiscoverApi* client = &discover;
    check_ = [this, client, settings, notices, slot]() -> QCoro::Task<int> {
        // Without settings there is no cursor to read, so the check yields the count it already
        // had.
        AppSettings* s = settings ? settings() : nullptr;
        if (!s) {
            const int kept = unseen_; // a copy: co_return of a member moves from it
            co_return kept;
        }
        // Asked anew at each check, so `onScreen` may be set after construction. A visible window
        // only holds back the notices; the count and the cursor still move.
        const bool show = !(onScreen && onScreen());
        auto showing = showNewReelsNotices(*client, notices ? notices() : nullptr, *s, slot, show);
        const int64_t count = co_await std::move(showing);
        co_return static_cast<int>(std::clamp<int64_t>(count, 0, 2147483647));
    };
    profileSwitch_ = connect(&discover, &DiscoverApi::actingProfileChanged, this,
                             [this] { detach(this, refresh(), QStringLiteral("reels refresh")); });
}

void ReelsActivity::setUnseen(int count) {
    if (disposed_ || count == unseen_)
        return;
    unseen_ = count;
    emit changed();
}

// The counter drops to 0 before anything is awaited, so the badge clears at once. The stored
// cursor moves only forward, but the server is told even when it stays put.
QCoro::Task<void> ReelsActivity::seen(int64_t newestId) {
    setUnseen(0);
    AppSettings* s = settings_ ? settings_() : nullptr;
    if (s && s->reelsShownUpToOf(slot_) < newestId) {
        const QString slot = slot_;
        auto writing = s->update(
            [slot, newestId](AppSettings& a) { a.setReelsShownUpTo(slot, newestId); }, false);
        co_await std::move(writing);
    }
    if (discover_) {
        auto telling = discover_->seenNotifications(newestId);
        co_await std::move(telling);
    }
}

// Does not stop a check that is under way: its count is ignored by setUnseen and the loop in
// refresh ends after it.
void ReelsActivity::dispose() {
    disposed_ = true;
    disconnect(profileSwitch_);
}

QCoro::Task<void> ReelsActivity::refresh() {
    // Requests made during a check merge into one: three calls lead to a single further round.
    // These callers return at once, without waiting for it.
    if (running_) {
        again_ = true;
        co_return;
    }
    running_ = true;
    // The shell may drop the activity, and with it the client, while a check is out: this
    // frame keeps both the check and the client until the check ends.
    const QPointer<ReelsActivity> self(this);
    const std::shared_ptr<const void> keep = keepWhileChecking_;
    do {
        // Cleared before the check starts, so a request that arrives while it runs is still seen
        // by the loop condition.
        again_ = false;
        if (!check_ || disposed_)
            break;
        // The check is a coroutine lambda that reads its captures from this object, so the copy
        // keeps them alive if setCheck replaces the member during the wait.
        const Check check = check_;
        std::optional<QString> failure;
        std::optional<int> count;
        try {
            auto checking = check();
            count = co_await std::move(checking);
        } catch (...) {
            failure = currentExceptionTypeName();
        }
        // After the wait the object may be gone, and then not even `running_` may be touched.
        if (!self)
            co_return;
        // A failed check leaves the previous count in place.
        if (count)
            setUnseen(*count);
        if (failure)
            qDebug().noquote() << "reels notifications: " + *failure;
    } while (again_ && !disposed_);
    running_ = false;
}

bool canRingFullScreen() {
    return true;
}

// Only a ChannelFailure is swallowed; other exceptions reach whoever awaits this.
QCoro::Task<void> openFullScreenSettings() {
    try {
        const QString channel = QStringLiteral("tambrisol/lockscreen");
        const QString method = QStringLiteral("openFullScreenSettings");
        auto asking = NativeChannels::instance().invoke(channel, method);
        co_await std::move(asking);
    } catch (const ChannelFailure&) {
    }
}

QCoro::Task<int64_t> showNewReelsNotices(DiscoverApi& discover, Notices* notices,
                                         AppSettings& settings, QString slot, bool show) {
    const int64_t shownUpTo = settings.reelsShownUpToOf(slot);
    // The check waits on the network; the app may close the settings' owner meanwhile.
    const QPointer<AppSettings> guard(&settings);
    auto checking = checkReelsNotices(discover, shownUpTo, SystemClock().now());
    const ReelsCheck result = co_await std::move(checking);
    if (!guard)
        co_return result.unseen;
    if (show && notices && !result.groups.isEmpty()) {
        const std::unique_ptr<ShellL10n> texts = noticeTexts(settings.language);
        // The list is newest first, so walking it backwards raises the newest notice last.
        for (qsizetype i = result.groups.size() - 1; i >= 0; --i) {
            const ReelsNoticeGroup& g = result.groups[i];
            try {
                QString text = reelsGroupText(*texts, g);
                // A handle is set only for a profile other than the acting one, so the text names
                // the profile concerned.
                if (g.handle) {
                    static const QStringList rightToLeft{
                        QStringLiteral("ar"), QStringLiteral("ckb"), QStringLiteral("fa"),
                        QStringLiteral("ur")};
                    QString handle = u'@' + *g.handle;
                    // U+2066 and U+2069 isolate the handle as left-to-right text, so the "@" stays
                    // in front of it inside a right-to-left sentence.
                    if (rightToLeft.contains(texts->localeName()))
                        handle = QStringLiteral("\u2066") + handle + QStringLiteral("\u2069");
                    text = texts->handleAndText(handle, text);
                }
                // One new follower leads to that person's profile; several have no single profile
                // to open, so they lead to the activity list.
                const ReelsTarget target = (g.kind() == u"follower" && g.others() > 0)
                                               ? ReelsTarget{QStringLiteral("activity"), {}, {}, {}}
                                               : reelsTargetOf(g.notices.first());
                auto raising =
                    notices->reels(g.notices.first().at, LocalNotices::reelsNoticeId(g.key),
                                   target.forProfile(g.profileId).encode(), text);
                // A notice that fails to show is passed over, and the loop goes on with the next
                // group.
                co_await std::move(raising);
            } catch (...) {
            }
        }
    }
    // Runs even when nothing was shown or a notice failed, so those notices do not count as new in
    // the next check.
    if (guard && result.newest != shownUpTo) {
        const int64_t newest = result.newest;
        auto writing = settings.update(
            [slot, newest](AppSettings& s) { s.setReelsShownUpTo(slot, newest); }, false);
        co_await std::move(writing);
    }
    co_return result.unseen;
}
