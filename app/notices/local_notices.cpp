/*
 * Turns messages, calls and reels into notices with translated texts, buttons, ids and payloads,
 * and passes them to the process's notice service. LocalNotices serves one account slot: the slot
 * goes into ids, group keys and payloads so that accounts sharing the service stay apart. Recent
 * lines per conversation are held in pending_ and shown again with each new message until the
 * conversation is cleared. AccountNotices wraps a LocalNotices and adds an account label to names
 * and texts before forwarding. create must be used to get a started service.
 */
#include "notices/local_notices.h"

#include "accounts/phone_accounts.h"
#include "l10n/chat/chat_l10n.h"
#include "l10n/l10n_locale.h"
#include "l10n/shell/shell_l10n.h"
#include "notices/notice_service.h"
#include "platform/harness.h"

#include <QCoro/QCoroTask>
#include <QLocale>

namespace {

// The activator of a Windows notice service; fixed so every build registers the same one.
const QString kNoticeActivatorGuid = QStringLiteral("6f1c2d4e-93a8-4b57-8e0d-2c7a5b9f14e3");
const QString kAppUserModelId = QStringLiteral("Brellix.Varnok");
const QString kNoticeAppName = QStringLiteral("Varnok");
// groupKey builds on this prefix, and clearMessages uses it to recognise the notices of other
// accounts.
const QString kAccountGroupPrefix = QStringLiteral("varnok.account.");
const QString kReceived = QStringLiteral("im.received");

// A missing or empty language falls back to the system locale. Only the language part is used, so
// a region makes no difference.
QString noticeLanguageCode(const std::optional<QString>& language) {
    const QString given = language && !language->isEmpty() ? *language : QLocale::system().name();
    return appLanguage(canonicalLanguage(Locale::parse(given).language));
}

// Ids reduced by this span and raised by kReelsIdBase stay at or above that base, which is how
// clearMessages tells them from message notices.
constexpr uint32_t kReelsIdSpan = 0x3FFF0000;

} // namespace

Notices::~Notices() = default;

std::unique_ptr<ShellL10n> noticeTexts(const std::optional<QString>& language) {
    return lookupShellL10n(Locale(noticeLanguageCode(language)));
}

QCoro::Task<std::unique_ptr<LocalNotices>> LocalNotices::create(std::optional<QString> label,
                                                                std::optional<QString> language,
                                                                OnAction onAction,
                                                                std::optional<QString> slot) {
    std::shared_ptr<NoticeService> service = processNoticeService();
    // Where the process has no notice service the result is a null pointer, so the caller must
    // test it. A service that fails to start throws instead.
    if (!service)
        co_return std::unique_ptr<LocalNotices>();
    auto starting = service->initialise(kNoticeAppName, kAppUserModelId, kNoticeActivatorGuid,
                                        [onAction](const NotificationResponse& r) {
                                            if (onAction)
                                                onAction(r);
                                        });
    co_await std::move(starting);
    co_return std::make_unique<LocalNotices>(std::move(service), std::move(language),
                                             std::move(slot), std::move(label));
}

LocalNotices::LocalNotices(std::shared_ptr<NoticeService> service, std::optional<QString> language,
                           std::optional<QString> slot, std::optional<QString> label)
    : service_(std::move(service))
    , texts_(noticeTexts(language))
    , replyHint_(lookupChatL10n(Locale(noticeLanguageCode(language)))->messageHint())
    , slot_(std::move(slot))
    , label_(std::move(label)) {}

LocalNotices::~LocalNotices() = default;

// A 32-bit FNV-1a hash over UTF-16 units, cut to 31 bits after each step. The same key must give
// the same id each time, since that is how a notice is replaced or cancelled. Results run from
// 1000 to 1073742822, leaving 0 to 999 free; the key "a" gives 604777749.
int LocalNotices::noticeId(QStringView key) {
    uint32_t h = 0x811C9DC5u;
    for (const QChar c : key) {
        h = (h ^ c.unicode()) * 16777619u;
        h &= 0x7FFFFFFFu;
    }
    return int(h % 0x3FFFFFFFu) + 1000;
}

