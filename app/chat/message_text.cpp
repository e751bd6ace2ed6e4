/*
 * Turns a message into the single line of text shown for it, and formats the timers and call
 * lengths that such lines contain. messageText picks the source: the deleted text, a system
 * notice, the message's own text, or a label or name for its attachment. System messages go
 * through notice, which maps a code and its string arguments to a localized sentence, with one
 * wording for the account's own acts and another for other people's. Codes with special arguments
 * are handled by branches, and the plain setting changes come from a table. When notice has no
 * sentence, messageText falls back to the stored text.
 */
#include "chat/message_text.h"

#include "chat/chat_screen_engine.h"
#include "l10n/calls/calls_l10n.h"
#include "l10n/chat/chat_l10n.h"

#include <QHash>
#include <functional>
#include <memory>

namespace {

// Pointers to catalogue methods, so the table holds no translated text and serves any language.
// The first takes no argument; the second takes the display name of whoever made the change.
struct SettingTexts {
    QString (ChatL10n::*own)() const;
    QString (ChatL10n::*other)(const QString&) const;
};

// The fourteen setting changes; each has the same two arguments and a text for each side.
const QHash<QString, SettingTexts>& settingNotices() {
    static const QHash<QString, SettingTexts> map = {
        {QStringLiteral("protected_on"),
         {&ChatL10n::noticeProtectedOnYou, &ChatL10n::noticeProtectedOn}},
        {QStringLiteral("protected_off"),
         {&ChatL10n::noticeProtectedOffYou, &ChatL10n::noticeProtectedOff}},
        {QStringLiteral("member_direct_on"),
         {&ChatL10n::noticeMemberDirectOnYou, &ChatL10n::noticeMemberDirectOn}},
        {QStringLiteral("member_direct_off"),
         {&ChatL10n::noticeMemberDirectOffYou, &ChatL10n::noticeMemberDirectOff}},
        {QStringLiteral("handles_on"), {&ChatL10n::noticeHandlesOnYou, &ChatL10n::noticeHandlesOn}},
        {QStringLiteral("handles_off"),
         {&ChatL10n::noticeHandlesOffYou, &ChatL10n::noticeHandlesOff}},
        {QStringLiteral("calls_on"), {&ChatL10n::noticeCallsOnYou, &ChatL10n::noticeCallsOn}},
        {QStringLiteral("calls_off"), {&ChatL10n::noticeCallsOffYou, &ChatL10n::noticeCallsOff}},
        {QStringLiteral("admins_only_on"),
         {&ChatL10n::noticeAdminsOnlyOnYou, &ChatL10n::noticeAdminsOnlyOn}},
        {QStringLiteral("admins_only_off"),
         {&ChatL10n::noticeAdminsOnlyOffYou, &ChatL10n::noticeAdminsOnlyOff}},
        {QStringLiteral("reactions_on"),
         {&ChatL10n::noticeReactionsOnYou, &ChatL10n::noticeReactionsOn}},
        {QStringLiteral("reactions_off"),
         {&ChatL10n::noticeReactionsOffYou, &ChatL10n::noticeReactionsOff}},
        {QStringLiteral("members_hidden"),
         {&ChatL10n::noticeMembersHiddenYou, &ChatL10n::noticeMembersHidden}},
        {QStringLiteral("members_shown"),
         {&ChatL10n::noticeMembersShownYou, &ChatL10n::noticeMembersShown}},
    };
    return map;
}

// None when the argument is absent or is not a decimal number that fits 64 bits: "90" gives 90,
// "1m" gives none. The sign is not checked here.
std::optional<int64_t> secondsArg(const QMap<QString, QString>& args) {
    const auto it = args.constFind(QStringLiteral("seconds"));
    if (it == args.constEnd())
        return std::nullopt;
    bool ok = false;
    const qlonglong v = it->toLongLong(&ok, 10);
    if (!ok)
        return std::nullopt;
    return v;
}

QString twoDigits(int64_t v) {
    // Pads to width two with zeros: 5 becomes "05", 42 stays "42".
    return QStringLiteral("%1").arg(v, 2, 10, QLatin1Char('0'));
}

} // namespace

const CallsL10n& callsFor(const ChatL10n& chat) {
    // Looked up once per language; the catalogues are immutable tables.
    static QHash<QString, std::shared_ptr<CallsL10n>> cache;
    auto it = cache.find(chat.localeName());
    if (it == cache.end())
        it = cache.insert(chat.localeName(),
                          std::shared_ptr<CallsL10n>(lookupCallsL10n(Locale(chat.localeName()))));
    return **it;
}

QString disappearText(const ChatL10n& chat, std::optional<std::chrono::seconds> timer) {
    // No timer and a timer of zero read the same.
    if (!timer || timer->count() == 0)
        return chat.off();
    // The step to days comes after 48 hours: 172,800 s reads "48 hours", 176,400 s "2 days".
    const int64_t hours = timer->count() / 3600;
    // Integer division drops the rest before the comparison, so 176,399 s still counts as 48
    // hours. A week, 604,800 s, is 168 hours and reads as 7 days.
    if (hours > 48)
        return chat.durationDays(int(timer->count() / 86400));
    return chat.durationHours(int(hours));
}

