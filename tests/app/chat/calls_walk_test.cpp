#include "calls/screens/group_call_screen_model.h"
#include "calls/screens/video_renderer.h"
#include "chat/chat_qml.h"
#include "kit/kit.h"
#include "kit/qml_harness.h"
#include "l10n/l10n_qml_register.h"
#include "services_fixture.h"
#include "theme/theme_types.h"

#include <QQuickItem>

// The call pages in real windows over running chats, driven by taps on their buttons; the
// renderers' frame counts show the peer's video reaching the page.
namespace {

using namespace services_e2e;

void registerPages() {
    registerThemeTypes();
    registerL10nQml();
    registerChatQml();
    registerCallsQml();
}

kit::QmlSource page(const char* name) {
    return kit::QmlSource::file(QStringLiteral("qrc:/varnok/calls/") + QLatin1String(name));
}

QVariantMap withModel(QObject* model) {
    return {{QStringLiteral("model"), QVariant::fromValue(model)}};
}

QString textOf(const kit::QmlHarness& ui, const char* key) {
    return ui.find(QString::fromLatin1(key))->property("text").toString();
}

CallsContext englishContext() {
    return {{}, []() -> const CallsL10n& { return englishCalls(); }, {}};
}

// The shown item of that key; a page may hold hidden copies of a control for its other views.
QQuickItem* shown(const kit::QmlHarness& ui, const QString& key) {
    for (QQuickItem* item : ui.findAll(key))
        if (item->objectName() == key && item->isVisible() && item->width() > 0)
            return item;
    return nullptr;
}

// Taps the control once it shows.
void tap(kit::QmlHarness& ui, const QString& key) {
    ui.waitUntil([&] { return shown(ui, key) != nullptr; }, std::chrono::seconds(30));
    ui.click(shown(ui, key));
}

// Frames shown by a renderer of the page; 0 without one.
int framesOf(const VideoRenderer* renderer) {
    return renderer ? renderer->frames() : 0;
}

class OneToOneWalk : public CallMediaE2E {
protected:
    void SetUp() override {
        VARNOK_SKIP_WITHOUT_DISPLAY();
        registerPages();
        CallMediaE2E::SetUp();
    }

    // One side as the app shows it: its calls tab, its scope (whose bar and rings open the page)
    // and its call page while one is up.
    struct Side {
        Started* chat = nullptr;
        CallManager* manager = nullptr;
        std::unique_ptr<CallsTabModel> tab;
        std::unique_ptr<CallsScope> scope;
        // The page's model outlives its window.
        std::unique_ptr<CallScreenModel> screen;
        std::unique_ptr<kit::QmlHarness> ui;
        int asked = 0;  // pages the scope asked for
        int closes = 0; // pages that asked to leave
    };
    Side sides[2];

