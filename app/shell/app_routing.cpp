// Where notice actions and links from outside go: the active chat, another slot, the reels side
// of the home, a public profile, a group link or the chat with an invite's owner.

#include "accounts/phone_accounts.h"
#include "calls/calls_scope.h"
#include "chat/chat_engine.h"
#include "contacts/group_links.h"
#include "contacts/invite_links.h"
#include "l10n/app_language.h"
#include "l10n/shell/shell_l10n.h"
#include "notices/notice_action.h"
#include "notices/reels_notices.h"
#include "platform/clock.h"
#include "platform/detach.h"
#include "platform/link_source.h"
#include "platform/serial_queue.h"
#include "profiles_public/profile_link.h"
#include "profiles_public/public_profiles.h"
#include "shell/account.h"
#include "shell/app_navigator.h"
#include "shell/home_shell_state.h"
#include "shell/quillmoor_app_state.h"
#include "storage/session.h"

#include <QCoro/QCoroTask>
#include <QDebug>
#include <QUrl>

namespace {

// The same invite link opened again within this time opens nothing more.
constexpr std::chrono::seconds kSameLinkGap{3};

// Wakes are not tied to the slot on screen: onNotice() lets them skip the slot check, so they
// cause no switch.
bool isWake(const QString& job) {
    return job == u"wake" || job == u"wake_call" || job == u"wake_reels";
}

// Jobs that need the slot's window: they switch to it and wait there.
bool switchesSlot(const QString& job) {
    return job == u"open" || job == u"open_call" || job == u"answer" || job == u"open_reels";
}

const ShellL10n& routingTexts() {
    return inAppLanguage(&lookupShellL10n);
}

} // namespace

QCoro::Task<void> ChatRun::handle(NoticeAction, std::function<void()>,
                                  std::function<void(const QString&)>) {
    // Completes at once without calling either callback.
    co_return;
}

bool ChatRun::knowsThread(const QString& conversationId) const {
    const ChatEngine* chat = engine();
    // Without an engine no conversation is known, so openChat() does nothing then.
    return chat && chat->thread(conversationId).has_value();
}

QCoro::Task<QString> ChatRun::openDirect(QString accountId) {
    ChatEngine* chat = engine();
    if (!chat)
        throw std::logic_error("no engine");
    auto opening = chat->openDirect(std::move(accountId));
    const ChatThread thread = co_await std::move(opening);
    co_return thread.conversation.id;
}

void QuillmoorAppState::followLinks() {
    const std::shared_ptr<LinkSource> source = env_.linkSource;
    if (!source)
        return;
    // Connected before the launch link is read, so a link that arrives during that wait is not
    // missed.
    connect(source.get(), &LinkSource::link, this, &QuillmoorAppState::onLink);
    detach(this, readLaunchLink(source), QStringLiteral("launch link"));
}

QCoro::Task<void> QuillmoorAppState::readLaunchLink(std::shared_ptr<LinkSource> source) {
    // The state may be destroyed while the read is suspended; self is tested before it is used
    // again. The source is held by value and survives the wait.
    Alive self(this, alive_);
    std::optional<QUrl> first;
    try {
        auto reading = source->initialLink();
        first = co_await std::move(reading);
    } catch (...) {
        // A launch link that cannot be read is no link.
    }
    if (self && first)
        onLink(*first);
}

// Sorts an action by job and slot. Wakes start work for the other accounts and then carry on
// below. An action for another slot either switches there or is run for that slot in the
// background. The rest goes to the reels inbox, to the queue while no chat runs, or to the active
// chat.
QCoro::Task<void> QuillmoorAppState::onNotice(NoticeAction action) {
    Alive self(this, alive_);
    const QString job = action.job;
    if (job == u"wake" || job == u"wake_call")
        detach(this, syncOthers(), QStringLiteral("sync"));
    if (job == u"wake_reels")
        detach(this, reelsOthers(), QStringLiteral("reels check"));
    // With slot A active, "open" for B goes in here, while "open" for A, or one that names no
    // slot, falls through to the active account.
    if (!isWake(job) && action.slot && *action.slot != slot_) {
        const std::optional<AccountSlot> target = phones_->slot(*action.slot);
        if (!target) {
            // Never handed to the active slot: an answer or a reply would act as another account.
            qDebug().noquote() << "notice action " + job + ": slot gone";
            co_return;
        }
        if (switchesSlot(job)) {
            // Queued before the switch begins, so replayQueued() can find it as soon as the new
            // slot is ready.
            queuedNotices_ << action;
            auto switching = switchTo(*action.slot);
            co_await std::move(switching);
            co_return;
        }
        const AccountSlot entry = *target;
        auto inSlot = [self, entry, action]() -> QCoro::Task<void> {
            if (self)
                co_await self->fetchOne(entry, action);
        };
        // Goes through exclusive_ rather than running directly; self is tested when its turn
        // comes, as the state may be gone by then.
        auto chained = exclusive_->run(std::move(inSlot));
        co_await std::move(chained);
        co_return;
    }
    // Reached by wakes and by actions for the active slot or none, so another slot's reels action
    // is not added here.
    if (isReelsAction(action)) {
        reelsInbox().add(action);
        co_return;
    }
    if (!chat_) {
        queuedNotices_ << action;
        co_return;
    }
    // This copy keeps the run alive while it handles the action, even if chat_ is replaced
    // meanwhile.
    const std::shared_ptr<ChatRun> run = chat_;
    std::function<void()> call = [self] {
        if (self)
            self->openCall();
    };
    std::function<void(const QString&)> open = [self](const QString& id) {
        if (self)
            self->openChat(id);
    };
    auto handling = run->handle(std::move(action), std::move(call), std::move(open));
    co_await std::move(handling);
}

