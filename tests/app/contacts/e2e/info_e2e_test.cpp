// A group's life and a person's info through the info screens' view-models, each over the live
// adapter of a real engine (real MLS) against the local server.
#include "api/api_error.h"
#include "api/http_messaging_api.h"
#include "chat/chat_engine.h"
#include "chat/chat_screen_engine.h"
#include "chat/engine_keys.h"
#include "chat/report_dialog.h"
#include "contacts/chat_privacy_model.h"
#include "contacts/contact_info_model.h"
#include "contacts/group_info_model.h"
#include "contacts/mute_tile_model.h"
#include "contacts/new_group_model.h"
#include "contacts/open_chat_with.h"
#include "contacts/safety_number_model.h"
#include "crypto/mls_vault.h"
#include "crypto/verifier.h"
#include "kit/await.h"
#include "kit/chat_world.h"
#include "kit/recording_notice_service.h"
#include "l10n/chat/chat_l10n.h"
#include "l10n/locale_scope.h"
#include "notices/chat_notifier.h"
#include "notices/local_notices.h"
#include "notices/notice_service.h"
#include "platform/json.h"
#include "shell/snack_messenger.h"
#include "sounds/app_sounds.h"
#include "storage/local_store.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace {

using kit::ChatDevice;

// Stands in for the app's navigation: it keeps the ids of the conversations it is told to show,
// which is how a test learns the id of a new group.
struct Opened : ChatOpener {
    QStringList shown;
    void showConversation(const QString& id, bool) override { shown.append(id); }
};

// Counts the message signals it is asked for; plays nothing.
class CountingPlayer final : public DeviceSoundPlayer {
public:
    explicit CountingPlayer(int& count)
        : count_(count) {}
    void messageSignal() override { ++count_; }

private:
    // Refers to the test's own counter, which has to outlive the player because AppSounds takes
    // ownership of the player.
    int& count_;
};

class InfoE2e : public ::testing::Test {
protected:
    // Declared first so that it is destroyed last: the device pointers and the screens below refer
    // to objects obtained from it.
    std::unique_ptr<kit::ChatWorld> world;
    std::unique_ptr<LocaleScope> scope;
    BuildContext ctx;
    ChatDevice* alice = nullptr;
    ChatDevice* bob = nullptr;
    ChatDevice* carol = nullptr;
    std::unique_ptr<LiveChatScreenEngine> aliceScreen, bobScreen, carolScreen;

    void SetUp() override {
        world = std::make_unique<kit::ChatWorld>();
        // A skip in SetUp also skips the test body, so no test runs with the device pointers still
        // null.
        if (!world->ready())
            GTEST_SKIP() << world->skipReason().toStdString();
        scope = std::make_unique<LocaleScope>(appDelegates());
        // With no device locales and English fixed, the texts compared below do not depend on the
        // machine's language.
        scope->setDeviceLocales({});
        scope->setFixedLocale(Locale(QStringLiteral("en")));
        ctx = contextOf(*scope);
        alice = &world->device(world->account(QStringLiteral("alice_info")), QStringLiteral("A"));
        bob = &world->device(world->account(QStringLiteral("bob_info")), QStringLiteral("B"));
        carol = &world->device(world->account(QStringLiteral("carol_info")), QStringLiteral("C"));
        world->befriend(*alice, *bob);
        world->befriend(*alice, *carol);
        world->befriend(*bob, *carol);
        aliceScreen = std::make_unique<LiveChatScreenEngine>(alice->chat());
        bobScreen = std::make_unique<LiveChatScreenEngine>(bob->chat());
        carolScreen = std::make_unique<LiveChatScreenEngine>(carol->chat());
    }

