/*
 * Checks the small texts and pictures that chats are shown with: avatar fill, letters and photo,
 * short times, system notices, message bodies, timer lengths and call lengths. Many tests are
 * tables run through one free function, with the row named in the failure message. The time tests
 * set the TZ variable first, because the times they build and the texts they expect both depend on
 * the local zone. The notice tests share a fixture whose messages carry the same stored text, so
 * seeing that text means the function fell back.
 */
#include "chat/avatar.h"
#include "chat/message_text.h"
#include "chat/short_time.h"
#include "fake_chat_screen_engine.h"
#include "kit/manual_clock.h"
#include "kit/scoped_env.h"
#include "l10n/calls/calls_l10n.h"
#include "l10n/chat/chat_l10n.h"
#include "profile/profile.h"

#include <QBuffer>
#include <QDateTime>
#include <QImage>
#include <gtest/gtest.h>

using std::chrono::seconds;

namespace {

const QString kOwnAccount = QStringLiteral("me-account");
const QString kBob = QStringLiteral("bob-account");

// Reads the wall time in the process's current zone, so a test must set TZ before calling it. The
// value is in microseconds, hence the factor 1000 on Qt's milliseconds.
Time local(int y, int mo, int d, int h, int mi) {
    const QDateTime t(QDate(y, mo, d), QTime(h, mi), Qt::LocalTime);
    return Time{t.toMSecsSinceEpoch() * 1000, false};
}

// --- avatars --------------------------------------------------------------------------------

TEST(AvatarFill, SumOfUnitsModuloSixPicksTheFill) {
    struct Case {
        const char* seed;
        QRgb fill;
    };
    // "a" and "g" lie six apart (97 and 103), so they must share a fill. The rows reach the
    // remainders 0, 1, 2 and 5.
    const Case cases[] = {
        {"", 0xFFD6F7EC},  // sum 0
        {"a", 0xFFE5E7FB}, // 97 % 6 == 1
        {"g", 0xFFE5E7FB}, // 103 % 6 == 1
        {"b", 0xFFFCE8D8}, // 98 % 6 == 2
        {"e", 0xFFFFF1C9}, // 101 % 6 == 5
    };
    for (const Case& c : cases)
        EXPECT_EQ(avatarFill(QString::fromUtf8(c.seed)).rgba(), c.fill) << c.seed;
}

TEST(Initials, SeedAndNameRules) {
    // A seed gives its first two characters in upper case, or a single one when it has no more.
    // With no characters at all the result is a question mark, so an avatar is not left blank.
    EXPECT_EQ(initials(QStringLiteral("3fa85f64-5717")), QStringLiteral("3F"));
    EXPECT_EQ(initials(QStringLiteral("x")), QStringLiteral("X"));
    EXPECT_EQ(initials(QString()), QStringLiteral("?"));
    struct Case {
        const char* name;
        const char* letters;
    };
    // Letters come from the first two words, so the third word "lind" adds nothing, and runs of
    // spaces make no empty words. The string literal is split after the escaped bytes because b
    // and c are hex digits and would be read as part of the escape.
    const Case cases[] = {
        {"  anna  maria lind ", "AM"},
        {"Émile", "É"},
        {"   ", "?"},
        {"", "?"},
        {"\xF0\x9D\x92\x9C"
         "bc def",
         "\xF0\x9D\x92\x9C"
         "D"},              // a letter outside the basic plane
        {"tab\there", "T"}, // only U+0020 splits
    };
    for (const Case& c : cases)
        EXPECT_EQ(nameInitials(QString::fromUtf8(c.name)), QString::fromUtf8(c.letters)) << c.name;
}

TEST(AvatarPhoto, OnlyAPhotoThatDecodesReplacesTheLetters) {
    QImage red(8, 8, QImage::Format_RGB32);
    red.fill(Qt::red);
    QByteArray jpeg;
    QBuffer out(&jpeg);
    out.open(QIODevice::WriteOnly);
    // The last two rows need bytes that really decode. If the picture cannot be encoded here, the
    // test stops instead of reporting their failure as one of avatarPhoto().
    ASSERT_TRUE(red.save(&out, "JPEG"));
    const Time at{0, true};
    struct Case {
        const char* what;
        std::optional<Profile> profile;
        bool photo;
    };
    const Case cases[] = {
        {"no profile", std::nullopt, false},
        {"no photo", Profile(at, QStringLiteral("Ann"), std::nullopt), false},
        {"empty bytes", Profile(at, QStringLiteral("Ann"), Bytes()), false},
        {"bytes that are no picture", Profile(at, QStringLiteral("Ann"), Bytes("not a jpeg")),
         false},
        {"a photo", Profile(at, QStringLiteral("Ann"), jpeg), true},
        {"a photo and an empty name", Profile(at, QString(), jpeg), true},
    };
    for (const Case& c : cases) {
        // The function takes a pointer, so a missing profile is passed as null and not as a
        // profile without a photo, which is a row of its own.
        const QString url = avatarPhoto(c.profile ? &*c.profile : nullptr);
        EXPECT_EQ(!url.isEmpty(), c.photo) << c.what;
        if (c.photo) {
            EXPECT_TRUE(url.startsWith(QStringLiteral("data:image/jpeg;base64,"))) << c.what;
        }
    }
}

// --- short times ----------------------------------------------------------------------------

TEST(ShortTime, TodayYesterdayAndOtherDates) {
    // Has to come before the first local() call, as both `now` and the times in the table are
    // built in this zone.
    kit::ScopedEnv tz("TZ", "Europe/Stockholm");
    const Time now = local(2026, 12, 15, 10, 0);
    const QString yesterday = QStringLiteral("Yesterday");
    struct Case {
        const char* name;
        Time time;
        bool giveYesterday;
        const char* text;
    };
    const Case cases[] = {
        {"same day, leading zeros", local(2026, 12, 15, 9, 5), true, "09:05"},
        {"yesterday 23:59 with text", local(2026, 12, 14, 23, 59), true, "Yesterday"},
        {"yesterday 23:59 without text", local(2026, 12, 14, 23, 59), false, "14 Dec"},
        {"two days ago", local(2026, 12, 13, 12, 0), true, "13 Dec"},
        {"earlier year never shows the year", local(2025, 1, 5, 8, 0), true, "5 Jan"},
        {"future on another date", local(2026, 12, 16, 8, 0), true, "16 Dec"},
        {"later today", local(2026, 12, 15, 23, 30), true, "23:30"},
    };
    for (const Case& c : cases) {
        // Without a word for yesterday the same moment falls through to the date form: 14 December
        // 23:59 gives "14 Dec".
        const auto y = c.giveYesterday ? std::optional<QString>(yesterday) : std::nullopt;
        EXPECT_EQ(shortTime(c.time, now, {}, y), QString::fromUtf8(c.text)) << c.name;
    }
}

TEST(ShortTime, YesterdayIsTheCalendarDayAcrossTheChangeToSummerTime) {
    kit::ScopedEnv tz("TZ", "Europe/Stockholm");
    // Clocks go forward on 29 March 2026; 24 hours before midnight of the 30th is 23:00 of the
    // 28th, which is not yesterday.
    const Time now = local(2026, 3, 30, 12, 0);
    const QString y = QStringLiteral("Yesterday");
    EXPECT_EQ(shortTime(local(2026, 3, 29, 0, 30), now, {}, y), y);
    // The 29th has only 23 hours, so 23:30 on the 28th lies less than 24 elapsed hours before the
    // 30th begins. Subtracting a fixed day length would call it yesterday; comparing calendar
    // dates gives "28 Mar".
    EXPECT_EQ(shortTime(local(2026, 3, 28, 23, 30), now, {}, y), QStringLiteral("28 Mar"));
}

TEST(ShortTime, MonthsListOfTwelveIsUsedOtherwiseEnglish) {
    kit::ScopedEnv tz("TZ", "UTC");
    const Time now = local(2026, 12, 15, 10, 0);
    const Time t = local(2026, 5, 3, 10, 0);
    QStringList twelve;
    for (int i = 1; i <= 12; ++i)
        twelve.append(QStringLiteral("m%1").arg(i));
    EXPECT_EQ(shortTime(t, now, twelve), QStringLiteral("3 m5"));
    // Eleven names would still cover month 5, yet the list is dropped as a whole and the English
    // name is used. A short list is not used in part.
    QStringList eleven = twelve.mid(0, 11);
    EXPECT_EQ(shortTime(t, now, eleven), QStringLiteral("3 May"));
    const auto sv = lookupChatL10n(Locale(QStringLiteral("sv")));
    EXPECT_EQ(monthNames(*sv).size(), 12);
    const auto en = lookupChatL10n(Locale(QStringLiteral("en")));
    EXPECT_EQ(monthNames(*en).first(), QStringLiteral("Jan"));
}

// --- message texts --------------------------------------------------------------------------

class MessageTexts : public testing::Test {
protected:
    // Declared before the engine, which is built with it: members are initialised in declaration
    // order.
    kit::ManualClock clock;
    FakeChatScreenEngine engine{kOwnAccount, clock};
    std::unique_ptr<ChatL10n> chat = lookupChatL10n(Locale(QStringLiteral("en")));

