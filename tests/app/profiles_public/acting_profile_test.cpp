// The binding of the acting profile to the settings: restored from the stored choice, restored
// again on settings changes until the user switches, every switch stored for the slot without a
// change notice, and a refused stored profile cleared by the client's first refused request.
#include "discover/ui/reel_sheets.h"
#include "l10n/discover/discover_l10n.h"
#include "platform/json.h"
#include "profiles_public/profile_switcher.h"
#include "profiles_public/public_profiles.h"
#include "profiles_world.h"
#include "settings/app_settings.h"

#include <QCoro/QCoroTask>
#include <QSignalSpy>

namespace {

struct ActingProfile : ProfilesWorld {
    AppSettings settings;
    std::function<void()> unbind;

    // The body runs before the members and the base are destroyed, so the binding is undone while
    // the settings and the client still exist.
    ~ActingProfile() override {
        if (unbind)
            unbind();
    }
    void store(const QString& slot, std::optional<QString> id) {
        // The slot is chosen first because the profile is stored under whichever slot is current
        // when the update runs.
        settings.setCurrentSlot(slot);
        kit::await(settings.update([id](AppSettings& s) { s.setReelsProfile(id); }));
    }
};

} // namespace

TEST_F(ActingProfile, TheStoredChoiceActsAtBindAndAgainOnEachSettingsChangeUntilAnExplicitSwitch) {
    store(QStringLiteral("0"), QStringLiteral("p2"));
    unbind = bindReelsProfile(*discover, settings);
    EXPECT_EQ(discover->profileId(), std::optional<QString>("p2"));

    store(QStringLiteral("0"), QStringLiteral("p3"));
    EXPECT_EQ(discover->profileId(), std::optional<QString>("p3"));

    discover->setProfile(QStringLiteral("p2"));
    // The switch reaches the settings asynchronously, so the test polls. Waiting also settles that
    // write before the next store, which would otherwise race with it.
    ASSERT_TRUE(until([&] { return settings.reelsProfile() == std::optional<QString>("p2"); }));
    // Once the user has chosen on this client, stored choices no longer move it.
    store(QStringLiteral("0"), QStringLiteral("p9"));
    EXPECT_EQ(discover->profileId(), std::optional<QString>("p2"));
}

TEST_F(ActingProfile, ASwitchIsStoredForTheCurrentSlotWithoutAChangeNotice) {
    struct Case {
        const char* slot;
        const char* where; // the file's object that holds the slot's values
    };
    // Slot 0 keeps its values at the top level of the file, and slot 1 keeps them under "accounts"
    // and then "1". Looking in the exact place shows that the switch went to the current slot.
    for (const Case c : {Case{"0", nullptr}, Case{"1", "1"}}) {
        AppSettings local;
        local.setCurrentSlot(QString::fromLatin1(c.slot));
        auto undo = bindReelsProfile(*discover, local);
        // The spy is attached after binding and before the switch, so it counts only notices
        // caused by the switch.
        QSignalSpy notices(&local, &AppSettings::changed);
        discover->setProfile(QStringLiteral("p2"));
        ASSERT_TRUE(until([&] { return local.reelsProfile() == std::optional<QString>("p2"); }));
        EXPECT_EQ(notices.count(), 0) << c.slot;
        const Json file = local.toJson();
        const Json& values = c.where ? file.at("accounts").at(c.where) : file;
        EXPECT_EQ(values.at("reels_profile"), Json("p2")) << c.slot;
        // The client outlives this round's settings, so the binding must end before they go out of
        // scope.
        undo();
    }
}

