// The create and studio entries over the real client: which screens they open, by kind, and
// what they say on this desktop, with and without the harness flag.
#include "discover/discover_api.h"
#include "discover/entry_points/entry_points.h"
#include "discover/ui/reel_sheets.h"
#include "kit/await.h"
#include "kit/recording_proxy.h"
#include "kit/scoped_env.h"
#include "l10n/discover/discover_l10n.h"
#include "platform/harness.h"
#include "reels_support.h"

#include <QCoro/QCoroTask>
#include <gtest/gtest.h>

using kit::ProxyAnswer;
using kit::RecordingProxy;

namespace {

// The two raw strings join into one JSON object: an account that may post and already has a
// profile, so the checks before a new reel or the studio let it through.
const QByteArray kPosterWithProfile = R"({"can_post":true,"age_band":"adult",)"
                                      R"("profile":{"handle":"alice"}})";

// The client talks to `front`, which is built on the port of `back`. Tests script their answers on
// `back` and read what was asked from `front`, while `said` and `pages` collect what an entry does
// through the callbacks of context().
struct EntryWorld : ::testing::Test {
    RecordingProxy back;
    // Needs back.port(), so `back` has to stay declared above it: members are initialised in
    // declaration order.
    RecordingProxy front{back.port()};
    std::unique_ptr<DiscoverApi> api;
    ReelSheetHost sheets;
    QObject screen;
    QStringList said;
    QStringList pages;
    // What the profile form answers, and the record read after it.
    bool formSaves = false;
    QByteArray meAfterForm;

    // The catch-all goes in before the /me answer. Tests call me() again to change the record, so
    // they count on the latest matching answer winning.
    EntryWorld() {
        back.answer(RecordingProxy::any(), ProxyAnswer{200, "{}", {}});
        me(kPosterWithProfile);
        api = reels_support::client(front.url());
    }

    QList<QByteArray> targets() const {
        QList<QByteArray> out;
        for (const auto& r : front.requests())
            out << r.target;
        return out;
    }
    void me(const QByteArray& body, int status = 200) {
        back.answer(RecordingProxy::targetStartsWith("/discover/v1/me"),
                    ProxyAnswer{status, body, {}});
    }
    EntryContext context() {
        EntryContext c;
        c.screen = &screen;
        c.sheets = &sheets;
        c.say = [this](const QString& text) { said << text; };
        // Records the kind asked for and finishes without suspending. The answer is true only for
        // a profile form that was told to save; other screens answer false.
        c.open = [this](QString kind, DiscoverMe) -> QCoro::Task<bool> {
            pages << kind;
            // The record is swapped before the form returns, so a read of /me after a saved form
            // meets the new one.
            if (kind == QLatin1String("publicProfileForm") && formSaves && !meAfterForm.isEmpty())
                me(meAfterForm);
            co_return kind == QLatin1String("publicProfileForm") && formSaves;
        };
        return c;
    }
    // Runs openCreate and answers its sheet with `word` (empty: dismissed).
    void create(const QString& word) {
        // The task is kept rather than awaited at once: with a sheet up it cannot end until the
        // sheet is answered below.
        auto running = openCreate(context(), *api, reels_support::english());
        if (callsHere()) {
            kit::eventually([&] { return sheets.depth() == 1; });
            auto* sheet = qobject_cast<ChoiceSheetModel*>(sheets.model());
            // ASSERT_NE leaves only create(), not the test that called it, and it needs a function
            // returning void.
            ASSERT_NE(sheet, nullptr);
            if (word.isEmpty())
                sheet->dismiss();
            else
                sheet->choose(word);
        }
        kit::await(std::move(running));
    }
};

} // namespace

TEST_F(EntryWorld, WithoutTheHarnessFlagCreatingSaysPostFromYourPhoneAndOpensNothing) {
    kit::ScopedEnv harness{"VARNOK_TEST_HARNESS", kit::unset};
    create(QString());
    EXPECT_EQ(said, QStringList{reels_support::english().postFromPhone()});
    EXPECT_TRUE(pages.isEmpty());
    EXPECT_EQ(sheets.depth(), 0);
}

TEST_F(EntryWorld, WithTheHarnessFlagTheSheetsWordOpensItsScreen) {
    kit::ScopedEnv harness{"VARNOK_TEST_HARNESS", ""};
    struct Case {
        const char* word;
        QStringList pages;
    };
    // The constructor's /me answer holds for all four rows, so "upload" reaches newReel without a
    // profile form in between.
    const Case cases[] = {
        {"record", {"reelCamera"}},
        {"upload", {"newReel"}},
        {"live", {"goLive"}},
        {"", {}},
    };
    for (const Case& c : cases) {
        // Only `pages` is cleared between turns. `said` keeps growing, so the check after the loop
        // covers every row.
        pages.clear();
        create(QString::fromLatin1(c.word));
        EXPECT_EQ(pages, c.pages) << c.word;
    }
    EXPECT_TRUE(said.isEmpty());
}