    void SetUp() override { engine.names.insert(kBob, QStringLiteral("Bob")); }

    // The conversation id "g" matters to the in-thread names, which are keyed by "g/" and the
    // account. The text is a marker that shows up in a result only when the notice could not be
    // worded from its code and arguments.
    ChatMessage notice(const QString& code, QMap<QString, QString> args) {
        ChatMessage m;
        m.id = QStringLiteral("notice-1");
        m.conversationId = QStringLiteral("g");
        m.system = true;
        m.sender = kOwnAccount;
        m.text = QStringLiteral("stored text");
        m.notice = code;
        m.noticeArgs = std::move(args);
        return m;
    }
};

// Every row is worded three times: with the own account as the one named, with Bob, and with no
// account at all, which must give the stored text.
TEST_F(MessageTexts, EveryNoticeCodeOwnOtherAndMissingArgument) {
    struct Case {
        const char* code;
        const char* argName; // the one that names the account
        QMap<QString, QString> extra;
        const char* own;
        const char* other;
    };
    using M = QMap<QString, QString>;
    // 86400 seconds read as 24 hours. The timer value and the video flag stay in the arguments for
    // all three wordings, so in the third one only the account is absent.
    const M timer{{QStringLiteral("seconds"), QStringLiteral("86400")}};
    const M video{{QStringLiteral("video"), QStringLiteral("1")}};
    const Case cases[] = {
        {"device_added",
         "account",
         {},
         "A new device was added for your account.",
         "A new device was added for Bob."},
        {"device_removed",
         "account",
         {},
         "A device was removed for your account.",
         "A device was removed for Bob."},
        {"timer_on", "by", timer, "You turned on disappearing messages (24 hours).",
         "Bob turned on disappearing messages (24 hours)."},
        {"timer_off",
         "by",
         {},
         "You turned off disappearing messages.",
         "Bob turned off disappearing messages."},
        {"group_call", "by", video, "You started a video call", "Bob started a video call"},
        {"group_call", "by", {}, "You started a voice call", "Bob started a voice call"},
        {"group_calls_admins",
         "by",
         {},
         "You made it so only admins start calls.",
         "Bob made it so only admins start calls."},
        {"group_calls_everyone",
         "by",
         {},
         "You let everyone start calls.",
         "Bob let everyone start calls."},
        {"protected_on",
         "by",
         {},
         "You turned on protection for this chat.",
         "Bob turned on protection for this chat."},
        {"protected_off",
         "by",
         {},
         "You turned off protection for this chat.",
         "Bob turned off protection for this chat."},
        {"member_direct_on",
         "by",
         {},
         "You let members message and call each other.",
         "Bob let members message and call each other."},
        {"member_direct_off",
         "by",
         {},
         "You turned off private chats and calls between members.",
         "Bob turned off private chats and calls between members."},
        {"handles_on",
         "by",
         {},
         "You made members' usernames visible.",
         "Bob made members' usernames visible."},
        {"handles_off", "by", {}, "You hid members' usernames.", "Bob hid members' usernames."},
        {"calls_on",
         "by",
         {},
         "You allowed calls in this chat.",
         "Bob allowed calls in this chat."},
        {"calls_off",
         "by",
         {},
         "You turned off calls in this chat.",
         "Bob turned off calls in this chat."},
        {"admins_only_on",
         "by",
         {},
         "You made it so only admins can send messages.",
         "Bob made it so only admins can send messages."},
        {"admins_only_off",
         "by",
         {},
         "You let all members send messages.",
         "Bob let all members send messages."},
        {"reactions_on",
         "by",
         {},
         "You let members react to messages.",
         "Bob let members react to messages."},
        {"reactions_off",
         "by",
         {},
         "You turned off reactions for members.",
         "Bob turned off reactions for members."},
        {"members_hidden", "by", {}, "You hid the member list.", "Bob hid the member list."},
        {"members_shown", "by", {}, "You showed the member list.", "Bob showed the member list."},
    };
    for (const Case& c : cases) {
        const QString code = QString::fromLatin1(c.code);
        M own = c.extra;
        own.insert(QString::fromLatin1(c.argName), kOwnAccount);
        M other = c.extra;
        other.insert(QString::fromLatin1(c.argName), kBob);
        EXPECT_EQ(messageText(*chat, engine, notice(code, own)), QString::fromUtf8(c.own))
            << c.code;
        EXPECT_EQ(messageText(*chat, engine, notice(code, other)), QString::fromUtf8(c.other))
            << c.code;
        EXPECT_EQ(messageText(*chat, engine, notice(code, c.extra)), QStringLiteral("stored text"))
            << c.code << " without its account";
    }
    // A code without a wording of its own keeps the stored text, so the reader still sees
    // something.
    EXPECT_EQ(messageText(*chat, engine, notice(QStringLiteral("moon_landing"), {})),
              QStringLiteral("stored text"));
}

// Unlike the timer notice, a missing or unreadable length does not bring back the stored text; the
// length is just left out of the sentence. 245 seconds are 4 * 60 + 5, hence 4:05.
TEST_F(MessageTexts, GroupCallEndedReadsTheLengthOrPlainEnded) {
    const auto ended = [&](const char* secs) {
        QMap<QString, QString> args;
        // A null pointer leaves the argument out, which is a different case from an argument that
        // is no number.
        if (secs)
            args.insert(QStringLiteral("seconds"), QString::fromLatin1(secs));
        return messageText(*chat, engine, notice(QStringLiteral("group_call_ended"), args));
    };
    EXPECT_EQ(ended("245"), QStringLiteral("Call ended · 4:05"));
    EXPECT_EQ(ended(nullptr), QStringLiteral("Call ended"));
    EXPECT_EQ(ended("four"), QStringLiteral("Call ended"));
}

TEST_F(MessageTexts, TimerNoticeWithoutReadableSecondsShowsTheStoredText) {
    // A fraction is as unreadable as a word: only whole seconds are taken. Without them the notice
    // is not worded, even though the account that acted is known.
    for (const char* secs : {"", "1.5", "soon"}) {
        QMap<QString, QString> args{{QStringLiteral("by"), kBob}};
        if (*secs)
            args.insert(QStringLiteral("seconds"), QString::fromLatin1(secs));
        EXPECT_EQ(messageText(*chat, engine, notice(QStringLiteral("timer_on"), args)),
                  QStringLiteral("stored text"))
            << secs;
    }
}

TEST_F(MessageTexts, GroupCallUsesTheInThreadNameOtherNoticesTheDisplayName) {
    // Bob has two names here, one for this thread and the display name from the set-up, and the
    // notice's code decides which of them is used.
    engine.inThreadNames.insert(QStringLiteral("g/") + kBob, QStringLiteral("Account bob-acco"));
    const QMap<QString, QString> by{{QStringLiteral("by"), kBob}};
    EXPECT_EQ(messageText(*chat, engine, notice(QStringLiteral("group_call"), by)),
              QStringLiteral("Account bob-acco started a voice call"));
    EXPECT_EQ(messageText(*chat, engine, notice(QStringLiteral("calls_on"), by)),
              QStringLiteral("Bob allowed calls in this chat."));
}

TEST_F(MessageTexts, BodiesByKind) {
    // With no kind given, the MIME type decides: image/webp is then a photo, while the same type
    // with the sticker kind is a sticker. A type with no label of its own, such as
    // application/pdf, is shown by its file name.
    const auto att = [](std::optional<AttachmentKind> kind, const char* mime, const char* name) {
        Attachment a;
        a.kind = kind;
        a.mime = QString::fromLatin1(mime);
        a.name = QString::fromLatin1(name);
        return a;
    };
    struct Case {
        const char* name;
        std::optional<Attachment> attachment;
        bool deleted;
        const char* text;
    };
    const Case cases[] = {
        {"plain text", std::nullopt, false, "hi there"},
        {"deleted attachment", att(AttachmentKind::voice, "audio/mp4", "v.m4a"), true,
         "This message was deleted"},
        {"voice", att(AttachmentKind::voice, "audio/mp4", "v.m4a"), false, "Voice message"},
        {"video note", att(AttachmentKind::videoNote, "video/mp4", "v.mp4"), false,
         "Video message"},
        {"sticker", att(AttachmentKind::sticker, "image/webp", "s.webp"), false, "Sticker"},
        {"gif", att(AttachmentKind::gif, "image/gif", "a.gif"), false, "GIF"},
        {"webp photo", att(std::nullopt, "image/webp", "p.webp"), false, "Photo"},
        {"pdf", att(std::nullopt, "application/pdf", "report.pdf"), false, "report.pdf"},
    };
    for (const Case& c : cases) {
        ChatMessage m;
        // The text is set in every row, so the rows with an attachment show that its label wins
        // over the text, and the deleted row shows that deletion wins over both.
        m.text = QStringLiteral("hi there");
        m.attachment = c.attachment;
        m.deleted = c.deleted;
        EXPECT_EQ(messageText(*chat, engine, m), QString::fromUtf8(c.text)) << c.name;
    }
}

TEST(DisappearText, HoursUpToFortyEightThenDays) {
    const auto chat = lookupChatL10n(Locale(QStringLiteral("en")));
    struct Case {
        std::optional<int64_t> secs;
        const char* text;
    };
    // Both units round down: 1800 s is 0 hours, and 176400 s, which is 49 hours, is 2 days. 172800
    // s is exactly 48 hours and still told in hours. Zero counts as off, just like no timer.
    const Case cases[] = {
        {std::nullopt, "Off"}, {0, "Off"},           {1800, "0 hours"},
        {86400, "24 hours"},   {169200, "47 hours"}, {172800, "48 hours"},
        {176400, "2 days"},    {604800, "7 days"},   {7776000, "90 days"},
    };
    for (const Case& c : cases) {
        const auto timer = c.secs ? std::optional(seconds(*c.secs)) : std::nullopt;
        EXPECT_EQ(disappearText(*chat, timer), QString::fromUtf8(c.text)) << c.secs.value_or(-1);
    }
}

TEST(GroupCallLength, SecondsThenMinutesThenHours) {
    const auto calls = lookupCallsL10n(Locale(QStringLiteral("en")));
    struct Case {
        int64_t secs;
        const char* text;
    };
    // 3729 s is 3600 + 2 * 60 + 9, so 1:02:09. Minutes are padded only when hours stand before
    // them: 245 s gives 4:05 and not 04:05. Below a minute the bare count is shown with its unit.
    const Case cases[] = {{0, "0 s"},    {59, "59 s"},      {60, "1:00"},
                          {245, "4:05"}, {3600, "1:00:00"}, {3729, "1:02:09"}};
    for (const Case& c : cases)
        EXPECT_EQ(groupCallLength(*calls, c.secs), QString::fromUtf8(c.text)) << c.secs;
}

} // namespace