TEST_F(ActingProfile, TheMainProfileIsStoredAsNoneAndARefusedStoredProfileIsCleared) {
    on("GET", "/v1/me/profiles", 200,
       R"({"max":3,"profiles":[{"id":"main","handle":"alice"},{"id":"p2","handle":"alice.art"}]})");
    store(QStringLiteral("0"), QStringLiteral("p2"));
    unbind = bindReelsProfile(*discover, settings);
    // The list is loaded before the switch. Choosing "main", its first entry, then leaves the
    // client with no profile id, and the stored choice is emptied to match.
    kit::await(discover->myProfiles());
    discover->setProfile(QStringLiteral("main"));
    EXPECT_EQ(discover->profileId(), std::nullopt);
    ASSERT_TRUE(until([&] { return !settings.reelsProfile(); }));

    // A fresh client restores a stored profile the server no longer accepts.
    store(QStringLiteral("0"), QStringLiteral("gone"));
    // The fixture's client has already switched explicitly and no longer follows stored choices,
    // so restoring "gone" takes a new client on the same settings.
    auto fresh = std::make_unique<DiscoverApi>(
        front.url() + "/discover",
        []() -> QCoro::Task<std::optional<QString>> { co_return QStringLiteral("tok"); });
    auto undo = bindReelsProfile(*fresh, settings);
    EXPECT_EQ(fresh->profileId(), std::optional<QString>("gone"));
    // The newest rule is tried first: the refusal goes after the plain answer.
    on("GET", "/v1/me", 200, R"({"age_band":"adult"})");
    back.answer(
        [](const kit::RecordedRequest& r) {
            // The refusal applies only while the request names a profile. A request without the
            // header falls through to the plain 200 answer.
            return r.target == "/discover/v1/me" && r.header("X-Varnok-Profile").has_value();
        },
        kit::ProxyAnswer{403, R"({"error":"not_your_profile"})", {}});
    kit::await(fresh->me());
    EXPECT_EQ(fresh->profileId(), std::nullopt);
    // The client drops the id by the time the call ends, but the stored copy is cleared
    // asynchronously and has to be polled.
    ASSERT_TRUE(until([&] { return !settings.reelsProfile(); }));
    undo();
}

TEST_F(ActingProfile, UnbindingStopsBothDirections) {
    unbind = bindReelsProfile(*discover, settings);
    unbind();
    // Emptied so that the destructor does not undo the same binding a second time.
    unbind = nullptr;
    // The empty hook shows that switches no longer reach the settings; the store below checks the
    // other direction, where "p5" must not reach the client.
    EXPECT_FALSE(bool(discover->onProfileChanged));
    store(QStringLiteral("0"), QStringLiteral("p5"));
    EXPECT_EQ(discover->profileId(), std::nullopt);
}

// ---- the switcher, the add screen and the acting-as line

namespace {

struct Switcher : ProfilesWorld {
    ReelSheetHost sheets;
    QObject caller;
    const DiscoverL10n& t = englishDiscover();

    // Builds the server's answer with two fixed profiles. A null max leaves the key out, and
    // secondActs marks p2 as acting; list("3", false) ends in "verified":true}],"max":3}. The
    // empty display name of p2 is what makes its row fall back to the handle.
    static QByteArray list(const char* max, bool secondActs) {
        QByteArray b = R"({"profiles":[{"id":"p1","handle":"alice","display_name":"Alice"},)";
        b += QByteArray(R"({"id":"p2","handle":"alice.art","display_name":"","verified":true)") +
             (secondActs ? R"(,"acting":true})" : "}") + "]";
        if (max)
            b += QByteArray(",\"max\":") + max;
        return b + "}";
    }
    // Gives null when no sheet is open or the open one is of another kind, so callers that poll
    // test the pointer first.
    SwitcherSheet* sheet() { return qobject_cast<SwitcherSheet*>(sheets.model()); }
    // Opens the switcher and waits until its list has loaded.
    QCoro::Task<bool> open(const QByteArray& body) {
        on("GET", "/v1/me/profiles", 200, body);
        // The task is handed back still pending, and loaded() does the waiting for the list. It
        // must be kept and awaited after the sheet closes: it gives true when a switch took place
        // and false after a dismissal.
        return showProfileSwitcher(&caller, env(), sheets);
    }
    bool loaded() {
        return until([&] { return sheet() && sheet()->state() == QLatin1String("list"); });
    }
};

} // namespace