    // Syncs every device until the condition holds: the server's fan-out is not instant. With
    // `refresh` each device also reads its conversations again, as the app's refresh does.
    void until(const std::function<bool()>& done, const char* what, bool refresh = false,
               std::initializer_list<ChatDevice*> more = {}) {
        QElapsedTimer t;
        t.start();
        while (!done()) {
            // The assertion returns from until() alone, which is why the helper returns void. The
            // caller goes on after a timeout, with the failure and the text in `what` recorded.
            ASSERT_LT(t.elapsed(), 20000) << "timed out waiting: " << what;
            world->sync({alice, bob, carol});
            // Devices outside the usual three, such as Dana's or Erin's, are synced only when the
            // caller passes them here.
            world->sync(more);
            if (refresh) {
                for (ChatDevice* d : {alice, bob, carol})
                    kit::await(d->chat().reconcileDevices());
                for (ChatDevice* d : more)
                    kit::await(d->chat().reconcileDevices());
            }
            // The view-models finish their work through the event loop, so it has to turn between
            // two looks at the condition.
            QCoreApplication::processEvents();
        }
    }
    // The bodies of the PATCH …/settings requests seen since the last clear.
    QList<nlohmann::ordered_json> settingsPatches() const {
        // The ordered JSON type keeps the keys as they were sent, so a test can compare dump()
        // with the exact text of the request.
        QList<nlohmann::ordered_json> out;
        for (const kit::RecordedRequest& r : world->proxy.requests()) {
            if (r.method == "PATCH" && r.target.endsWith("/settings"))
                out.append(nlohmann::ordered_json::parse(r.body.toStdString()));
        }
        return out;
    }
    static bool hasNotice(ChatEngine& e, const QString& id, const QString& code) {
        for (const ChatMessage& m : e.messages(id)) {
            // Both parts are needed: the message must be a system one and carry this very code.
            if (m.system && m.notice == code)
                return true;
        }
        return false;
    }
};