int LocalNotices::reelsNoticeId(QStringView key) {
    return int(uint32_t(noticeId(key)) % kReelsIdSpan) + kReelsIdBase;
}

// No slot and slot "0" both mean the first account, whose ids and group key carry no slot.
bool LocalNotices::firstSlot() const {
    return !slot_ || *slot_ == u"0";
}

QString LocalNotices::slotOrFirst() const {
    return slot_.value_or(QStringLiteral("0"));
}

// In slot "2" the key "c1" is hashed as "2/c1", so the same conversation in two accounts gets
// separate notices.
int LocalNotices::idOf(const QString& key) const {
    if (firstSlot())
        return noticeId(key);
    return noticeId(QString(*slot_ + QLatin1Char('/') + key));
}

std::optional<QString> LocalNotices::groupKey() const {
    if (firstSlot())
        return std::nullopt;
    return kAccountGroupPrefix + *slot_;
}

// Takes ownership: the returned pointer stays valid as long as this object, and the wrapper in
// turn points back to it.
Notices* LocalNotices::keep(std::unique_ptr<Notices> wrapper) {
    kept_.push_back(std::move(wrapper));
    return kept_.back().get();
}

QCoro::Task<void> LocalNotices::message(QString conversationId, QString title, bool group,
                                        QList<NoticeLine> lines, bool preview, bool request) {
    if (lines.isEmpty())
        co_return;
    const QString hidden = label_.value_or(kNoticeAppName);
    NoticeDetails details;
    details.groupKey = groupKey();
    details.category = kReceived;
    QString shownTitle;
    QString body;
    if (request) {
        // A request shows just its newest line, gets no buttons and leaves pending_ alone.
        shownTitle = preview ? texts_->notifyRequestTitle(lines.last().sender) : hidden;
        body = preview ? lines.last().text : texts_->notifyRequestHidden();
        details.secondaryText = texts_->notifyRequestHint();
    } else {
        QList<NoticeLine>& held = pending_[conversationId];
        held.append(lines);
        // Keeps the newest kMaxLines lines; with the list full, two new lines push out the two
        // oldest.
        if (held.size() > kMaxLines)
            held.remove(0, held.size() - kMaxLines);
        // Without preview neither sender names nor message text reach the service. The lines are
        // still held, so a later message with preview on shows them.
        shownTitle = preview ? title : hidden;
        body = preview ? held.last().text : texts_->notifyNewMessage();
        if (preview) {
            for (const NoticeLine& l : held)
                details.conversation.append({l.sender, l.text, l.at});
            details.groupConversation = group;
        }
        details.buttons = {
            {QStringLiteral("reply"), texts_->notifyReply(), true, replyHint_},
            {QStringLiteral("read"), texts_->notifyMarkRead(), false, {}},
            {QStringLiteral("mute"), texts_->notifyMute(), false, {}},
        };
    }
    // The payload tells the click handler which account and conversation are meant, as in
    // "chat:2:c1"; a missing slot is written as 0.
    const QString payload =
        QStringLiteral("chat:") + slotOrFirst() + QLatin1Char(':') + conversationId;
    // The id depends on the conversation alone within an account, so a new message replaces the
    // earlier notice.
    auto showing = service_->show(idOf(conversationId), shownTitle, body, payload, details);
    co_await std::move(showing);
}

// Calls share the fixed id kCallId, so a second ring replaces the first and endCall needs no call
// id.
QCoro::Task<void> LocalNotices::incomingCall(QString callId, QString conversationId,
                                             std::optional<QString> caller, bool video) {
    NoticeDetails details;
    details.urgency = NoticeUrgency::critical;
    details.insistent = true;
    details.buttons.append({QStringLiteral("decline"), texts_->notifyDecline(), false, {}});
    // A computer that does not take calls must not start media from a notice button.
    if (callsHere())
        details.buttons.append({QStringLiteral("answer"), texts_->notifyAnswer(), false, {}});
    const QString title = caller.value_or(texts_->notifySomeone());
    const QString body = video ? texts_->notifyIncomingVideo() : texts_->notifyIncomingVoice();
    // Unlike the chat payload, a missing slot stays empty here, giving "call::c1:k9" for
    // conversation c1 and call k9.
    const QString payload = QStringLiteral("call:") + slot_.value_or(QString()) + QLatin1Char(':') +
                            conversationId + QLatin1Char(':') + callId;
    auto showing = service_->show(kCallId, title, body, payload, details);
    co_await std::move(showing);
}