TEST_F(Switcher, RowsMarkTheActingProfileOrElseTheFirstAndTheAddRowNeedsRoom) {
    struct Case {
        const char* max;
        bool secondActs;
        int inUse;
        bool add;
    };
    // Without a max the add row is shown; with two profiles, a max of 2 hides it and 3 leaves
    // room. Where no profile is marked as acting, row 0 counts as in use.
    for (const Case c :
         {Case{nullptr, true, 1, true}, Case{"2", false, 0, false}, Case{"3", false, 0, true}}) {
        auto switching = open(list(c.max, c.secondActs));
        ASSERT_TRUE(loaded());
        const QVariantList rows = sheet()->rows();
        ASSERT_EQ(rows.size(), 2);
        EXPECT_EQ(rows[c.inUse].toMap()["inUse"], true) << c.max;
        // With exactly two rows, 1 - inUse is the index of the other one.
        EXPECT_EQ(rows[1 - c.inUse].toMap()["inUse"], false) << c.max;
        EXPECT_EQ(rows[1].toMap()["key"], QStringLiteral("profile-p2"));
        // No display name: the title is the handle.
        EXPECT_EQ(rows[1].toMap()["title"], QStringLiteral("@alice.art"));
        EXPECT_EQ(rows[1].toMap()["verified"], true);
        EXPECT_EQ(sheet()->showAdd(), c.add) << c.max;
        sheet()->dismiss();
        EXPECT_FALSE(kit::await(std::move(switching)));
    }
    on("GET", "/v1/me/profiles", 500, R"({"error":"unexpected"})");
    auto failing = showProfileSwitcher(&caller, env(), sheets);
    ASSERT_TRUE(until([&] { return sheet() && sheet()->state() == QLatin1String("failed"); }));
    EXPECT_EQ(sheet()->failedText(), t.loadFailed());
    // A failed load keeps the sheet open, so the task ends only once the sheet is dismissed.
    sheet()->dismiss();
    EXPECT_FALSE(kit::await(std::move(failing)));
}

TEST_F(Switcher, TappingAProfileSwitchesAndTheInUseRowChangesNothing) {
    // The three blocks share one client and depend on their order: p2 stays p2, then p1 clears the
    // id, then p2 is chosen again from that state.
    discover->setProfile(QStringLiteral("p2"));
    {
        auto switching = open(list(nullptr, true));
        ASSERT_TRUE(loaded());
        sheet()->choose(QStringLiteral("p2"));
        EXPECT_FALSE(kit::await(std::move(switching)));
        EXPECT_EQ(discover->profileId(), std::optional<QString>("p2"));
        // Choosing the row in use closes the sheet with false and says nothing, so callers see no
        // switch.
        EXPECT_TRUE(said.isEmpty());
    }
    {
        // The first row is the main profile: acting as it names no profile at all.
        auto switching = open(list(nullptr, true));
        ASSERT_TRUE(loaded());
        sheet()->choose(QStringLiteral("p1"));
        EXPECT_TRUE(kit::await(std::move(switching)));
        EXPECT_EQ(discover->profileId(), std::nullopt);
        EXPECT_EQ(said.last(), QStringLiteral("You are now @alice"));
    }
    {
        auto switching = open(list(nullptr, false));
        ASSERT_TRUE(loaded());
        sheet()->choose(QStringLiteral("p2"));
        EXPECT_TRUE(kit::await(std::move(switching)));
        EXPECT_EQ(discover->profileId(), std::optional<QString>("p2"));
        EXPECT_EQ(said.last(), QStringLiteral("You are now @alice.art"));
    }
}

TEST_F(Switcher, AddingAProfileActsAsItUnlessTheCallerWent) {
    for (const bool callerStays : {true, false}) {
        auto gone = std::make_unique<QObject>();
        on("GET", "/v1/me/profiles", 200, list("3", false));
        // The answer carries only an id, so the handle in the later message has to come from the
        // form.
        on("POST", "/v1/me/profiles", 200, R"({"id":"p3"})");
        auto switching = showProfileSwitcher(gone.get(), env(), sheets);
        ASSERT_TRUE(loaded());
        sheet()->chooseAdd();
        ASSERT_TRUE(until([&] { return navigator.topKind() == QLatin1String("addProfile"); }));
        auto* add = qobject_cast<AddProfileScreen*>(navigator.top());
        ASSERT_NE(add, nullptr);
        // Spaces and capitals are there on purpose: the request below must carry "alice.b".
        add->setHandleText(QStringLiteral(" Alice.B "));
        add->setNameText(QStringLiteral("Art"));
        // The caller goes while the form is open. Creation can still be awaited to its end, but
        // the switcher then reports false.
        if (!callerStays)
            gone.reset();
        kit::await(add->create());
        EXPECT_EQ(kit::await(std::move(switching)), callerStays);
        EXPECT_EQ(bodies("POST", "/v1/me/profiles").last(),
                  QByteArray(R"({"handle":"alice.b","display_name":"Art"})"));
        if (callerStays) {
            EXPECT_EQ(discover->profileId(), std::optional<QString>("p3"));
            EXPECT_EQ(said.last(), QStringLiteral("You are now @alice.b"));
        }
        // Clears the acting profile so that the next round does not start as p3.
        discover->setProfile(std::nullopt);
    }
}