TEST_F(InfoE2e, AGroupsLife) {
    // Alice picks Carol, then Bob: the server keeps that order.
    Opened opened;
    // create() gives nothing back to the test. The group's id arrives through `opened` once the
    // group is made and shown.
    NewGroupModel newGroup(*aliceScreen, ctx, opened);
    newGroup.addPerson(carol->accountId, QStringLiteral("carol_info"));
    newGroup.addPerson(bob->accountId, QStringLiteral("bob_info"));
    newGroup.setName(QStringLiteral("Trip"));
    newGroup.create();
    until([&] { return !opened.shown.isEmpty(); }, "the group made");
    const QString g = opened.shown.first();
    // Read from the server through the API, not from Alice's engine, so the order checked is the
    // stored one. The creator stands ahead of the people she picked.
    const Conversation record = kit::await(alice->api->conversation(g));
    QStringList order;
    for (const Member& m : record.members)
        order.append(m.accountId);
    EXPECT_EQ(order, (QStringList{alice->accountId, carol->accountId, bob->accountId}));
    until([&] { return bob->chat().thread(g) && carol->chat().thread(g); }, "both have it");

    // Alice renames it; the others see the name after their next sync.
    SnackMessenger bar(world->systemTimers);
    GroupInfoModel aliceInfo(*aliceScreen, g, ctx, alice->clock, alice->clock, nullptr);
    // The privacy model reports through a messenger of its own, so both get the same bar: the
    // refused setting below speaks through the privacy model, the failed removal through the group
    // model.
    aliceInfo.setMessenger(&bar);
    aliceInfo.privacyModel()->setMessenger(&bar);
    // The spaces around the name are there to be trimmed: the others must see "Weekend trip"
    // without them.
    aliceInfo.rename(QStringLiteral("  Weekend trip "));
    GroupInfoModel bobInfo(*bobScreen, g, ctx, bob->clock, bob->clock, nullptr);
    GroupInfoModel carolInfo(*carolScreen, g, ctx, carol->clock, carol->clock, nullptr);
    until(
        [&] {
            return bobInfo.name() == QStringLiteral("Weekend trip") &&
                   carolInfo.name() == QStringLiteral("Weekend trip");
        },
        "the new name");

    // Group calls by admins on, then off: the wire form is the server's.
    world->proxy.clearRequests();
    ChatPrivacyModel& privacy = *aliceInfo.privacyModel();
    privacy.change(QStringLiteral("group-calls-admins"), true);
    // Waiting for each change before making the next keeps the two PATCH requests apart and in
    // order, which the checks on patches[0] and patches[1] rely on. The recorded requests were
    // cleared just before, so the rename is not among them.
    until([&] { return alice->chat().thread(g)->conversation.settings.groupCallsAdmins; },
          "group calls by admins");
    privacy.change(QStringLiteral("group-calls-admins"), false);
    until([&] { return !alice->chat().thread(g)->conversation.settings.groupCallsAdmins; },
          "group calls by everyone");
    const auto patches = settingsPatches();
    ASSERT_EQ(patches.size(), 2);
    EXPECT_EQ(patches[0].dump(), R"({"group_calls":"admins"})");
    EXPECT_EQ(patches[1].dump(), R"({"group_calls":"everyone"})");

    // Hidden members: Bob sees the note, the admins and himself, and still the count of three.
    privacy.change(QStringLiteral("hide-members"), true);
    until([&] { return bobInfo.hiddenShown(); }, "members hidden for bob");
    // Carol is the one left out, being neither an admin nor Bob himself, while the count text
    // still includes her.
    QStringList seen;
    for (const MemberRow& r : bobInfo.members())
        seen.append(r.accountId);
    EXPECT_EQ(seen, (QStringList{alice->accountId, bob->accountId}));
    EXPECT_EQ(bobInfo.countText(), QStringLiteral("3 members"));
    EXPECT_TRUE(hasNotice(alice->chat(), g, QStringLiteral("members_hidden")));
    until([&] { return hasNotice(bob->chat(), g, QStringLiteral("members_hidden")); },
          "bob's notice");

    // A refused settings change says why and leaves the switch as it was.
    world->proxy.answer(kit::RecordingProxy::methodAndTarget(
                            "PATCH", ("/v1/conversations/" + g + "/settings").toUtf8()),
                        kit::ProxyAnswer{403, R"({"error":"not_admin"})", {}});
    // Alice is an admin and the server would accept this change, so the refusal is scripted at the
    // proxy, for this method and this conversation's settings only.
    privacy.change(QStringLiteral("protected-chat"), true);
    until([&] { return bar.text() == QStringLiteral("Only an admin can do that."); },
          "the refusal said");
    EXPECT_FALSE(alice->chat().thread(g)->conversation.settings.protectedChat);
    // Until the rule is cleared, each later settings change in this group would get the same 403.
    world->proxy.clearRules();

    // Alice removes Carol: Carol's thread goes and her page empties.
    aliceInfo.remove(carol->accountId);
    // The refresh makes each device read its conversations again while waiting, beyond the plain
    // sync.
    until([&] { return !carol->chat().thread(g); }, "carol removed", true);
    // Carol's model outlives the conversation it was opened on. It must report that it no longer
    // exists and drop its rows rather than keep the last ones.
    EXPECT_FALSE(carolInfo.exists());
    EXPECT_EQ(carolInfo.rowCount(), 0);

    // A server failure on members says the generic text, and the screen stays.
    world->proxy.answer(kit::RecordingProxy::methodAndTarget(
                            "POST", ("/v1/conversations/" + g + "/members").toUtf8()),
                        kit::ProxyAnswer{500, R"({"error":"internal"})", {}});
    // Empties the bar, which still holds the earlier refusal, so that the text awaited next can
    // come only from this removal.
    bar.show(QString());
    aliceInfo.remove(bob->accountId);
    until([&] { return bar.text() == QStringLiteral("Something went wrong. Try again."); },
          "the failure said");
    // Bob is still a member after the failed removal, and the last step needs that, since he then
    // leaves by himself.
    EXPECT_TRUE(aliceInfo.exists());
    world->proxy.clearRules();

    // Bob leaves: his thread goes, and Alice's count reads one after her next refresh.
    int left = 0;
    QObject::connect(&bobInfo, &GroupInfoModel::left, [&left] { ++left; });
    // The signal connected above tells when leaving is done; the thread is checked only after it,
    // because the request takes time.
    bobInfo.confirmLeave();
    until([&] { return left == 1; }, "bob left");
    EXPECT_FALSE(bob->chat().thread(g));
    // Three members less Carol and Bob leave one, which also brings out the singular form of the
    // text.
    until([&] { return aliceInfo.countText() == QStringLiteral("1 member"); }, "alice alone", true);
}