    void prepare() {
        sides[0].chat = chatA;
        sides[0].manager = &alice();
        sides[1].chat = chatB;
        sides[1].manager = &bob();
        for (Side& s : sides) {
            s.tab = callsTabOf(*s.chat, englishContext());
            s.scope = callsScopeOf(*s.chat, englishContext(), [&s] { ++s.asked; });
        }
    }
    // Pushes the side's call page, as the navigator does when the scope asks.
    void openPage(Side& s) {
        s.screen = std::make_unique<CallScreenModel>(
            s.manager, callNamesOf(&s.chat->services->engine()), englishContext(),
            world->systemClock, world->systemTimers);
        QObject::connect(s.screen.get(), &CallScreenModel::closeRequested, [&s] { ++s.closes; });
        s.ui = std::make_unique<kit::QmlHarness>(page("CallScreen.qml"), withModel(s.screen.get()),
                                                 QSize(1280, 720));
    }
    void closePage(Side& s) {
        s.ui.reset();
        s.screen.reset();
    }
    static const VideoRenderer* renderer(const Side& s, const char* key) {
        return s.ui ? s.ui->root()->findChild<VideoRenderer*>(QString::fromLatin1(key)) : nullptr;
    }
    static const VideoRenderer* remoteRenderer(const Side& s) {
        return renderer(s, "call-remote-renderer");
    }
    // The page's renderer keeps showing frames: the peer's, or the own camera's in the preview.
    static bool framesKeepComing(const Side& s, const char* key = "call-remote-renderer") {
        const int before = framesOf(renderer(s, key));
        return eventually([&] { return framesOf(renderer(s, key)) >= before + 10; }, 30s);
    }
};

TEST_F(OneToOneWalk, AVideoCallTappedThroughBothPagesShowsEachPeersFramesAndEndsOnBoth) {
    startBoth();
    prepare();
    Side& al = sides[0];
    Side& bo = sides[1];

    // Alice calls from the new call sheet of her calls tab.
    kit::QmlHarness tab(page("CallsScreen.qml"), withModel(al.tab.get()), QSize(480, 800));
    tap(tab, "calls-new-call");
    tap(tab, "new-call-video-" + dm);
    ASSERT_TRUE(eventually([&] { return alice().call.has_value(); }, 30s));
    openPage(al);
    ASSERT_TRUE(eventually([&] { return textOf(*al.ui, "call-status") == "Calling…"; }, 30s))
        << textOf(*al.ui, "call-status").toStdString();

    ASSERT_TRUE(eventually([&] { return bo.asked == 1; }, 30s)) << "Bob's ring asked for a page";
    openPage(bo);
    tap(*bo.ui, "call-accept");
    for (Side* s : {&al, &bo}) {
        EXPECT_TRUE(
            eventually([&] { return textOf(*s->ui, "call-status").startsWith("00:0"); }, 60s))
            << textOf(*s->ui, "call-status").toStdString();
        EXPECT_TRUE(framesKeepComing(*s)) << "frames " << framesOf(remoteRenderer(*s));
        EXPECT_TRUE(framesKeepComing(*s, "call-preview-renderer")) << "the own camera";
    }
    EXPECT_EQ(bo.asked, 1) << "one page per ring";

    // Both minimise: with no call page up, each call lives on in its bar, and a tap on the bar
    // brings the page back.
    tap(*bo.ui, "call-minimize");
    ASSERT_TRUE(eventually([&] { return bo.closes == 1; }));
    closePage(bo);
    tap(*al.ui, "call-minimize");
    ASSERT_TRUE(eventually([&] { return al.closes == 1; }));
    closePage(al);
    const QString bobName = callNamesOf(&chatA->services->engine()).displayNameOf(b);
    std::unique_ptr<kit::QmlHarness> bars[2];
    for (int i = 0; i < 2; ++i) {
        bars[i] = std::make_unique<kit::QmlHarness>(
            page("OngoingCallBar.qml"),
            QVariantMap{{"scope", QVariant::fromValue<QObject*>(sides[i].scope.get())},
                        {"width", 480}},
            QSize(480, 44));
        tap(*bars[i], "call-bar");
        EXPECT_EQ(sides[i].asked, i == 0 ? 1 : 2);
    }
    EXPECT_TRUE(al.scope->barText().startsWith(bobName + " · 00:0"))
        << al.scope->barText().toStdString();
    for (Side* s : {&al, &bo}) {
        openPage(*s);
        EXPECT_TRUE(framesKeepComing(*s)) << "the page shows the peer again";
    }
    for (auto& bar : bars)
        bar->waitUntil([&] { return !bar->find("call-bar")->isVisible(); });

    tap(*al.ui, "call-end");
    for (Side* s : {&al, &bo}) {
        EXPECT_TRUE(eventually([&] { return textOf(*s->ui, "call-status") == "Call ended"; }))
            << textOf(*s->ui, "call-status").toStdString();
        EXPECT_TRUE(eventually([&] { return s->closes == 2; }, 30s)) << "closed after the delay";
        closePage(*s);
    }
    EXPECT_TRUE(eventually([] { return CallScreen::open() == 0; }));
    for (Side* s : {&al, &bo})
        EXPECT_TRUE(eventually([&] { return !s->scope->barShown(); }, 30s));
}

class GroupWalk : public GroupCallE2E {
protected:
    void SetUp() override {
        VARNOK_SKIP_WITHOUT_DISPLAY();
        registerPages();
        GroupCallE2E::SetUp();
    }