TEST_F(Switcher, TheAddFormChecksHandleAndNameBeforeCreating) {
    AddProfileScreen s(env());
    struct Case {
        const char* handle;
        const char* name;
        bool bad;
        bool valid;
    };
    // An empty handle is not marked bad, yet blocks creation. Two letters, a hyphen or an at sign
    // are marked bad, while a dot and outer spaces are fine. A blank name blocks creation without
    // touching the handle's mark.
    const std::vector<Case> cases{
        {"", "Art", false, false},         {"ab", "Art", true, false},
        {"a-b", "Art", true, false},       {"a@bc", "Art", true, false},
        {" Alice.B ", "Art", false, true}, {"alice", "   ", false, false},
    };
    for (const Case& c : cases) {
        s.setHandleText(QString::fromLatin1(c.handle));
        s.setNameText(QString::fromLatin1(c.name));
        EXPECT_EQ(s.handleBad(), c.bad) << c.handle;
        EXPECT_EQ(s.canCreate(), c.valid) << c.handle << "/" << c.name;
    }
    // Overlong input is cut in the field itself: 35 characters become 30, and a name of 51 becomes
    // 50. Both cut lengths are valid, as canCreate() shows for 30 and 50.
    s.setHandleText(QString(35, u'a'));
    EXPECT_EQ(s.handleText().size(), 30);
    s.setNameText(QString(50, u'n'));
    EXPECT_TRUE(s.canCreate());
    s.setNameText(QString(51, u'n'));
    EXPECT_EQ(s.nameText().size(), 50);
}

TEST_F(Switcher, ARefusedCreationKeepsTheFormWithTheMappedText) {
    struct Case {
        int status;
        const char* code;
        QString text;
    };
    // Three rows share status 409 but expect different texts, so the text must follow the error
    // code and not the status alone.
    const std::vector<Case> cases{
        {409, "too_many_profiles", t.tooManyProfiles()},
        {409, "no_profile", t.firstProfileFirst()},
        {403, "age_restricted", t.profileAgeRestricted()},
        {409, "handle_taken", t.handleTaken()},
        {429, "rate_limited", t.retryLater()},
        {500, "unexpected", t.genericError()},
    };
    for (const Case& c : cases) {
        on("POST", "/v1/me/profiles", c.status, QByteArray(R"({"error":")") + c.code + R"("})");
        AddProfileScreen s(env());
        // Watches for a close request, since a refusal has to leave the form open with its input
        // and ready for another try.
        QSignalSpy closing(&s, &AddProfileScreen::closeRequested);
        s.setHandleText(QStringLiteral("alice.b"));
        s.setNameText(QStringLiteral("Art"));
        kit::await(s.create());
        EXPECT_EQ(s.errorText(), c.text) << c.code;
        EXPECT_TRUE(s.canCreate());
        EXPECT_EQ(s.handleText(), QStringLiteral("alice.b"));
        EXPECT_EQ(closing.count(), 0);
    }
}

TEST_F(Switcher, TheActingAsLineShowsOnceTheHandleIsKnown) {
    ActingAsLine quiet(env(), false, false);
    EXPECT_FALSE(quiet.shown());
    // With both flags false the line asks the server nothing, and no handle is known yet, so it
    // stays hidden.
    EXPECT_EQ(asked("GET", "/v1/me"), 0);

    on("GET", "/v1/me", 500, R"({"error":"unexpected"})");
    ActingAsLine failing(env(), true, true);
    // Waits for the request to reach the server before checking that the line is hidden.
    ASSERT_TRUE(until([&] { return asked("GET", "/v1/me") == 1; }));
    EXPECT_FALSE(failing.shown());

    on("GET", "/v1/me", 200, R"({"profile":{"handle":"alice"}})");
    // The earlier failure is not remembered: a new line asks again and shows the handle once it
    // arrives.
    ActingAsLine live(env(), true, true);
    ASSERT_TRUE(until([&] { return live.shown(); }));
    EXPECT_EQ(live.text(), QStringLiteral("Live as @alice"));
    // No wait is needed here, because the handle fetched for the previous line is already known.
    // This line must therefore come after that one has been shown.
    ActingAsLine posting(env(), false, false);
    EXPECT_EQ(posting.text(), QStringLiteral("Posted as @alice"));
}
