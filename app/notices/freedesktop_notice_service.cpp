/*
 * Shows, replaces and closes desktop notifications over D-Bus and passes clicks and typed replies
 * back to one handler. initialise must finish first: it checks the server, reads its capabilities
 * and connects the signals. show then sends a Notify call and records the server's id in table_
 * under the caller's id, which cancel, active and the signal slots rely on. Signals that overtake
 * the Notify answer wait in early_ while notifying_ is above zero. The coroutines here that touch
 * members after a wait check a QPointer to the service first.
 */
#include "notices/freedesktop_notice_service.h"

#include <QCoro/QCoroSignal>
#include <QCoro/QCoroTask>
#include <QDBusMessage>
#include <QDBusPendingCall>
#include <QDBusPendingCallWatcher>
#include <QPointer>
#include <QVariantMap>

namespace {

// One string serves as both the bus name and the interface name, so notifyCall passes it twice.
const QString kNotifyInterface = QString::fromLatin1(FreedesktopNoticeService::kService);

QDBusMessage notifyCall(const QString& method) {
    return QDBusMessage::createMethodCall(kNotifyInterface,
                                          QString::fromLatin1(FreedesktopNoticeService::kPath),
                                          kNotifyInterface, method);
}

// Bus and message are taken by value so they live in the coroutine frame. A failure, or no answer
// within 10000 ms, comes back as an error message and not as an exception, so callers must look at
// the reply's type.
QCoro::Task<QDBusMessage> callOnBus(QDBusConnection bus, QDBusMessage message) {
    QDBusPendingCallWatcher watcher(bus.asyncCall(message, 10000));
    // An answer that is already there is returned without waiting for the signal.
    if (!watcher.isFinished()) {
        auto finishing = qCoro(&watcher, &QDBusPendingCallWatcher::finished);
        co_await std::move(finishing);
    }
    co_return watcher.reply();
}

// Fits calls with nothing to tidy up on failure, such as cancel; show makes its own check because
// it must settle notifying_ and early_ first.
QDBusMessage replyOrThrow(const QDBusMessage& reply) {
    if (reply.type() != QDBusMessage::ReplyMessage)
        throw NoticeServiceError("notification server refused the call");
    return reply;
}

// Peers write the message texts: on a server that reads markup they must stay text.
QString escapedBody(const QString& body) {
    // Works in one pass over the input, so the ampersands it writes are not escaped again.
    QString out;
    out.reserve(body.size());
    for (const QChar c : body) {
        if (c == u'&')
            out += QStringLiteral("&amp;");
        else if (c == u'<')
            out += QStringLiteral("&lt;");
        else if (c == u'>')
            out += QStringLiteral("&gt;");
        else
            out += c;
    }
    return out;
}

// The return type matters: the urgency hint has to travel as a D-Bus byte, and QVariant keeps
// uchar as one. The last return covers values outside the enum.
uchar urgencyByte(NoticeUrgency urgency) {
    switch (urgency) {
    case NoticeUrgency::low:
        return 0;
    case NoticeUrgency::normal:
        return 1;
    case NoticeUrgency::critical:
        return 2;
    }
    return 1;
}

// The key KDE and others use for an action that takes typed text.
const QString kInlineReply = QStringLiteral("inline-reply");

} // namespace

FreedesktopNoticeService::FreedesktopNoticeService(QDBusConnection bus, QObject* parent)
    : QObject(parent)
    , bus_(std::move(bus)) {}

FreedesktopNoticeService::~FreedesktopNoticeService() = default;