void QuillmoorAppState::replayQueued() {
    // Emptied first, because onNotice() may queue an action again, and that one must land in the
    // new list, not the one being walked.
    const QList<NoticeAction> queued = std::exchange(queuedNotices_, {});
    for (const NoticeAction& action : queued) {
        // A slot may have been removed since the action was queued.
        if (action.slot && !phones_->slot(*action.slot)) {
            qDebug().noquote() << "notice action " + action.job + ": slot gone";
            continue;
        }
        detach(this, onNotice(action), QStringLiteral("notice action"));
    }
}

void QuillmoorAppState::forgetRouting(const QString& slot) {
    // Actions that name no slot do not match and stay queued.
    queuedNotices_.removeIf([&](const NoticeAction& a) { return a.slot == slot; });
    tokenSentTo_.remove(slot);
}

void QuillmoorAppState::openChat(const QString& conversationId) {
    // Checked before anything moves: an unknown conversation leaves the pages and the tab as they
    // are.
    if (!chat_ || !chat_->knowsThread(conversationId))
        return;
    // Conversations live on the chats tab's stack: the pages above the home would hide it.
    navigator_->popToHome();
    if (home_)
        home_->setIndex(0);
    if (chatTab_)
        chatTab_->showConversation(conversationId);
}

void QuillmoorAppState::openCall() {
    // One call screen at a time; a second request while one is open does nothing.
    if (!chat_ || CallScreen::open() >= 1)
        return;
    detach(this, openCallScreen(navigator_.get(), chat_->callManager(), chat_->engine()),
           QStringLiteral("call screen"));
}

// Tries profile, group and invite links in that order and ignores a URL that is none of them. The
// repeat check applies to invites alone.
void QuillmoorAppState::onLink(const QUrl& url) {
    const QString& web = env_.servers.web;
    if (const std::optional<QString> handle = profileLinkHandle(url, web)) {
        profileLinkRequests().setPending(*handle);
        return;
    }
    if (std::optional<QString> token = groupLinkToken(url, web)) {
        groupLinkRequests().setPending(std::move(token));
        return;
    }
    const std::optional<QString> username = inviteUsername(url, web);
    if (!username)
        return;
    const Time now = env_.clock->now();
    if (lastLinkUsername_ == *username && lastLinkAt_) {
        // A clock set back counts as time passed.
        const std::chrono::microseconds since = now - *lastLinkAt_;
        // The gap counts from the last link let through. For one username opened at 0, 2 and 4
        // seconds, the second is dropped and the third opens, being 4 seconds after the first.
        if (since >= std::chrono::microseconds(0) && since < kSameLinkGap)
            return;
    }
    // Just one username is remembered, so opening A, B and A again within three seconds lets all
    // three through.
    lastLinkUsername_ = *username;
    lastLinkAt_ = now;
    if (!chat_) {
        // Holds a single invite; a later one replaces it.
        pendingInvite_ = *username;
        return;
    }
    detach(this, openInvite(*username), QStringLiteral("invite"));
}

QCoro::Task<void> QuillmoorAppState::openInvite(QString username) {
    Alive self(this, alive_);
    // Held for the whole lookup and compared with chat_ at the end to notice a switch.
    const std::shared_ptr<ChatRun> run = chat_;
    if (!run)
        co_return;
    const std::shared_ptr<Account> account = accountFor(slot_);
    const std::optional<Session> session = account->sessions.current();
    const QString own = session ? session->accountId : QString();
    // Exactly one of the two is set by the end of the try block: a message to show or a
    // conversation to open.
    std::optional<QString> text;
    std::optional<QString> opened;
    try {
        auto looking = account->account.lookupUsername(username);
        const std::optional<QString> found = co_await std::move(looking);
        if (!found) {
            text = routingTexts().inviteNotFound();
        } else if (*found == own) {
            text = routingTexts().inviteSelf();
        } else {
            auto opening = run->openDirect(*found);
            opened = co_await std::move(opening);
        }
    } catch (...) {
        text = routingTexts().inviteFailed();
    }
    if (!self)
        co_return;
    // A message is shown even after a switch, but the conversation belongs to the run that opened
    // it and is shown only while that run is current.
    if (text)
        say(*text);
    else if (opened && chat_ == run)
        openChat(*opened);
}
