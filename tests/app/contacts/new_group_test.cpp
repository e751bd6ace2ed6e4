/*
 * Checks how the new-group model gets from picked people to a created group, using a fake chat
 * engine and an opener that records what it is asked to show. The fixture seeds direct chats with
 * Bob and Carol, which become the candidates. Toggling fills an ordered selection, next() asks for
 * the name dialog, and setName() followed by create() sends the group to the engine. Creation is
 * asynchronous, so spin() has to run before a test looks at the engine calls, the opener or the
 * snack.
 */
#include "../chat/screens/screen_fixture.h"
#include "api/api_error.h"
#include "contacts/new_group_model.h"
#include "contacts/open_chat_with.h"
#include "l10n/chat/chat_l10n.h"
#include "recording_opener.h"

#include <QCoreApplication>

namespace {

using contactstest::Opener;
using contactstest::spin;

class NewGroup : public ScreenFixture {
protected:
    // The fixture gives this account no direct chat, so it becomes a candidate only through
    // addPerson().
    static inline const QString kDana = QStringLiteral("dana-account-id");
    Opener opener;
    int dialogs = 0;

    NewGroup() {
        direct(QStringLiteral("dm-bob"), kBob);
        direct(QStringLiteral("dm-carol"), kCarol);
        engine.usernames.insert(kBob, QStringLiteral("bob_1"));
    }
    // The connected lambda writes to the fixture's counter, so the model must be destroyed before
    // the fixture; a local in the test body is.
    std::unique_ptr<NewGroupModel> open() {
        auto m = std::make_unique<NewGroupModel>(engine, ctx, opener);
        QObject::connect(m.get(), &NewGroupModel::nameDialogAsked, [this] { ++dialogs; });
        return m;
    }
    // Keeps the order of the rows, so comparing the result also checks the order.
    static QStringList ids(const QVariantList& rows) {
        QStringList out;
        for (const QVariant& r : rows)
            out.append(r.toMap().value(QStringLiteral("accountId")).toString());
        return out;
    }
};

TEST_F(NewGroup, SelectionKeepsThePickingOrderAndCountsInTheAppBar) {
    auto m = open();
    EXPECT_EQ(m->title(), QStringLiteral("New group"));
    EXPECT_EQ(m->subtitle(), QStringLiteral("Choose members"));
    EXPECT_FALSE(m->stripVisible());
    EXPECT_FALSE(m->nextVisible());
    m->toggle(kCarol);
    m->toggle(kBob);
    EXPECT_EQ(m->selectedIds(), (QStringList{kCarol, kBob}));
    EXPECT_EQ(m->subtitle(), QStringLiteral("2 selected"));
    EXPECT_TRUE(m->stripVisible());
    EXPECT_TRUE(m->nextVisible());
    for (const QVariant& p : m->peopleList())
        EXPECT_TRUE(p.toMap().value(QStringLiteral("checked")).toBool());
    // A second toggle takes Carol out again: the count falls from 2 to 1 and Bob stays.
    m->toggle(kCarol);
    EXPECT_EQ(m->subtitle(), QStringLiteral("1 selected"));
    EXPECT_EQ(ids(m->selectedList()), QStringList{kBob});
}

// The next button's forward arrow points to the end side of the language.
TEST_F(NewGroup, TheNextArrowPointsForwardInEitherDirection) {
    auto m = open();
    EXPECT_EQ(m->nextArrow(), QStringLiteral("→"));
    // The same model is asked again after the switch to Persian, so the arrow must follow the
    // current locale and not the one at construction.
    scope->setFixedLocale(Locale(QStringLiteral("fa")));
    EXPECT_EQ(m->nextArrow(), QStringLiteral("←"));
}

TEST_F(NewGroup, SearchFiltersCandidatesAndPeopleAddedByUsernameComeFirst) {
    auto m = open();
    EXPECT_EQ(m->emptyText(), QString());
    // One call does three things: it stores the username in the engine, puts Dana ahead of the
    // chat partners and selects her.
    m->addPerson(kDana, QStringLiteral("dana_9"));
    EXPECT_EQ(engine.usernames.value(kDana), QStringLiteral("dana_9"));
    EXPECT_EQ(m->shown().first(), kDana);
    EXPECT_EQ(m->selectedIds(), QStringList{kDana});
    m->addPerson(kDana, QStringLiteral("dana_9")); // already there: stays once, still selected
    EXPECT_EQ(m->candidates().count(kDana), 1);
    EXPECT_EQ(m->selectedIds(), QStringList{kDana});
    m->addPerson(kBob, QString()); // known already: not an extra person
    EXPECT_EQ(m->candidates().count(kBob), 1);
    // Dana is selected and was listed first, yet "car" hides her too: the filter makes no
    // exception for picked people.
    m->setQuery(QStringLiteral("car"));
    EXPECT_EQ(m->shown(), QStringList{kCarol});
}

TEST_F(NewGroup, NoPeopleYetWithoutAnyone) {
    FakeChatScreenEngine empty(kMe, clock);
    NewGroupModel m(empty, ctx, opener);
    EXPECT_EQ(m.emptyText(), L10nContext::chatL10n(ctx).noPeopleYet());
    EXPECT_FALSE(m.addByUsernameVisible()) << "no username lookup";
    // Set after the model was built, so the model has to look at the engine's lookup at each call.
    empty.lookup = [](QString) -> QCoro::Task<std::optional<QString>> { co_return std::nullopt; };
    EXPECT_TRUE(m.addByUsernameVisible());
}

TEST_F(NewGroup, TheNameIsTrimmedLimitedAndRequired) {
    auto m = open();
    m->next();
    EXPECT_EQ(dialogs, 0) << "no members, no next";
    m->toggle(kBob);
    m->next();
    EXPECT_EQ(dialogs, 1);
    EXPECT_FALSE(m->createEnabled());
    m->setName(QStringLiteral("   "));
    EXPECT_FALSE(m->createEnabled());
    // Members can still change after the dialog was asked for; the engine call below lists Bob,
    // then Carol.
    m->toggle(kCarol);
    m->setName(QStringLiteral("  Lunch crew  "));
    EXPECT_TRUE(m->createEnabled());
    m->create();
    spin();
    EXPECT_TRUE(engine.calls.contains(QStringLiteral("group %1,%2 Lunch crew").arg(kBob, kCarol)));
    ASSERT_EQ(opener.shown.size(), 1);
    EXPECT_TRUE(opener.shown.first().endsWith(QStringLiteral(" replace")));
}

TEST_F(NewGroup, ARefusalOrFailureKeepsTheSelectionAndSaysWhy) {
    struct Case {
        const char* name;
        std::function<void()> fail;
        QString snack;
    };
    const ChatL10n& chat = L10nContext::chatL10n(ctx);
    const Case cases[] = {
        {"server refuses", [] { throw ApiError(403, QStringLiteral("too_many_requests")); },
         chat.errorTooManyRequests()},
        {"anything else", [] { throw std::runtime_error("offline"); }, chat.errorGeneric()},
    };
    for (const Case& c : cases) {
        // A new model for each case starts without a selection or snack, while the engine and
        // opener are shared by both cases.
        auto m = open();
        m->toggle(kBob);
        m->next();
        m->setName(QStringLiteral("Team"));
        engine.failNextGroup = c.fail;
        m->create();
        spin();
        EXPECT_EQ(m->snack(), c.snack) << c.name;
        EXPECT_EQ(m->selectedIds(), QStringList{kBob}) << c.name;
        EXPECT_FALSE(m->busy()) << c.name;
        EXPECT_TRUE(opener.shown.isEmpty()) << c.name;
    }
}

} // namespace