QString groupCallLength(const CallsL10n& calls, int64_t seconds) {
    if (seconds < 60)
        return calls.callLengthSeconds(int(seconds));
    if (seconds < 3600)
        return QString::number(seconds / 60) + QLatin1Char(':') + twoDigits(seconds % 60);
    // For 3,725 s: 3725 / 3600 is 1, 3725 / 60 % 60 is 62 % 60 = 2, and 3725 % 60 is 5, giving
    // "1:02:05". The leading part is not padded, so 125 s takes the branch above and reads "2:05".
    return QString::number(seconds / 3600) + QLatin1Char(':') + twoDigits(seconds / 60 % 60) +
           QLatin1Char(':') + twoDigits(seconds % 60);
}

// Each branch fetches the arguments it needs and gives up with none when a required one is
// missing, before any name is looked up. The account id in the argument is compared with the
// engine's own to choose between the "you" wording and the named one.
std::optional<QString> notice(const ChatL10n& chat, const ChatScreenEngine& engine,
                              const ChatMessage& m) {
    if (!m.notice)
        return std::nullopt;
    const QString& code = *m.notice;
    const auto& args = m.noticeArgs;
    const QString me = engine.accountId();
    const auto arg = [&args](const char* name) -> std::optional<QString> {
        const auto it = args.constFind(QString::fromLatin1(name));
        if (it == args.constEnd())
            return std::nullopt;
        return *it;
    };

    // Device notices name the account concerned under "account"; the other branches that name
    // someone use "by".
    if (code == u"device_added" || code == u"device_removed") {
        const auto account = arg("account");
        if (!account)
            return std::nullopt;
        const bool added = code == u"device_added";
        if (*account == me)
            return added ? chat.noticeDeviceAddedYours() : chat.noticeDeviceRemovedYours();
        const QString name = engine.displayNameOf(*account);
        return added ? chat.noticeDeviceAdded(name) : chat.noticeDeviceRemoved(name);
    }
    if (code == u"timer_on") {
        const auto by = arg("by");
        const auto secs = secondsArg(args);
        // Both arguments are required: without the length the sentence can't say what the timer
        // was set to.
        if (!by || !secs)
            return std::nullopt;
        const QString timer = disappearText(chat, std::chrono::seconds(*secs));
        return *by == me ? chat.noticeTimerOnYou(timer)
                         : chat.noticeTimerOn(engine.displayNameOf(*by), timer);
    }
    if (code == u"timer_off") {
        const auto by = arg("by");
        if (!by)
            return std::nullopt;
        return *by == me ? chat.noticeTimerOffYou()
                         : chat.noticeTimerOff(engine.displayNameOf(*by));
    }
    if (code == u"group_call") {
        const auto by = arg("by");
        if (!by)
            return std::nullopt;
        const CallsL10n& calls = callsFor(chat);
        // An absent "video" compares unequal to "1", so a notice without it reads as a voice call.
        const bool video = arg("video") == QStringLiteral("1");
        if (*by == me)
            return video ? calls.noticeGroupVideoYou() : calls.noticeGroupVoiceYou();
        // The in-thread name keeps a group's hidden usernames hidden.
        const QString name = engine.nameIn(m.conversationId, *by);
        return video ? calls.noticeGroupVideo(name) : calls.noticeGroupVoice(name);
    }
    // Needs no argument at all: with a readable length the sentence includes it, otherwise the
    // plain "ended" text is used.
    if (code == u"group_call_ended") {
        const CallsL10n& calls = callsFor(chat);
        if (const auto secs = secondsArg(args))
            return calls.noticeGroupCallEnded(groupCallLength(calls, *secs));
        return calls.endCallEnded();
    }
    if (code == u"group_calls_admins" || code == u"group_calls_everyone") {
        const auto by = arg("by");
        if (!by)
            return std::nullopt;
        const CallsL10n& calls = callsFor(chat);
        const bool admins = code == u"group_calls_admins";
        if (*by == me)
            return admins ? calls.noticeGroupCallsAdminsYou() : calls.noticeGroupCallsEveryoneYou();
        const QString name = engine.displayNameOf(*by);
        return admins ? calls.noticeGroupCallsAdmins(name) : calls.noticeGroupCallsEveryone(name);
    }
    // The table comes last, so a code with its own branch above never reaches it. A new setting
    // that carries only "by" needs just a table entry.
    const auto setting = settingNotices().constFind(code);
    if (setting == settingNotices().constEnd())
        return std::nullopt;
    const auto by = arg("by");
    if (!by)
        return std::nullopt;
    // Calls the chosen catalogue method through its stored pointer on this chat's catalogue, so
    // the result is in the current language.
    if (*by == me)
        return (chat.*(setting->own))();
    return (chat.*(setting->other))(engine.displayNameOf(*by));
}

QString messageText(const ChatL10n& chat, const ChatScreenEngine& engine, const ChatMessage& m) {
    // Deletion is tested first, so neither the text nor an attachment label of a deleted message
    // is shown, whatever else the message still holds.
    if (m.deleted)
        return chat.messageDeleted();
    // The fallback keeps a message readable when its notice code is unknown or lacks an argument.
    if (m.system)
        return notice(chat, engine, m).value_or(m.text);
    if (!m.attachment)
        return m.text;
    const Attachment& a = *m.attachment;
    // The kind wins over the image test, so a GIF that also counts as an image is labelled as a
    // GIF. An attachment without a kind reads as a photo when it is an image and by its file name
    // otherwise.
    if (a.kind) {
        switch (*a.kind) {
        case AttachmentKind::voice:
            return chat.labelVoice();
        case AttachmentKind::videoNote:
            return chat.labelVideoNote();
        case AttachmentKind::sticker:
            return chat.labelSticker();
        case AttachmentKind::gif:
            return chat.labelGif();
        }
    }
    if (a.isImage())
        return chat.photo();
    return a.name;
}