TEST_F(InfoE2e, APersonBlockedUnblockedAndCallsOfAChatBegunAsARequest) {
    // Dana is no contact of Alice: her chat begins as a request to Alice.
    ChatDevice& dana =
        world->device(world->account(QStringLiteral("dana_info")), QStringLiteral("D"));
    // Dana is not one of the fixture's three devices, so each wait that depends on her side has to
    // name her.
    LiveChatScreenEngine danaScreen(dana.chat());
    const ChatThread opened = kit::await(danaScreen.openDirect(alice->accountId));
    const QString dm = opened.conversation.id;
    EXPECT_FALSE(opened.conversation.settings.calls) << "a request starts with calls off";
    kit::await(danaScreen.sendText(dm, QStringLiteral("hi"), std::nullopt));
    until([&] { return alice->chat().thread(dm).has_value(); }, "alice gets the request");
    kit::await(aliceScreen->acceptRequest(dm));
    // Accepting is Alice's act, but the chat must stop being a request on both devices before the
    // privacy rows are compared.
    until([&] { return !dana.chat().isRequest(dm) && !alice->chat().isRequest(dm); }, "accepted",
          true, {&dana});

    ChatPrivacyModel alicePrivacy(*aliceScreen, dm, ctx);
    ChatPrivacyModel danaPrivacy(danaScreen, dm, ctx);
    // The two sides of one chat get different rows: Alice, who accepted the request, has the
    // switch for calls, while Dana has a row in its place. Comparing keys keeps the check free of
    // the shown wording.
    const auto keys = [](const ChatPrivacyModel& m) {
        QStringList out;
        for (const ChatPrivacyModel::Row& r : m.rows())
            out.append(r.key);
        return out;
    };
    EXPECT_TRUE(keys(alicePrivacy).contains(QStringLiteral("allow-calls")));
    EXPECT_TRUE(keys(danaPrivacy).contains(QStringLiteral("calls-off-row")));
    SettingsChange calls;
    calls.calls = true;
    // The call goes straight to the API, past the view-model that offers Dana no such switch, so
    // the refusal tested is the server's. If no ApiError is thrown, ADD_FAILURE marks the test as
    // failed; the catch then checks both the status and the code.
    try {
        kit::await(dana.api->updateSettings(dm, calls));
        ADD_FAILURE() << "the asker may not allow calls";
    } catch (const ApiError& e) {
        EXPECT_EQ(e.status(), 403);
        EXPECT_EQ(e.error(), QStringLiteral("not_allowed"));
    }
    // The same setting is now changed by Alice, who may do so. The notice must reach both chats,
    // and Dana's device is synced only in the second wait.
    alicePrivacy.change(QStringLiteral("allow-calls"), true);
    until([&] { return hasNotice(alice->chat(), dm, QStringLiteral("calls_on")); }, "calls on");
    until([&] { return hasNotice(dana.chat(), dm, QStringLiteral("calls_on")); }, "dana's notice",
          false, {&dana});

    // Alice blocks Dana, then unblocks her.
    ContactInfoModel info(*aliceScreen, dm, ctx, alice->clock, alice->clock);
    info.confirmBlock();
    until([&] { return alice->chat().isBlocked(dana.accountId); }, "blocked");
    // The block is checked in two places, in Alice's engine and in the server's own list, so a
    // change made only locally would not pass.
    EXPECT_TRUE(kit::await(alice->api->blocked()).contains(dana.accountId));
    // "Unblock " with its space is eight characters; what follows is left out of the comparison.
    EXPECT_EQ(info.blockText().left(8), QStringLiteral("Unblock "));
    // On a blocked person the tap unblocks at once, with no confirming call like the one that
    // blocking took.
    info.tapBlock();
    until([&] { return !alice->chat().isBlocked(dana.accountId); }, "unblocked");
    EXPECT_FALSE(kit::await(alice->api->blocked()).contains(dana.accountId));

    // Alice reports Dana: the dialog's reason goes out with no messages counted.
    world->proxy.clearRequests();
    // Filled by the signal, as the model makes the dialog itself and hands it over for display.
    // The pointer stays null until then, which is what the wait below looks at.
    ReportDialogModel* dialog = nullptr;
    QObject::connect(&info, &ContactInfoModel::reportPresented,
                     [&dialog](ReportDialogModel* d) { dialog = d; });
    info.tapReport();
    until([&] { return dialog != nullptr; }, "the report dialog");
    EXPECT_TRUE(dialog->block()) << "blocking is preset on";
    dialog->chooseCode(QStringLiteral("scam"));
    dialog->report();
    // Serves first as the condition to wait on and then as the source of the body. It is empty
    // until a POST to exactly this target has been recorded, so the value is read only after the
    // wait.
    const auto reportBody = [&]() -> std::optional<nlohmann::ordered_json> {
        for (const kit::RecordedRequest& r : world->proxy.requests())
            if (r.method == "POST" && r.target == "/v1/reports")
                return nlohmann::ordered_json::parse(r.body.toStdString());
        return std::nullopt;
    };
    until([&] { return reportBody().has_value(); }, "the report sent");
    const nlohmann::ordered_json report = *reportBody();
    EXPECT_EQ(report["reported_account_id"].get<std::string>(), dana.accountId.toStdString());
    EXPECT_EQ(report["reason"].get<std::string>(), "scam");
    EXPECT_EQ(report["message_count"].get<int>(), 0);
    // The proxy shows what the client sent; the journal shows that the server took it, with status
    // 202. The defaults given to value() let entries without one of these keys pass by as no
    // match.
    bool journaled = false;
    for (const auto& j : world->server.journal())
        if (j.value("method", "") == "POST" && j.value("route", "") == "POST /v1/reports" &&
            j.value("status", 0) == 202)
            journaled = true;
    EXPECT_TRUE(journaled) << world->server.journal().dump();
}