QCoro::Task<void> LocalNotices::missedCall(QString conversationId, QString caller) {
    auto ending = endCall();
    co_await std::move(ending);
    NoticeDetails details;
    details.groupKey = groupKey();
    details.category = kReceived;
    const QString payload =
        QStringLiteral("chat:") + slotOrFirst() + QLatin1Char(':') + conversationId;
    // The "missed:" prefix gives an id of its own, so the notice does not replace the
    // conversation's message notice.
    auto showing = service_->show(idOf(QStringLiteral("missed:") + conversationId), caller,
                                  texts_->notifyMissedCall(), payload, details);
    co_await std::move(showing);
}

QCoro::Task<void> LocalNotices::endCall() {
    auto cancelling = service_->cancel(kCallId);
    co_await std::move(cancelling);
}

QCoro::Task<void> LocalNotices::reels(Time at, int id, QString payload, QString text) {
    NoticeDetails details;
    details.groupKey = groupKey();
    details.at = at;
    details.category = texts_->reelsCategory();
    int shownId = id;
    QString shownPayload = payload;
    if (!firstSlot()) {
        // Other accounts may use the same reel id, so the slot is mixed in: slot "2" and id 17
        // hash "2|17", then move into the reels range.
        const uint32_t mixed =
            uint32_t(noticeId(QString(*slot_ + QLatin1Char('|') + QString::number(id))));
        shownId = int(mixed % kReelsIdSpan) + kReelsIdBase;
        // Puts the slot after the six characters of "reels:", so "reels:x" becomes "reels:2:x".
        if (payload.startsWith(QLatin1String("reels:")))
            shownPayload = QStringLiteral("reels:") + *slot_ + QLatin1Char(':') + payload.mid(6);
    }
    auto showing = service_->show(shownId, text, std::nullopt, shownPayload, details);
    co_await std::move(showing);
}

QCoro::Task<void> LocalNotices::clearConversation(QString conversationId) {
    // Dropped before the wait, so a message that comes meanwhile starts a fresh list.
    pending_.remove(conversationId);
    auto cancelling = service_->cancel(idOf(conversationId));
    co_await std::move(cancelling);
}

// Works in two passes. The first cancels conversations with held lines; the second asks the
// service what is still shown, which also finds missed calls and requests, as those are not in
// pending_.
QCoro::Task<void> LocalNotices::clearMessages() {
    // Copied and cleared before the waits, because new messages may add to pending_ while the loop
    // is suspended.
    const QList<QString> conversations = pending_.keys();
    pending_.clear();
    for (const QString& c : conversations) {
        auto cancelling = service_->cancel(idOf(c));
        co_await std::move(cancelling);
    }
    QList<ActiveNotice> shown;
    try {
        auto listing = service_->active();
        shown = co_await std::move(listing);
    } catch (...) {
        // A service that cannot list its notices ends the work after the first pass.
        co_return;
    }
    const std::optional<QString> mine = groupKey();
    for (const ActiveNotice& n : shown) {
        if (n.id == kCallId || n.id >= kReelsIdBase)
            continue;
        // Another account's key must match in full, so slot "2" does not take "varnok.account.20".
        // The first account has no key and takes whatever lacks the prefix.
        const bool ours = mine ? n.groupKey == *mine : !n.groupKey.startsWith(kAccountGroupPrefix);
        if (!ours)
            continue;
        auto cancelling = service_->cancel(n.id);
        co_await std::move(cancelling);
    }
}