// Moves the state from fresh through starting to ready. A call in any state but fresh returns at
// once and leaves the existing handler in place. The three name parameters are not used on this
// platform.
QCoro::Task<void> FreedesktopNoticeService::initialise(QString, QString, QString,
                                                       OnResponse onResponse) {
    if (state_ != State::fresh)
        co_return;
    state_ = State::starting;
    // The bus answers on its own time: the service may have gone by then.
    const QPointer<FreedesktopNoticeService> self(this);
    try {
        if (!bus_.isConnected())
            throw NoticeServiceUnavailable("no session bus");
        // Asks the bus itself whether anyone owns the notification name, so a missing server is
        // found before it is called.
        QDBusMessage owner = QDBusMessage::createMethodCall(
            QStringLiteral("org.freedesktop.DBus"), QStringLiteral("/org/freedesktop/DBus"),
            QStringLiteral("org.freedesktop.DBus"), QStringLiteral("NameHasOwner"));
        owner << kNotifyInterface;
        auto asking = callOnBus(bus_, owner);
        const QDBusMessage hasOwner = co_await std::move(asking);
        if (!self)
            throw NoticeServiceUnavailable("notice service gone");
        if (hasOwner.type() != QDBusMessage::ReplyMessage || hasOwner.arguments().isEmpty() ||
            !hasOwner.arguments().first().toBool())
            throw NoticeServiceUnavailable("no notification server");
        auto reading = callOnBus(bus_, notifyCall(QStringLiteral("GetCapabilities")));
        const QDBusMessage caps = co_await std::move(reading);
        if (!self)
            throw NoticeServiceUnavailable("notice service gone");
        if (caps.type() != QDBusMessage::ReplyMessage || caps.arguments().isEmpty())
            throw NoticeServiceUnavailable("notification server gave no capabilities");
        capabilities_ = caps.arguments().first().toStringList();
    } catch (...) {
        // Back to fresh, so a later call can try again, for example once a notification server is
        // running.
        if (self)
            state_ = State::fresh;
        throw;
    }
    // Stored before the signals are connected, so a response cannot arrive without a handler.
    onResponse_ = std::move(onResponse);
    // With the service name given, the bus delivers only the signals of its owner.
    const QString path = QString::fromLatin1(kPath);
    bus_.connect(kNotifyInterface, path, kNotifyInterface, QStringLiteral("ActionInvoked"), this,
                 SLOT(onActionInvoked(uint, QString)));
    bus_.connect(kNotifyInterface, path, kNotifyInterface, QStringLiteral("NotificationReplied"),
                 this, SLOT(onReplied(uint, QString)));
    bus_.connect(kNotifyInterface, path, kNotifyInterface, QStringLiteral("NotificationClosed"),
                 this, SLOT(onClosed(uint, uint)));
    state_ = State::ready;
}

NoticeCapabilities FreedesktopNoticeService::capabilities() const {
    NoticeCapabilities c;
    c.buttons = capabilities_.contains(QStringLiteral("actions"));
    c.typedReply = c.buttons && capabilities_.contains(kInlineReply);
    c.bodyMarkup = capabilities_.contains(QStringLiteral("body-markup"));
    return c;
}

QCoro::Task<void> FreedesktopNoticeService::show(int id, QString title, std::optional<QString> body,
                                                 std::optional<QString> payload,
                                                 NoticeDetails details) {
    if (state_ != State::ready)
        throw NoticeServiceError("notice service not initialised");
    const NoticeCapabilities caps = capabilities();
    // The list holds pairs of key and label. The default key stands for a click on the notice
    // itself, which onActionInvoked reports without an action id.
    QStringList actions{QStringLiteral("default"), QString()};
    QVariantMap hints;
    hints.insert(QStringLiteral("desktop-entry"), QStringLiteral("varnok"));
    if (details.category)
        hints.insert(QStringLiteral("category"), *details.category);
    hints.insert(QStringLiteral("urgency"), QVariant::fromValue(urgencyByte(details.urgency)));
    if (caps.buttons) {
        for (const NoticeButton& b : details.buttons) {
            // A typed button is left out when the server cannot take text. Reply, read and mute
            // then become just read and mute after the default pair.
            if (!b.typed) {
                actions << b.id << b.label;
            } else if (caps.typedReply) {
                // The button's own id is not sent; onReplied reports the text under the fixed id
                // "reply", so a typed button should carry that id.
                actions << kInlineReply << b.label;
                hints.insert(QStringLiteral("x-kde-reply-placeholder-text"), b.hint);
            }
        }
    }
    // With -1 the server picks the display time; 0 means the notice does not expire.
    int timeout = -1;
    if (details.insistent) {
        hints.insert(QStringLiteral("resident"), true);
        timeout = 0;
    }
    QString text = body.value_or(QString());
    if (caps.bodyMarkup)
        text = escapedBody(text);
    const auto known = table_.constFind(id);
    // Zero asks for a new notice, a known server id replaces that one in place. It is read before
    // the wait because table_ may change during it.
    const uint replaces = known == table_.cend() ? 0 : known->serverId;

    QDBusMessage notify = notifyCall(QStringLiteral("Notify"));
    notify << QStringLiteral("Varnok") << replaces << QStringLiteral("varnok") << title << text
           << actions << hints << timeout;
    // Counts Notify calls without an answer. The way out of this method lowers it again on success
    // and failure alike, unless the service itself is gone.
    ++notifying_;
    const QPointer<FreedesktopNoticeService> self(this);
    QDBusMessage reply;
    try {
        auto calling = callOnBus(bus_, notify);
        reply = co_await std::move(calling);
    } catch (...) {
        if (self && --notifying_ == 0)
            early_.clear();
        throw;
    }
    if (!self)
        throw NoticeServiceError("notice service gone");
    // Lowered before replayEarly, which uses the count to tell whether other calls may still need
    // the waiting signals.
    --notifying_;
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty()) {
        if (notifying_ == 0)
            early_.clear();
        throw NoticeServiceError("notification server refused the call");
    }
    const uint serverId = reply.arguments().first().toUInt();
    // The entry must exist before the replay, because respond and onClosed look the server id up
    // in table_.
    table_.insert(id, Entry{serverId, details.groupKey.value_or(QString()), std::move(payload)});
    replayEarly(serverId);
}