// Alice's and Bob's screens over the verifier each of their chats keeps.
TEST_F(InfoE2e, SafetyNumbersAgreeAreVerifiedAndWarnOnceWhenTheyChange) {
    const ChatL10n& chat = L10nContext::chatL10n(ctx);
    // Each layer is built on the one before: the engine's keys, the verifier over them with the
    // device's store and vault, then the source the screens read. Alice and Bob each have a full
    // set of their own, so equal numbers mean that two separate computations agree.
    EngineKeys aliceKeys(alice->chat()), bobKeys(bob->chat());
    Verifier aliceVerifier(aliceKeys, alice->store, *alice->vault);
    Verifier bobVerifier(bobKeys, bob->store, *bob->vault);
    VerifierSafetySource aliceSafety(aliceVerifier), bobSafety(bobVerifier);
    // Leaving the loading state is all this waits for. The number may be shown or unavailable, so
    // each caller still checks which it got.
    const auto settled = [&](SafetyNumberModel& m, const char* what) {
        until([&] { return m.state() != SafetyNumberModel::State::loading; }, what);
    };

    const QString dm = kit::await(aliceScreen->openDirect(bob->accountId)).conversation.id;
    // Bob has not taken his welcome yet: no number to compare.
    {
        SafetyNumberModel early(*bobScreen, bobSafety, dm, std::nullopt, ctx);
        settled(early, "bob's early screen");
        EXPECT_EQ(early.state(), SafetyNumberModel::State::unavailable);
        EXPECT_EQ(early.unavailableText(), chat.safetyNumberUnavailable());
    }
    until(
        [&] {
            // Having the thread is not enough, since Bob can hold it before he has joined; its
            // state must be ready for a number to exist.
            const auto t = bob->chat().thread(dm);
            return t && t->state == ThreadState::ready;
        },
        "bob's welcome");

    SafetyNumberModel onAlice(*aliceScreen, aliceSafety, dm, std::nullopt, ctx);
    SafetyNumberModel onBob(*bobScreen, bobSafety, dm, std::nullopt, ctx);
    settled(onAlice, "alice's screen");
    settled(onBob, "bob's screen");
    // Fatal, because the groups compared below mean something only when a number is shown.
    ASSERT_EQ(onAlice.state(), SafetyNumberModel::State::shown);
    ASSERT_EQ(onAlice.groups().size(), 12);
    EXPECT_EQ(onAlice.groups().join(QString()).size(), 60);
    // Twelve groups of 60 characters in all, and the same on both sides: that equality is what two
    // people check when they compare their screens.
    EXPECT_EQ(onAlice.groups(), onBob.groups());
    EXPECT_EQ(onAlice.gridLabel(), chat.safetyNumberSemantics(onBob.groups().join(u' ')));
    EXPECT_FALSE(onAlice.warningShown());
    EXPECT_FALSE(onAlice.verified());

    // Marked verified, the mark is there when the screen opens again.
    onAlice.toggle();
    until([&] { return onAlice.verified(); }, "alice's mark");
    {
        // A new model over the same verifier: the mark it shows must come from what the verifier
        // kept, not from the model that was toggled.
        SafetyNumberModel again(*aliceScreen, aliceSafety, dm, std::nullopt, ctx);
        settled(again, "alice's second screen");
        EXPECT_TRUE(again.verified());
        EXPECT_EQ(again.verifiedText(),
                  chat.youVerified(alice->chat().displayNameOf(bob->accountId)));
        EXPECT_FALSE(again.warningShown());
    }

    // Bob adds a device: the next opening warns and takes the mark back, the one after is calm.
    world->device(bob->accountId, QStringLiteral("B2"));
    // Alice's engine has to learn of the new device before her screen opens, or there would be no
    // change to warn about.
    kit::await(alice->chat().reconcileDevices());
    {
        SafetyNumberModel changed(*aliceScreen, aliceSafety, dm, std::nullopt, ctx);
        settled(changed, "alice's screen after the change");
        EXPECT_TRUE(changed.warningShown());
        EXPECT_FALSE(changed.verified());
        // onBob was opened before the second device came, so its groups stand for the number that
        // both had agreed on.
        EXPECT_NE(changed.groups(), onBob.groups());
    }
    // The opening above used up the warning. The mark does not come back with the calm, so Alice
    // has to verify the new number again.
    SafetyNumberModel calm(*aliceScreen, aliceSafety, dm, std::nullopt, ctx);
    settled(calm, "alice's screen after the warning");
    EXPECT_FALSE(calm.warningShown());
    EXPECT_FALSE(calm.verified());
}