TEST_F(EntryWorld, TheCreateSheetListsItsThreeRowsInOrder) {
    kit::ScopedEnv harness{"VARNOK_TEST_HARNESS", ""};
    auto running = openCreate(context(), *api, reels_support::english());
    ASSERT_TRUE(kit::eventually([&] { return sheets.depth() == 1; }));
    auto* sheet = qobject_cast<ChoiceSheetModel*>(sheets.model());
    ASSERT_NE(sheet, nullptr);
    QStringList keys, labels;
    for (const auto& row : sheet->rows()) {
        keys << row.key;
        labels << row.label;
    }
    const auto& t = reels_support::english();
    // Row keys carry a "create-" prefix, while choose() in create() takes the bare word, such as
    // "record".
    EXPECT_EQ(keys, (QStringList{"create-record", "create-upload", "create-live"}));
    EXPECT_EQ(labels, (QStringList{t.recordReel(), t.uploadVideo(), t.goLive()}));
    // The sheet must be answered before the await, since openCreate waits for it.
    sheet->dismiss();
    kit::await(std::move(running));
}

TEST_F(EntryWorld, ANewReelNeedsAnAccountThatMayPostAndAProfile) {
    struct Case {
        const char* name;
        QByteArray me;
        int status;
        bool formSaves;
        QStringList pages;
        bool saysUnder16;
        bool saysError;
    };
    const QByteArray noProfile = R"({"can_post":true})";
    // "form saved" takes the longest path: /me shows no profile, the form opens and swaps in the
    // poster's record, and then newReel opens, giving two pages. "form left" stops after the first
    // of them.
    const Case cases[] = {
        {"has a profile", kPosterWithProfile, 200, false, {"newReel"}, false, false},
        {"may not post", R"({"can_post":false})", 200, false, {}, true, false},
        {"form left", noProfile, 200, false, {"publicProfileForm"}, false, false},
        {"form saved", noProfile, 200, true, {"publicProfileForm", "newReel"}, false, false},
        {"read fails", R"({"error":"x"})", 500, false, {}, false, true},
    };
    for (const Case& c : cases) {
        pages.clear();
        said.clear();
        formSaves = c.formSaves;
        meAfterForm = kPosterWithProfile;
        me(c.me, c.status);
        kit::await(openNewReel(context(), *api, reels_support::english(), false));
        EXPECT_EQ(pages, c.pages) << c.name;
        EXPECT_EQ(said.contains(reels_support::english().under16()), c.saysUnder16) << c.name;
        // `||` binds before `?:`, so either flag expects exactly one message. For "read fails"
        // that is one message which is not the under-16 text.
        EXPECT_EQ(said.size(), c.saysUnder16 || c.saysError ? 1 : 0) << c.name;
    }
}

TEST_F(EntryWorld, TheStudioOpensForAProfileAndLetsFailuresThrough) {
    struct Case {
        const char* name;
        QByteArray me;
        bool formSaves;
        QByteArray meAfterForm;
        QStringList pages;
    };
    const QByteArray noProfile = R"({"can_post":true})";
    // "may not post" has a profile, so only can_post can keep the studio shut. "saved yet none"
    // saves the form but still reads a record without a profile: the studio stays closed and the
    // form is not shown a second time.
    const Case cases[] = {
        {"has a profile", kPosterWithProfile, false, {}, {"studio"}},
        {"may not post", R"({"can_post":false,"profile":{"handle":"k"}})", false, {}, {}},
        {"form left", noProfile, false, {}, {"publicProfileForm"}},
        {"form saved", noProfile, true, kPosterWithProfile, {"publicProfileForm", "studio"}},
        {"saved yet none", noProfile, true, noProfile, {"publicProfileForm"}},
    };
    for (const Case& c : cases) {
        pages.clear();
        formSaves = c.formSaves;
        meAfterForm = c.meAfterForm;
        me(c.me);
        kit::await(openStudio(context(), *api));
        EXPECT_EQ(pages, c.pages) << c.name;
    }
    // Given a record, it is not read again; a failed read reaches the caller and says nothing.
    pages.clear();
    // With /me failing, a needless read would throw, so the studio opening below shows that the
    // given record was used.
    me(R"({"error":"x"})", 500);
    DiscoverMe given;
    given.canPost = true;
    // The profile has to be set before its handle can be reached through `->`.
    given.profile = PublicProfile();
    given.profile->handle = QStringLiteral("alice");
    kit::await(openStudio(context(), *api, given));
    EXPECT_EQ(pages, QStringList{"studio"});
    said.clear();
    // The await is inside the macro because the failure surfaces there. openNewReel, by contrast,
    // turns a failed read into a message.
    EXPECT_ANY_THROW(kit::await(openStudio(context(), *api)));
    EXPECT_TRUE(said.isEmpty());
}

TEST_F(EntryWorld, AnEntryWhoseScreenWentWhileTheSheetShowedOpensNothing) {
    kit::ScopedEnv harness{"VARNOK_TEST_HARNESS", ""};
    auto owner = std::make_unique<QObject>();
    EntryContext c = context();
    // The fixture's own `screen` lives as long as the test, so a separate owner is needed that can
    // be destroyed midway.
    c.screen = owner.get();
    auto running = openCreate(c, *api, reels_support::english());
    ASSERT_TRUE(kit::eventually([&] { return sheets.depth() == 1; }));
    auto* sheet = qobject_cast<ChoiceSheetModel*>(sheets.model());
    ASSERT_NE(sheet, nullptr);
    // The owner has to go before the word is chosen; the other way round, "upload" would have a
    // live screen to open from.
    owner.reset();
    sheet->choose(QStringLiteral("upload"));
    kit::await(std::move(running));
    EXPECT_TRUE(pages.isEmpty());
    // Not even /me is asked: the entry ends before the profile check that "upload" leads to.
    EXPECT_TRUE(targets().isEmpty());
}