// The server may answer a click before our Notify call has told us its id: such signals wait
// here until the answer comes, and are dropped once no call is outstanding.
void FreedesktopNoticeService::replayEarly(uint serverId) {
    QList<Early> mine;
    // takeAt shifts the rest down, so the index moves only when nothing is taken. With waiting ids
    // 7, 9, 7 and serverId 7, both sevens leave in arrival order and 9 stays for another
    // outstanding call.
    for (qsizetype i = 0; i < early_.size();) {
        if (early_[i].serverId == serverId)
            mine.append(early_.takeAt(i));
        else
            ++i;
    }
    if (notifying_ == 0)
        early_.clear();
    for (Early& e : mine) {
        if (e.closed)
            onClosed(serverId, 0);
        else
            respond(serverId, std::move(e.actionId), std::move(e.input));
    }
}

QCoro::Task<void> FreedesktopNoticeService::cancel(int id) {
    if (state_ != State::ready)
        throw NoticeServiceError("notice service not initialised");
    const auto known = table_.constFind(id);
    if (known == table_.cend())
        co_return;
    const uint serverId = known->serverId;
    // Removed before the call goes out, so active stops listing it at once and the close signal
    // that follows finds no entry. The server id is copied first because erase invalidates the
    // iterator.
    table_.erase(known);
    QDBusMessage close = notifyCall(QStringLiteral("CloseNotification"));
    close << serverId;
    auto calling = callOnBus(bus_, close);
    replyOrThrow(co_await std::move(calling));
}

QCoro::Task<QList<ActiveNotice>> FreedesktopNoticeService::active() {
    if (state_ != State::ready)
        throw NoticeServiceError("notice service not initialised");
    QList<ActiveNotice> shown;
    for (auto it = table_.cbegin(); it != table_.cend(); ++it)
        shown.append({it.key(), it->groupKey});
    co_return shown;
}

std::optional<int> FreedesktopNoticeService::idOf(uint serverId) const {
    for (auto it = table_.cbegin(); it != table_.cend(); ++it)
        if (it->serverId == serverId)
            return it.key();
    return std::nullopt;
}

void FreedesktopNoticeService::respond(uint serverId, std::optional<QString> actionId,
                                       std::optional<QString> input) {
    // The server broadcasts every client's signals: only our own notices answer.
    const std::optional<int> id = idOf(serverId);
    if (!id && notifying_ > 0) {
        early_.append(Early{serverId, false, std::move(actionId), std::move(input)});
        return;
    }
    if (!id || !onResponse_)
        return;
    // The payload is copied out of the table, so the handler may cancel this notice while it runs.
    onResponse_(
        NotificationResponse{table_.value(*id).payload, std::move(actionId), std::move(input)});
}

// The inline reply key is skipped because the text arrives through onReplied; passing on both
// would answer one reply twice.
void FreedesktopNoticeService::onActionInvoked(uint serverId, const QString& key) {
    if (key == u"default")
        respond(serverId, std::nullopt, std::nullopt);
    else if (key != kInlineReply)
        respond(serverId, key, std::nullopt);
}

void FreedesktopNoticeService::onReplied(uint serverId, const QString& text) {
    respond(serverId, QStringLiteral("reply"), text);
}

// The reason is ignored, which is why replayEarly can pass 0. A close for an unknown id is held
// back like a click.
void FreedesktopNoticeService::onClosed(uint serverId, uint) {
    if (const std::optional<int> id = idOf(serverId))
        table_.remove(*id);
    else if (notifying_ > 0)
        early_.append(Early{serverId, true, std::nullopt, std::nullopt});
}