// Bob keeps his chat in its folder, so the mute is in its preferences across a restart.
TEST_F(InfoE2e, AChatMutedFromItsRowStaysQuietAcrossARestartUntilUnmuted) {
    ChatDevice& erin = world->device(world->account(QStringLiteral("erin_mute")),
                                     QStringLiteral("E"), kit::EngineKind::full);
    world->befriend(*alice, erin);
    const QString dm = world->direct(*alice, erin.accountId).id;
    until([&] { return erin.chat().thread(dm).has_value(); }, "erin has the chat", false, {&erin});

    {
        // The block ends the screen and the row before the restart below, since both work on the
        // engine that is about to be reopened.
        LiveChatScreenEngine screen(erin.chat());
        MuteTileModel row(screen, dm, ctx, erin.clock, erin.clock);
        int asked = 0;
        QObject::connect(&row, &MuteTileModel::chooseAsked, [&asked] { ++asked; });
        row.tap();
        EXPECT_EQ(asked, 1) << "an unmuted row asks for how long";
        // The first choice in the list is the eight hours; the tap alone only asked and muted
        // nothing.
        row.choose(0);
        until([&] { return row.muted(); }, "muted for 8 h");
    }
    // Microseconds become whole seconds, and 28,800 is 8 times 3,600. A clock at 1,000,000,000
    // microseconds, for instance, gives 1,000 + 28,800 = 29,800. The exact comparison holds
    // because Erin's clock does not move between the choice and this line.
    const int64_t end = erin.clock.now().micros / 1'000'000 + 28'800;
    EXPECT_EQ(erin.chat().prefsJson()["muted"][dm.toStdString()].get<int64_t>(), end);
    world->reopen(erin);
    // The same end time as before, so the restart neither drops the mute nor starts its eight
    // hours anew.
    EXPECT_EQ(erin.chat().prefsJson()["muted"][dm.toStdString()].get<int64_t>(), end);
    ASSERT_TRUE(erin.chat().isMuted(dm)) << "the mute survives the restart";

    // Erin's notices and sounds over the reopened engine.
    auto service = std::make_shared<kit::RecordingNoticeService>();
    // Installed only while LocalNotices is created and taken out again right after. The notices
    // keep using the service they found then, as the entries in `shows` prove at the end.
    installNoticeService(service);
    std::unique_ptr<LocalNotices> notices = kit::await(
        LocalNotices::create(std::nullopt, QStringLiteral("en"), {}, QStringLiteral("0")));
    installNoticeService({});
    ASSERT_NE(notices, nullptr);
    ChatNotifier notifier(&erin.chat(), notices.get());
    notifier.start();
    int played = 0;
    AppSounds sounds(nullptr, &erin.chat(), std::make_unique<CountingPlayer>(played));
    // Sends from Alice, waits until Erin's engine has the text, then flushes the notifier so that
    // its count is final when the checks run. Each call needs a text of its own: a repeated one
    // would match the older message and end the wait at once.
    const auto arrives = [&](const QString& text) {
        kit::await(alice->chat().sendText(dm, text));
        until(
            [&] {
                for (const ChatMessage& m : erin.chat().messages(dm))
                    if (m.text == text)
                        return true;
                return false;
            },
            "the text at erin", false, {&erin});
        kit::await(notifier.flush());
    };

    arrives(QStringLiteral("anyone there?"));
    EXPECT_EQ(notifier.shown(), 0);
    EXPECT_TRUE(service->shows.isEmpty());
    // The message itself did arrive, as arrives() waited for it; the mute holds back just the
    // notice and the signal.
    EXPECT_EQ(played, 0);

    // Unmuted from the row: the entry goes, and the next text raises a line and the signal.
    LiveChatScreenEngine screen(erin.chat());
    // A fresh row over the reopened engine, which must read the stored mute when it is made.
    MuteTileModel row(screen, dm, ctx, erin.clock, erin.clock);
    ASSERT_TRUE(row.muted());
    // On a muted row the tap unmutes directly, without asking for a length of time.
    row.tap();
    until([&] { return !row.muted(); }, "unmuted");
    // The entry is removed altogether, not left behind with an end in the past.
    EXPECT_FALSE(erin.chat().prefsJson()["muted"].contains(dm.toStdString()));
    arrives(QStringLiteral("hello again"));
    EXPECT_EQ(notifier.shown(), 1);
    ASSERT_FALSE(service->shows.isEmpty());
    // One signal in total, so the text that came during the mute was not made up for later.
    EXPECT_EQ(played, 1);
    // Awaited while the engine and the notices still exist, as the notifier was given pointers to
    // both.
    kit::await(notifier.stop());
}

} // namespace