// Has a fixed id and no payload, so repeats replace each other and a click names no conversation.
QCoro::Task<void> LocalNotices::newMessageUnread() {
    auto showing = service_->show(kNewMessageId, label_.value_or(kNoticeAppName),
                                  texts_->notifyNewMessage(), std::nullopt, NoticeDetails{});
    co_await std::move(showing);
}

std::optional<NotificationResponse> LocalNotices::launchResponse() {
    return service_->launchResponse();
}

// The pointer is not owned. With labelledNotices the inner object owns this wrapper and so
// outlives it.
AccountNotices::AccountNotices(LocalNotices* inner, std::function<QString(const QString&)> label)
    : inner_(inner)
    , label_(std::move(label)) {}

QCoro::Task<void> AccountNotices::message(QString conversationId, QString title, bool group,
                                          QList<NoticeLine> lines, bool preview, bool request) {
    // Member names of a group stay plain: the title already says whose account it is.
    if (!group)
        for (NoticeLine& l : lines)
            l.sender = label_(l.sender);
    auto showing = inner_->message(std::move(conversationId), label_(title), group,
                                   std::move(lines), preview, request);
    co_await std::move(showing);
}

QCoro::Task<void> AccountNotices::incomingCall(QString callId, QString conversationId,
                                               std::optional<QString> caller, bool video) {
    std::optional<QString> named;
    // A missing caller stays missing, so the inner object puts in its own wording for an unknown
    // person.
    if (caller)
        named = label_(*caller);
    auto showing = inner_->incomingCall(std::move(callId), std::move(conversationId), named, video);
    co_await std::move(showing);
}

QCoro::Task<void> AccountNotices::missedCall(QString conversationId, QString caller) {
    auto showing = inner_->missedCall(std::move(conversationId), label_(caller));
    co_await std::move(showing);
}

QCoro::Task<void> AccountNotices::endCall() {
    auto ending = inner_->endCall();
    co_await std::move(ending);
}

QCoro::Task<void> AccountNotices::reels(Time at, int id, QString payload, QString text) {
    auto showing = inner_->reels(at, id, std::move(payload), label_(text));
    co_await std::move(showing);
}

QCoro::Task<void> AccountNotices::clearConversation(QString conversationId) {
    auto clearing = inner_->clearConversation(std::move(conversationId));
    co_await std::move(clearing);
}

// Without a label the object itself is returned. With one, each call adds a wrapper that lives as
// long as notices.
Notices* labelledNotices(LocalNotices* notices, const std::optional<QString>& label,
                         const QString& language) {
    if (!notices || !label)
        return notices;
    return notices->keep(
        std::make_unique<AccountNotices>(notices, accountPrefix(*label, language)));
}

std::function<QString(const QString&)> accountPrefix(const QString& label,
                                                     const std::optional<QString>& language) {
    // Shared ownership keeps the texts alive inside the returned function and lets std::function
    // copy it.
    std::shared_ptr<const ShellL10n> texts = noticeTexts(language);
    static const QStringList rightToLeft{QStringLiteral("ar"), QStringLiteral("ckb"),
                                         QStringLiteral("fa"), QStringLiteral("ur")};
    // In a right-to-left language the label is wrapped in Unicode isolate marks, so a Latin name
    // or phone number does not disturb the order of the text around it.
    const QString shown = rightToLeft.contains(texts->localeName())
                              ? QStringLiteral("\u2068") + label + QStringLiteral("\u2069")
                              : label;
    return [texts, shown](const QString& text) { return texts->notifyForAccount(shown, text); };
}

// No label is needed with a single account or for the active one. Otherwise the choice goes from
// the account's own label to its masked phone number to the app name; a label of blanks counts as
// none.
std::optional<QString> accountLabelForNotices(const PhoneAccounts& accounts, const QString& slot) {
    if (accounts.all().size() <= 1 || accounts.active() == slot)
        return std::nullopt;
    const std::optional<AccountSlot> s = accounts.slot(slot);
    if (s && !s->label.trimmed().isEmpty())
        return s->label;
    if (s && s->phone && !s->phone->isEmpty())
        return maskPhone(*s->phone);
    return QStringLiteral("Varnok");
}
