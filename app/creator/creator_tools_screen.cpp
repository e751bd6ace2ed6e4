/*
 * Runs the hub page of the creator tools: it loads the settings, builds the localized rows, flips
 * the hold switch and opens the other pages. The constructor starts no load, so the screen reads
 * as loading until reload() is called and its load settles. Each load carries a generation number,
 * and state_ and busy_ together decide whether setHold() acts. The coroutines hold a QPointer to
 * the screen, because it can be destroyed while they wait.
 */
#include "creator/creator_tools_screen.h"

#include "chat/topics/topics_screens.h"
#include "creator/creator_api.h"
#include "creator/creator_format.h"
#include "l10n/creator/creator_l10n.h"
#include "platform/detach.h"
#include "shell/app_navigator.h"
#include "shell/snack_messenger.h"

#include <QCoro/QCoroTask>
#include <QPointer>

namespace creator {

CreatorToolsScreen::CreatorToolsScreen(DiscoverApi& discover, QString handle,
                                       AppNavigator& navigator, SnackMessenger& snacks,
                                       BuildContext ctx, QObject* parent)
    : QObject(parent)
    , discover_(discover)
    , handle_(std::move(handle))
    , navigator_(navigator)
    , snacks_(snacks)
    , ctx_(ctx) {}

CreatorToolsScreen::~CreatorToolsScreen() = default;

QString CreatorToolsScreen::moderatorsHint() const {
    // Before the first answer this shows the default limit of 5 from CreatorSettings.
    return CreatorL10nContext::creatorL10n(ctx_).moderatorsHint(int(settings_.maxModerators));
}

QString CreatorToolsScreen::title() const {
    return CreatorL10nContext::creatorL10n(ctx_).creatorTools();
}

QString CreatorToolsScreen::backTooltip() const {
    return backText(ctx_);
}

QString CreatorToolsScreen::loadFailedText() const {
    return CreatorL10nContext::creatorL10n(ctx_).loadFailed();
}

QString CreatorToolsScreen::retryText() const {
    return CreatorL10nContext::creatorL10n(ctx_).retry();
}

namespace {

// The kind is what open() hands to the page factory, so it must be one of the strings that
// PageFactory knows; title and hint are already localized.
QVariantMap hubRow(const char* key, const char* icon, const char* kind, const QString& title,
                   const QString& hint) {
    return {{QStringLiteral("key"), QString::fromLatin1(key)},
            {QStringLiteral("icon"), QString::fromLatin1(icon)},
            {QStringLiteral("kind"), QString::fromLatin1(kind)},
            {QStringLiteral("title"), title},
            {QStringLiteral("hint"), hint}};
}

} // namespace

QVariantList CreatorToolsScreen::rows() const {
    const CreatorL10n& t = CreatorL10nContext::creatorL10n(ctx_);
    return {hubRow("tools-analytics", "bar-chart", "analytics", t.analytics(), t.analyticsHint()),
            hubRow("tools-scheduled", "clock", "scheduled", t.scheduledTitle(), t.scheduledHint()),
            hubRow("tools-moderators", "shield", "moderators", t.moderators(), moderatorsHint()),
            hubRow("tools-queue", "chats", "commentQueue", t.commentQueue(), t.commentQueueHint())};
}

QVariantList CreatorToolsScreen::lowerRows() const {
    const CreatorL10n& t = CreatorL10nContext::creatorL10n(ctx_);
    return {hubRow("tools-moderating", "person-check", "moderating", t.moderating(),
                   t.moderatingHint())};
}

QString CreatorToolsScreen::holdTitle() const {
    return CreatorL10nContext::creatorL10n(ctx_).holdNewComments();
}

QString CreatorToolsScreen::holdHint() const {
    return CreatorL10nContext::creatorL10n(ctx_).holdNewCommentsHint();
}

void CreatorToolsScreen::reload() {
    state_ = LoadState::running;
    emit changed();
    // The number is raised before the load starts, which makes an older one stale: with load 1
    // waiting, a reload makes generation_ 2, and load 1 then sees 1 != 2 and leaves without
    // touching the state.
    detach(this, load(++generation_), QStringLiteral("creator settings load"));
}

QCoro::Task<void> CreatorToolsScreen::load(int generation) {
    QPointer<CreatorToolsScreen> self(this);
    // Counts loads as they start, so replaced and failed ones are included.
    ++loads_;
    CreatorApi api(discover_);
    try {
        auto asking = api.settings();
        const CreatorSettings s = co_await std::move(asking);
        // self is tested first, since generation_ is a member and can't be read once the screen is
        // gone.
        if (!self || generation != generation_)
            co_return;
        settings_ = s;
        state_ = LoadState::done;
    } catch (...) {
        if (!self || generation != generation_)
            co_return;
        state_ = LoadState::failed;
    }
    emit changed();
}

void CreatorToolsScreen::setHold(bool on) {
    // The switch moves only on the server's answer; a second tap meanwhile does nothing.
    if (busy_ || state_ != LoadState::done)
        return;
    // Set before the request starts, so holdEnabled turns false at once and a second call returns
    // early.
    busy_ = true;
    emit changed();
    detach(this, hold(on), QStringLiteral("creator hold switch"));
}

QCoro::Task<void> CreatorToolsScreen::hold(bool on) {
    QPointer<CreatorToolsScreen> self(this);
    CreatorApi api(discover_);
    std::exception_ptr failure;
    try {
        auto saving = api.setHoldComments(on);
        const CreatorSettings s = co_await std::move(saving);
        if (!self)
            co_return;
        // The whole record is replaced, so the moderator limit in the hint follows the answer too.
        settings_ = s;
    } catch (...) {
        // Kept for later so that success and failure share the ending that frees the switch.
        failure = std::current_exception();
    }
    if (!self)
        co_return;
    if (failure)
        snacks_.show(creatorError(ctx_, failure));
    busy_ = false;
    // Needed after a failure as well: QML reads holdComments again and finds the old value, since
    // settings_ was not changed.
    emit changed();
}

void CreatorToolsScreen::open(const QString& kind) {
    // An unset std::function throws when called, so a missing factory is treated like a page that
    // is not at hand.
    QObject* page = pages ? pages(kind) : nullptr;
    if (!page)
        return;
    detach(this, pushAndReload(kind, page), QStringLiteral("creator tools page"));
}

// kind is taken by value because the coroutine lives on after open() and the caller's string are
// gone.
QCoro::Task<void> CreatorToolsScreen::pushAndReload(QString kind, QObject* page) {
    QPointer<CreatorToolsScreen> self(this);
    navigator_.push(kind, page, true);
    auto closing = navigator_.untilClosed(page);
    co_await std::move(closing);
    // The wait can outlast this screen, so self guards navigator_; a screen the navigator no
    // longer holds is not loaded again.
    if (self && navigator_.holds(this))
        reload();
}

} // namespace creator
