/*
 * Exercises starting a chat from the turning of typed text into a username or account id through
 * to the opened thread or the error text shown. The fixture gives the shared engine a lookup
 * backed by a small in-memory directory, and an Opener records what was opened. Two models are
 * driven on top of that: one lists known people and opens chats itself, the other is a sheet that
 * only reports an account id and username through a signal. Lookups and opens are coroutines, so
 * most tests call spin() after starting one and before reading the outcome.
 */
#include "../chat/screens/screen_fixture.h"
#include "api/api_error.h"
#include "chat/chat_errors.h"
#include "contacts/new_chat_model.h"
#include "contacts/open_chat.h"
#include "contacts/open_chat_with.h"
#include "kit/await.h"
#include "l10n/chat/chat_l10n.h"
#include "recording_opener.h"

#include <QCoreApplication>

namespace {

using contactstest::Opener;
using contactstest::spin;

TEST(OpenErrorText, EveryCodeOfTheTable) {
    const auto chat = lookupChatL10n(Locale(QStringLiteral("en")));
    const QString generic = chat->errorGeneric();
    struct Case {
        const char* code;
        QString text;
    };
    const Case cases[] = {
        {"recipient_restricted", chat->errorRecipientRestricted()},
        {"blocked", chat->errorBlocked()},
        {"too_many_requests", chat->errorTooManyRequests()},
        {"account_too_new", chat->errorAccountTooNew()},
        {"request_pending", chat->errorRequestPending()},
        {"group_private", chat->errorGroupPrivate()},
        {"admins_only", chat->errorAdminsOnly()},
        {"not_found", chat->errorNoAccount()},
        {"bad_request", chat->errorNoAccount()},
        {"network", chat->errorOffline()},
        {"business_lapsed", generic},
        {"retry_later", generic},
        {"anything", generic},
    };
    for (const Case& c : cases)
        EXPECT_EQ(openErrorText(*chat, QString::fromLatin1(c.code)), c.text) << c.code;
    // Checked only as non-empty and different from the generic text, so their wording can change
    // without breaking this test.
    for (const char* code : {"business_first_contact", "business_minor"}) {
        const QString t = openErrorText(*chat, QString::fromLatin1(code));
        EXPECT_FALSE(t.isEmpty()) << code;
        EXPECT_NE(t, generic) << code << " has its business text";
    }
    // The table compares against the same localisation getters, so it would accept a reworded
    // string; this literal pins the English text itself.
    EXPECT_EQ(openErrorText(*chat, QStringLiteral("network")),
              QStringLiteral("You're offline. Try again when you're connected."));
}

// A username may carry one leading "@", must not start with a digit, and may have at most 20
// characters. An account id is hex in groups of 8-4-4-4-12 in either case; the last row fails
// because its final group has only 11 digits.
TEST(EntryShapes, UsernameAndAccountIdPatterns) {
    struct Case {
        const char* text;
        bool username, accountId;
    };
    const Case cases[] = {
        {"@Anna_1", true, false},
        {"  anna.b  ", true, false},
        {"1anna", false, false},
        {"an", false, false},
        {"abcdefghijklmnopqrst", true, false},   // 20
        {"abcdefghijklmnopqrstu", false, false}, // 21
        {"@@anna", false, false},
        {"anna\n", true, false}, // trimmed first
        {"3FA85F64-5717-4562-B3FC-2C963F66AFA6", false, true},
        {"3fa85f64-5717-4562-b3fc-2c963f66afa", false, false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(isUsernameShape(QString::fromLatin1(c.text)), c.username) << c.text;
        EXPECT_EQ(isAccountIdShape(QString::fromLatin1(c.text)), c.accountId) << c.text;
    }
    // The shape checks accept untidy input, so this step trims, drops the "@" and lowercases: "
    // @Anna_1 " becomes "anna_1".
    EXPECT_EQ(usernameOfEntry(QStringLiteral(" @Anna_1 ")), QStringLiteral("anna_1"));
}

class NewChat : public ScreenFixture {
protected:
    Opener opener;
    // Keys are matched exactly, so they must be lowercase without "@". Typing "@Alice_1" finds the
    // entry only because the name is normalised before the lookup is called.
    QHash<QString, QString> directory{{QStringLiteral("alice_1"), QStringLiteral("alice-id")}};
    // Read at the time of each lookup, so a test can flip it between cases without installing a
    // new hook.
    bool lookupFails = false;

    void SetUp() override {
        engine.lookup = [this](QString name) -> QCoro::Task<std::optional<QString>> {
            if (lookupFails)
                throw ApiError(0, QStringLiteral("network"));
            if (directory.contains(name))
                co_return directory.value(name);
            // An unknown name is an ordinary empty result, while a failed request throws; the
            // models show different texts for the two.
            co_return std::nullopt;
        };
    }
};

TEST_F(NewChat, KnownPeopleAreSortedByNameAndMatchNameOrHandle) {
    direct(QStringLiteral("c"), kCarol);
    group(QStringLiteral("g"));
    engine.phoneBook = {QStringLiteral("zed-id"), QStringLiteral("blocked-id")};
    engine.blocked.insert(QStringLiteral("blocked-id"));
    // The id starts with "z" but the shown name starts with "A", so its first place in the
    // expected list proves that names, not ids, decide the order.
    engine.names.insert(QStringLiteral("zed-id"), QStringLiteral("@Aaron"));
    engine.usernames.insert(kCarol, QStringLiteral("caro"));
    EXPECT_EQ(knownPeople(engine), (QStringList{"zed-id", kBob, kCarol}));
    EXPECT_TRUE(matches(engine, kCarol, QString()));
    EXPECT_TRUE(matches(engine, kCarol, QStringLiteral("@CAR")));
    EXPECT_TRUE(matches(engine, kCarol, QStringLiteral("caro")));
    EXPECT_FALSE(matches(engine, kCarol, QStringLiteral("bob")));
}

TEST_F(NewChat, LookUpTileOffersAValidUnknownUsernameOnly) {
    direct(QStringLiteral("c"), kCarol);
    engine.usernames.insert(kCarol, QStringLiteral("carol_x"));
    NewChatModel m(engine, ctx, opener);
    struct Case {
        const char* query;
        bool tile;
        const char* text;
    };
    // The tile needs both a valid shape and a name nobody in the list already has: "al" fails the
    // first condition, "carol_x" the second.
    const Case cases[] = {
        {"@Alice_1", true, "Look up @alice_1"},
        {"al", false, ""},
        {"carol_x", false, ""}, // a known person's exact username
        {"", false, ""},
    };
    for (const Case& c : cases) {
        m.setQuery(QString::fromLatin1(c.query));
        EXPECT_EQ(m.lookupVisible(), c.tile) << c.query;
        if (c.tile) {
            EXPECT_EQ(m.lookupText(), QString::fromLatin1(c.text));
        }
    }
    m.setQuery(QString());
    EXPECT_TRUE(m.tilesVisible());
    EXPECT_TRUE(m.findByUsernameVisible());
    EXPECT_FALSE(m.newGroupVisible()) << "no new-group screen in this build";
    EXPECT_FALSE(m.findGroupsVisible());
    EXPECT_FALSE(m.findContactsVisible());
    // The three flags switch on the optional tiles, which stay hidden by default as checked just
    // above.
    NewChatModel all(engine, ctx, opener, {true, true, true});
    EXPECT_TRUE(all.newGroupVisible());
    EXPECT_TRUE(all.findGroupsVisible());
    EXPECT_TRUE(all.findContactsVisible());
    all.setQuery(QStringLiteral("x"));
    EXPECT_FALSE(all.newGroupVisible()) << "tiles only for an empty query";
}

TEST_F(NewChat, EmptyTexts) {
    NewChatModel m(engine, ctx, opener);
    EXPECT_EQ(m.emptyText(), L10nContext::chatL10n(ctx).noPeopleYet());
    direct(QStringLiteral("c"), kCarol);
    m.setQuery(QStringLiteral("zzz"));
    EXPECT_EQ(m.emptyText(), QStringLiteral("No one in your list matches."));
    EXPECT_EQ(m.header(), QStringLiteral("PEOPLE YOU CHAT WITH"));
}

TEST_F(NewChat, LookUpOutcomes) {
    struct Case {
        const char* query;
        bool fail;
        const char* error;
        bool opened;
    };
    // The successful case must stay last: the recorder is cleared on each pass, and the checks
    // after the loop read what the final pass left behind.
    const Case cases[] = {
        {"nobody_here", false, "No one on Varnok has that username.", false},
        {"alice_1", true, "Couldn't look that up. Check your connection and try again.", false},
        {"@Alice_1", false, "", true},
    };
    for (const Case& c : cases) {
        lookupFails = c.fail;
        opener.shown.clear();
        NewChatModel m(engine, ctx, opener);
        m.setQuery(QString::fromLatin1(c.query));
        m.lookUp();
        spin();
        EXPECT_EQ(m.error(), QString::fromUtf8(c.error)) << c.query;
        EXPECT_FALSE(m.lookingUp()) << c.query;
        EXPECT_EQ(!opener.shown.isEmpty(), c.opened) << c.query;
    }
    EXPECT_EQ(engine.usernames.value(QStringLiteral("alice-id")), QStringLiteral("alice_1"))
        << "the name is remembered before the chat opens";
    // Compares the whole list, so opening the chat twice for one lookup would fail here as well.
    EXPECT_EQ(opener.shown, QStringList{"dm-alice-id replace"});
}

TEST_F(NewChat, OpeningFailuresBecomeTexts) {
    struct Case {
        const char* name;
        std::function<void()> raise;
        const char* snack;
    };
    // A null snack marks the case whose expected text comes from the localisation object instead
    // of a literal.
    const Case cases[] = {
        {"no key packages", [] { throw PeerUnreachable(); }, nullptr},
        {"refused", [] { throw ApiError(403, QStringLiteral("recipient_restricted")); },
         "You can only chat with this person once you are in each other’s contacts."},
        {"anything else", [] { throw StateError(QStringLiteral("odd")); },
         "Something went wrong. Try again."},
    };
    for (const Case& c : cases) {
        auto raise = c.raise;
        // The co_return is never reached, since every raise throws, but it makes the lambda a
        // coroutine. The exception is therefore held in the task and surfaces when that is
        // awaited, not at the call.
        engine.openDirectHook = [raise](QString) -> QCoro::Task<ChatThread> {
            raise();
            co_return ChatThread{};
        };
        NewChatModel m(engine, ctx, opener);
        m.openPerson(kBob);
        spin();
        const QString expected =
            c.snack ? QString::fromUtf8(c.snack) : L10nContext::chatL10n(ctx).peerUnavailable();
        EXPECT_EQ(m.snack(), expected) << c.name;
    }
    // The recorder is not cleared inside the loop, so this one check covers all three failures.
    EXPECT_TRUE(opener.shown.isEmpty());
}

TEST_F(NewChat, SheetModesValidationAndResults) {
    NewChatSheetModel sheet(&engine, ctx);
    EXPECT_TRUE(sheet.byUsername());
    EXPECT_EQ(sheet.startText(), QStringLiteral("Start chat"));
    sheet.setText(QStringLiteral("1abc"));
    EXPECT_FALSE(sheet.startEnabled());
    sheet.setText(QStringLiteral("@Alice_1"));
    EXPECT_TRUE(sheet.startEnabled());
    sheet.switchMode();
    EXPECT_FALSE(sheet.byUsername());
    EXPECT_TRUE(sheet.text().isEmpty()) << "switching empties the field";
    EXPECT_EQ(sheet.fieldHint(), QStringLiteral("xxxxxxxx-xxxx-xxxx-xxxx-xxxxxxxxxxxx"));
    QStringList results;
    QObject::connect(&sheet, &NewChatSheetModel::finished,
                     [&](const QString& a, const QString& h) { results.append(a + "|" + h); });
    // An account id needs no lookup, so the result is expected straight after start() with no
    // spin(). The id comes back lowercased and the username part after "|" is empty.
    sheet.setText(QStringLiteral("3FA85F64-5717-4562-B3FC-2C963F66AFA6"));
    sheet.start();
    EXPECT_EQ(results, QStringList{"3fa85f64-5717-4562-b3fc-2c963f66afa6|"});

    NewChatSheetModel byName(&engine, ctx);
    QObject::connect(&byName, &NewChatSheetModel::finished,
                     [&](const QString& a, const QString& h) { results.append(a + "|" + h); });
    byName.setText(QStringLiteral("nobody_here"));
    byName.start();
    spin();
    EXPECT_EQ(byName.error(), QStringLiteral("No one on Varnok has that username."));
    // Busy must drop after a failed lookup, because the same sheet is used again below for a
    // second attempt.
    EXPECT_FALSE(byName.busy());
    byName.setText(QStringLiteral("@Alice_1"));
    EXPECT_TRUE(byName.error().isEmpty()) << "typing clears the error";
    byName.start();
    spin();
    EXPECT_EQ(results.last(), QStringLiteral("alice-id|alice_1"));
}

// With an empty lookup function the sheet starts in account id mode and hides the mode switch,
// since a username could not be resolved.
TEST_F(NewChat, SheetWithoutLookupTakesAccountIdsOnly) {
    engine.lookup = {};
    NewChatSheetModel sheet(&engine, ctx, QStringLiteral("Add member"), QStringLiteral("Add"));
    EXPECT_FALSE(sheet.byUsername());
    EXPECT_FALSE(sheet.modeVisible());
    EXPECT_EQ(sheet.title(), QStringLiteral("Add member"));
    EXPECT_EQ(sheet.startText(), QStringLiteral("Add"));
}

TEST_F(NewChat, NothingIsTouchedAfterTheSheetClosed) {
    bool resolved = false;
    // The captures live in the lambda object, not in the coroutine frame, so the stored lambda
    // must outlive the pending lookup; do not reassign engine.lookup before it resumes.
    engine.lookup = [&](QString) -> QCoro::Task<std::optional<QString>> {
        co_await clock.sleep(std::chrono::seconds(1));
        resolved = true;
        co_return QStringLiteral("alice-id");
    };
    NewChatSheetModel sheet(&engine, ctx);
    int finished = 0;
    QObject::connect(&sheet, &NewChatSheetModel::finished, [&] { ++finished; });
    sheet.setText(QStringLiteral("alice_1"));
    sheet.start();
    // Checked before any spin(), so the busy state has to be set within start() itself, which also
    // blocks a second start.
    EXPECT_EQ(sheet.startText(), QStringLiteral("Looking up…"));
    EXPECT_FALSE(sheet.startEnabled());
    // Closing happens while the lookup is still asleep; advancing the clock by the same one second
    // then lets it finish against a closed sheet.
    sheet.close();
    clock.advance(std::chrono::seconds(1));
    spin();
    // Proves the lookup really ran to its end, so the zero count below is due to close() and not
    // to a result that never arrived.
    EXPECT_TRUE(resolved);
    EXPECT_EQ(finished, 0);
    EXPECT_TRUE(sheet.busy()) << "the closed sheet's state is left as it was";
}

} // namespace