    struct Page {
        std::unique_ptr<GroupCallScreenModel> model;
        std::unique_ptr<kit::QmlHarness> ui;
        int closes = 0;
    };
    Page open(Started& s) {
        Page p;
        p.model = std::make_unique<GroupCallScreenModel>(
            &group(s), callNamesOf(&s.services->engine()), englishContext(), world->systemClock,
            world->systemTimers);
        p.ui = std::make_unique<kit::QmlHarness>(page("GroupCallScreen.qml"),
                                                 withModel(p.model.get()), QSize(1280, 720));
        return p;
    }
    // Frames shown by the page's tile of that member.
    int tileFrames(const Page& p, Started& member) {
        const QList<QQuickItem*> tiles = p.ui->findAll("tile-" + identity(member));
        if (tiles.isEmpty())
            return 0;
        return framesOf(tiles.first()->findChild<VideoRenderer*>());
    }
    bool tileFramesKeepComing(const Page& p, Started& member) {
        const int before = tileFrames(p, member);
        return framesUntil([&] { return tileFrames(p, member) >= before + 5; });
    }
};

TEST_F(GroupWalk, AMemberJoinsByTapSeesTheCallersTileFillWithFramesAndLeavesByTap) {
    startThree();
    const GroupCallSession placed = kit::await(group(*chatA).start(groupId, true), 30s);
    ASSERT_EQ(placed.state, GroupCallState::active);
    Page alice = open(*chatA);
    ASSERT_TRUE(eventually(
        [&] { return group(*chatB).call && group(*chatB).call->state == GroupCallState::ringing; },
        30s));

    Page bob = open(*chatB);
    tap(*bob.ui, "group-call-accept");
    ASSERT_TRUE(
        eventually([&] { return group(*chatB).call->state == GroupCallState::active; }, 30s));
    bob.ui->waitUntil([&] { return bob.ui->findAll("tile-" + identity(*chatA)).size() == 1; }, 30s);
    EXPECT_TRUE(tileFramesKeepComing(bob, *chatA))
        << "Bob's tile of Alice shows " << tileFrames(bob, *chatA);
    EXPECT_TRUE(tileFramesKeepComing(bob, *chatB))
        << "Bob's own tile shows his camera: " << tileFrames(bob, *chatB);
    alice.ui->waitUntil([&] { return alice.ui->findAll("tile-" + identity(*chatB)).size() == 1; },
                        30s);
    EXPECT_EQ(alice.ui->findAll("tile-").size(), 2) << "Alice's own tile and Bob's";
    EXPECT_TRUE(tileFramesKeepComing(alice, *chatB))
        << "Alice's tile of Bob shows " << tileFrames(alice, *chatB);

    // Bob turns his camera off by tap: Alice's tile of him shows no more frames.
    tap(*bob.ui, "group-call-camera");
    ASSERT_TRUE(eventually([&] { return !group(*chatB).call->camera; }, 30s));
    ASSERT_TRUE(framesUntil([&] {
        return group(*chatA).call->peers.size() == 1 && !group(*chatA).call->peers[0].camera;
    }));
    const int stopped = tileFrames(alice, *chatB);
    for (int i = 0; i < 10; ++i) {
        rooms->sendFrames();
        kit::spin();
    }
    EXPECT_EQ(tileFrames(alice, *chatB), stopped);

    QObject::connect(bob.model.get(), &GroupCallScreenModel::closeRequested,
                     [&bob] { ++bob.closes; });
    tap(*bob.ui, "group-call-leave");
    EXPECT_TRUE(eventually([&] { return bob.closes == 1; }, 30s)) << "Bob's page closed";
    alice.ui->waitUntil([&] { return alice.ui->findAll("tile-").size() == 1; }, 30s);
    EXPECT_EQ(textOf(*alice.ui, "group-call-waiting"), "Waiting for others to join…");
}

} // namespace
