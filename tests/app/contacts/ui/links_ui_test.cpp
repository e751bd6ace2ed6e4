// The search, open-group, invite-link and QR screens as a user drives them: offscreen, found by
// objectName, any QML warning fails.
#include "../../chat/screens/screen_fixture.h"
#include "../fake_groups_api.h"
#include "chat/chat_qml.h"
#include "chat/search_model.h"
#include "chat/shared/media_viewer_model.h"
#include "chat/shared/shared_media_model.h"
#include "chat/thread_list_models.h"
#include "contacts/group_link_models.h"
#include "contacts/my_qr_model.h"
#include "contacts/open_groups.h"
#include "contacts/openness_models.h"
#include "contacts/public_groups_model.h"
#include "kit/await.h"
#include "kit/fake_share_sheet.h"
#include "kit/qml_harness.h"
#include "kit/qr_decode.h"
#include "l10n/chat/chat_l10n.h"
#include "l10n/l10n_qml_register.h"
#include "linking/qr_code_item.h"
#include "media/secure_screen.h"
#include "platform/native_channels.h"
#include "theme/theme_types.h"

#include <QBuffer>
#include <QClipboard>
#include <QGuiApplication>
#include <QImage>
#include <QQuickItem>
#include <nlohmann/json.hpp>

namespace {

// Keeps the replace flag as a bool beside the id, so a test can check it alone. It just records:
// no page changes when a conversation is opened.
struct LinksUiOpener : ChatOpener {
    QList<std::pair<QString, bool>> shown;
    void showConversation(const QString& id, bool replace) override { shown.append({id, replace}); }
};

class LinksUi : public ScreenFixture {
protected:
    // The tests and the models hold the same fake: a test prepares answers and refusals on it and
    // reads the calls the models made from its log.
    std::shared_ptr<FakeGroupsApi> api = std::make_shared<FakeGroupsApi>(clock);
    // Expected texts are taken from the localized strings for `ctx`, the same context the models
    // receive, so a change of wording doesn't break the tests.
    const ChatL10n& chat = L10nContext::chatL10n(ctx);

    void SetUp() override {
        registerThemeTypes();
        registerL10nQml();
        registerChatQml();
        // Must be registered before the QR page loads; imports of "Varnok" 1.0 then find the item
        // that draws the code.
        qmlRegisterType<QrCodeItem>("Varnok", 1, 0, "QrCodeItem");
    }
    // page("chat", "SearchScreen") gives qrc:/varnok/chat/SearchScreen.qml.
    static kit::QmlSource page(const char* folder, const char* name) {
        return kit::QmlSource::file(QStringLiteral("qrc:/varnok/") + QString::fromLatin1(folder) +
                                    QLatin1Char('/') + QString::fromLatin1(name) +
                                    QStringLiteral(".qml"));
    }
    // The model is passed as a bare pointer, so it has to be declared before the harness and
    // outlive it.
    static QVariantMap with(QObject* model) {
        return {{QStringLiteral("model"), QVariant::fromValue(model)}};
    }
    // Shown and inside the window: a sheet that slides in is clickable only then.
    static bool inWindow(const kit::QmlHarness& ui, const QString& name) {
        // Checked first, so find() runs just for a visible item. The item's centre then has to lie
        // between the window's top and bottom: in a window 800 high, a button centred at 830 is
        // visible to QML but can't be clicked yet.
        if (!shown(ui, name))
            return false;
        QQuickItem* item = ui.find(name);
        const QPointF centre = item->mapToScene({item->width() / 2, item->height() / 2});
        return centre.y() >= 0 && centre.y() < ui.window()->height();
    }
    // Compares the whole name, since findAll() also returns items that merely start with it.
    static bool shown(const kit::QmlHarness& ui, const QString& name) {
        for (QQuickItem* item : ui.findAll(name)) {
            if (item->objectName() == name && item->isVisible())
                return true;
        }
        return false;
    }
};

TEST_F(LinksUi, SearchRebuildsAsTheUserTypesBlanksShowNothingAndATapOpens) {
    // The thread's id is "bob" and its message starts with "bobsled", so one query must bring up
    // both a chat row and a message row.
    direct(QStringLiteral("bob"), kBob);
    const QString said = say(QStringLiteral("bob"), kBob, QStringLiteral("bobsled at noon")).id;
    LinksUiOpener opener;
    SearchScreenModel model(engine, ctx, clock, opener);
    kit::QmlHarness ui(page("chat", "SearchScreen"), with(&model));
    EXPECT_TRUE(ui.find(QStringLiteral("search-field"))->hasActiveFocus());
    EXPECT_TRUE(shown(ui, QStringLiteral("search-on-device")));

    ui.type(ui.find(QStringLiteral("search-field")), QStringLiteral("   "));
    EXPECT_FALSE(shown(ui, QStringLiteral("search-nothing")));
    // Typing adds to what the field holds, so the text is now three blanks and "bob"; the blanks
    // in front must not spoil the match.
    ui.type(ui.find(QStringLiteral("search-field")), QStringLiteral("bob"));
    ui.waitUntil([&] { return shown(ui, QStringLiteral("search-message-") + said); });
    EXPECT_TRUE(shown(ui, QStringLiteral("search-thread-bob")));
    // Makes the query end in "bobx", which matches neither the chat nor the message.
    ui.type(ui.find(QStringLiteral("search-field")), QStringLiteral("x"));
    ui.waitUntil([&] { return shown(ui, QStringLiteral("search-nothing")); });
    // Empties the field and puts the query on the model directly, so the row must come back from
    // the model's query without any typing.
    ui.find(QStringLiteral("search-field"))->setProperty("text", QString());
    model.setQuery(QStringLiteral("bob"));
    ui.waitUntil([&] { return shown(ui, QStringLiteral("search-thread-bob")); });
    ui.click(ui.find(QStringLiteral("search-thread-bob")));
    ASSERT_EQ(opener.shown.size(), 1);
    EXPECT_TRUE(opener.shown.first().second) << "the conversation replaces the search";
}

TEST_F(LinksUi, ArchivedAndRequestsShowTheirRowsSheetsAndEmptyStates) {
    // direct() returns the engine's own record, so the chat is archived before the model first
    // reads it.
    direct(QStringLiteral("old"), kBob).archived = true;
    say(QStringLiteral("old"), kBob, QStringLiteral("hi"));
    ChatListNavigator navigator;
    {
        ArchivedModel model(engine, ctx, clock, &navigator);
        kit::QmlHarness ui(page("chat", "ArchivedScreen"), with(&model));
        EXPECT_TRUE(shown(ui, QStringLiteral("archived-help")));
        // The long press opens the row's sheet. Its "chat-archive" entry works both ways: on an
        // archived chat it takes the chat out of the archive.
        ui.longPress(ui.find(QStringLiteral("chat-row-old")));
        ui.waitUntil([&] { return shown(ui, QStringLiteral("chat-archive")); });
        ui.click(ui.find(QStringLiteral("chat-archive")));
        ui.waitUntil([&] { return !engine.thread(QStringLiteral("old"))->archived; });
        // "chat-row-" is a bare prefix, so this waits until no chat row of any id remains.
        ui.waitUntil([&] { return ui.findAll(QStringLiteral("chat-row-")).isEmpty(); });
    }
    {
        RequestsModel model(engine, ctx, clock, &navigator);
        kit::QmlHarness ui(page("chat", "RequestsScreen"), with(&model));
        // Bob's chat, now back from the archive, is the engine's one thread and is no request, so
        // the empty text is due.
        EXPECT_TRUE(shown(ui, QStringLiteral("no-requests")));
        engine.addThread(fakeDirect(QStringLiteral("req"), kCarol, kMe, kMe));
        say(QStringLiteral("req"), kCarol, QStringLiteral("hello?"));
        // The thread and its message arrive while the screen is open, so the model has to be told
        // to look again.
        engine.notify();
        ui.waitUntil([&] { return shown(ui, QStringLiteral("chat-row-req")); });
        EXPECT_FALSE(shown(ui, QStringLiteral("no-requests")));
    }
}

TEST_F(LinksUi, TheJoinSheetShowsEachFormAndItsButtonJoins) {
    struct Case {
        const char* name;
        GroupPreview preview;
        QString button;
    };
    // The last flag of the preview picks the label: true gives "ask to join", false gives "join".
    // The private preview has neither a name nor a description and must still offer a working
    // button.
    const Case cases[] = {
        {"open", GroupPreview{"g1", true, 4, QStringLiteral("Book club"), std::nullopt, false},
         chat.joinGroup()},
        {"approval", GroupPreview{"g1", true, 4, QStringLiteral("Book club"), "About", true},
         chat.askToJoin()},
        {"private", GroupPreview{"g1", false, 4, std::nullopt, std::nullopt, false},
         chat.joinGroup()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        JoinGroupSheetModel model(api, &engine, ctx, {}, std::nullopt, c.preview);
        // The sheet can't stand as a page by itself, so a small host file from the source tree
        // carries it, and openSheet is invoked on that host's root.
        kit::QmlHarness ui(kit::QmlSource::file(QStringLiteral(
                               VARNOK_SOURCE_DIR "/tests/app/contacts/ui/JoinSheetHost.qml")),
                           with(&model));
        QMetaObject::invokeMethod(ui.root(), "openSheet");
        ui.waitUntil([&] { return inWindow(ui, QStringLiteral("join-group")); });
        EXPECT_EQ(ui.find(QStringLiteral("join-group"))->property("text").toString(), c.button);
        ui.click(ui.find(QStringLiteral("join-group")));
        ui.waitUntil([&] { return !api->calls.isEmpty(); });
        // All three forms end in the same call. Taking it off the log leaves the log empty, which
        // the next pass needs, as it waits for the log to fill.
        EXPECT_EQ(api->calls.takeFirst(), QStringLiteral("joinPublic g1"));
    }
}

TEST_F(LinksUi, PublicGroupsIgnoreOneCharacterAndKeepResultsAfterAFailure) {
    api->found = {GroupPreview{"g7", true, 9, QStringLiteral("Book club"), "We read", false}};
    PublicGroupsModel model(api, ctx);
    kit::QmlHarness ui(page("contacts", "PublicGroupsScreen"), with(&model));
    QQuickItem* field = ui.find(QStringLiteral("group-search"));
    ui.type(field, QStringLiteral("b"));
    ui.key(Qt::Key_Return);
    // A search started by one letter would need a turn of the event loop to reach the log, so the
    // check waits for one.
    spin();
    EXPECT_TRUE(api->calls.isEmpty());
    // Added to the "b" already there, this makes "bo": two characters are enough to search.
    ui.type(field, QStringLiteral("o"));
    ui.key(Qt::Key_Return);
    ui.waitUntil([&] { return shown(ui, QStringLiteral("found-g7")); });
    api->refuse.insert(QStringLiteral("searchPublicGroups"), ApiError::network());
    ui.key(Qt::Key_Return);
    // A refused call is logged too, so two entries mean the first search and the failed one.
    ui.waitUntil([&] { return api->calls.size() == 2; });
    // The call is logged before its failure reaches the model; this lets the failure arrive, so
    // the checks below see the screen after it.
    spin();
    EXPECT_TRUE(shown(ui, QStringLiteral("found-g7")));
    EXPECT_FALSE(shown(ui, QStringLiteral("no-groups-found")));
}

TEST_F(LinksUi, TheSectionAndTheSettingsFollowTheAdminAndTheChoice) {
    ChatThread& t = engine.addThread(fakeGroup(
        QStringLiteral("g1"), {{kMe, QStringLiteral("admin")}, {kBob, QStringLiteral("member")}}));
    // Set on the engine's record before any model exists. The last flag is the one that turns the
    // join button into "ask to join", so a group like this has requests to list.
    t.conversation.openness =
        GroupPreview{"g1", true, 2, QStringLiteral("Club"), std::nullopt, true};
    {
        OpenGroupSectionModel model(engine, QStringLiteral("g1"), ctx);
        kit::QmlHarness ui(page("contacts", "OpenGroupSection"), with(&model));
        EXPECT_TRUE(shown(ui, QStringLiteral("group-invite-links")));
        EXPECT_TRUE(shown(ui, QStringLiteral("group-join-requests")));
    }
    OpenGroupSettingsModel model(api, engine, QStringLiteral("g1"), ctx);
    kit::QmlHarness ui(page("contacts", "OpenGroupSettingsScreen"), with(&model));
    EXPECT_EQ(ui.find(QStringLiteral("openness-hint"))->property("text").toString(),
              chat.groupPublicHint());
    // The hint follows the choice held by the model, so it can be read before anything is saved.
    ui.click(ui.find(QStringLiteral("openness-private")));
    ui.waitUntil([&] { return !model.isPublic(); });
    EXPECT_EQ(ui.find(QStringLiteral("openness-hint"))->property("text").toString(),
              chat.groupPrivateHint());
    // The limit sits on the field itself, so a name longer than 60 characters can't be typed.
    EXPECT_EQ(ui.find(QStringLiteral("public-name"))->property("maximumLength").toInt(), 60);
    ui.click(ui.find(QStringLiteral("save-openness")));
    ui.waitUntil([&] { return api->calls.contains(QStringLiteral("setOpenness g1")); });
}

TEST_F(LinksUi, InviteLinksMakeFromTheLifetimesSheetCopyShareAndRevoke) {
    // Not handed to the model, yet it receives the shared text, so it must be alive when the share
    // button is clicked.
    kit::RecordingShareSheet shares;
    InviteLinksModel model(api, QStringLiteral("g1"), ctx);
    kit::QmlHarness ui(page("contacts", "InviteLinksScreen"), with(&model));
    kit::await(model.load());
    ui.waitUntil([&] { return shown(ui, QStringLiteral("no-invite-links")); });
    ui.click(ui.find(QStringLiteral("new-invite-link")));
    // The sheet slides in, so the click waits until the entry is inside the window. Choosing 24
    // hours must reach the api as the 24 in the call checked below.
    ui.waitUntil([&] { return inWindow(ui, QStringLiteral("link-hours-24")); });
    ui.click(ui.find(QStringLiteral("link-hours-24")));
    // The fake names its first link "t1", and the row and its copy, share and revoke buttons are
    // found by that token.
    ui.waitUntil([&] { return shown(ui, QStringLiteral("invite-t1")); });
    EXPECT_TRUE(api->calls.contains(QStringLiteral("createInviteLink g1 24")));

    ui.click(ui.find(QStringLiteral("copy-t1")));
    // Read without a wait: copying has to be finished by the time the click returns. Sharing may
    // take longer and gets a wait.
    EXPECT_EQ(QGuiApplication::clipboard()->text(),
              QStringLiteral("https://web.varnok.invalid/g/t1"));
    EXPECT_EQ(model.snack(), chat.copied());
    ui.click(ui.find(QStringLiteral("share-t1")));
    ui.waitUntil([&] { return !shares.texts.isEmpty(); });
    ui.click(ui.find(QStringLiteral("revoke-t1")));
    // It was the one link, so revoking it brings back the empty text.
    ui.waitUntil([&] { return shown(ui, QStringLiteral("no-invite-links")); });
}

TEST_F(LinksUi, JoinRequestsLetInAndDecline) {
    // The waiting people are stored under the group's id before load() runs, so the first load
    // already finds them.
    api->requests.insert(QStringLiteral("g1"), {kBob, kCarol});
    JoinRequestsModel model(api, engine, QStringLiteral("g1"), ctx);
    kit::QmlHarness ui(page("contacts", "JoinRequestsScreen"), with(&model));
    kit::await(model.load());
    ui.waitUntil([&] { return shown(ui, QStringLiteral("approve-") + kBob); });
    ui.click(ui.find(QStringLiteral("approve-") + kBob));
    ui.waitUntil([&] { return !shown(ui, QStringLiteral("join-request-") + kBob); });
    ui.click(ui.find(QStringLiteral("decline-") + kCarol));
    ui.waitUntil([&] { return shown(ui, QStringLiteral("no-join-requests")); });
    // Compares the whole log: two decisions leave a single entry. If letting in and declining each
    // set off a reconcile, there would be two.
    EXPECT_EQ(engine.calls, QStringList{"reconcileDevices"});
}

TEST_F(LinksUi, MyQrShowsEachStateAndAChosenUsernameWithoutReopening) {
    std::optional<QString> stored;
    int loads = 0;
    bool failNext = true;
    // Captures live in the lambda object and not in the coroutine, so the lambda must outlast its
    // tasks. The captured variables are declared above the model and so outlive it.
    MyQrModel::LoadMe me = [&]() -> QCoro::Task<Json> {
        ++loads;
        // Fails the first load and no other. The load is counted before the throw, so it is part
        // of the total at the end.
        if (std::exchange(failNext, false))
            throw ApiError::network();
        Json j = Json::object();
        // A null username is how a loaded account without a name looks, which leads to the page
        // that asks for one.
        j["username"] = stored ? Json(stored->toStdString()) : Json(nullptr);
        co_return j;
    };
    QStringList told;
    MyQrModel model(
        ctx, QStringLiteral("https://web.varnok.invalid"), me,
        [&]() -> QCoro::Task<std::optional<QString>> {
            // Kept in `stored` so that the next load reports "alice", as a server would after the
            // choice.
            stored = QStringLiteral("alice");
            std::optional<QString> chosen = stored; // co_return of a capture would move it
            co_return chosen;
        },
        [&](QString name) -> QCoro::Task<void> {
            told.append(name);
            co_return;
        });
    kit::QmlHarness ui(page("contacts", "MyQrScreen"), with(&model));
    // Nothing has called load() yet, so the screen starts out as loading; each step below comes
    // from a load the test awaits or from the choice of a name.
    EXPECT_TRUE(shown(ui, QStringLiteral("my-qr-loading")));
    kit::await(model.load());
    EXPECT_TRUE(shown(ui, QStringLiteral("my-qr-failed")));
    kit::await(model.load());
    EXPECT_TRUE(shown(ui, QStringLiteral("my-qr-needs-username")));
    ui.click(ui.find(QStringLiteral("my-qr-choose-username")));
    ui.waitUntil([&] { return shown(ui, QStringLiteral("my-qr-code")); });
    EXPECT_EQ(told, QStringList{"alice"});
    QQuickItem* code = ui.find(QStringLiteral("my-qr-code"));
    EXPECT_EQ(code->property("text").toString(),
              QStringLiteral("https://web.varnok.invalid/u/alice"));
    // The grab needs a laid-out code: with no width or height the box would hold nothing but
    // margin.
    ui.waitUntil([&] { return code->width() > 0 && code->height() > 0; });
    // With the white card's margin around it, the quiet zone a reader needs.
    const QRectF box =
        code->mapRectToScene(QRectF(-20, -20, code->width() + 40, code->height() + 40));
    EXPECT_EQ(kit::decodeQr(ui.grab().copy(box.toAlignedRect())),
              QStringLiteral("https://web.varnok.invalid/u/alice"))
        << "the drawn code reads back as the link";
    // One load failed, one found no username, and one followed the choice. A fourth would mean the
    // page loads on its own as well.
    EXPECT_EQ(loads, 3);
}

TEST_F(LinksUi, SharedMediaShowsEachTabAndItsEmptyText) {
    direct(QStringLiteral("dm"), kBob);
    // The bracket and the full stop after the address belong to the sentence, so the copied link
    // must end at "a".
    say(QStringLiteral("dm"), kBob, QStringLiteral("see https://example.org/a)."));
    SharedMediaModel model(engine, QStringLiteral("dm"), ctx, clock);
    kit::QmlHarness ui(page("chat", "SharedMediaScreen"), with(&model));
    // These tabs have nothing to list. Opening each one and letting it settle is the check itself,
    // as a QML warning fails the test.
    for (const char* tab : {"shared-tab-media", "shared-tab-documents", "shared-tab-voice"}) {
        ui.click(ui.find(QString::fromLatin1(tab)));
        spin();
    }
    ui.click(ui.find(QStringLiteral("shared-tab-links")));
    ui.waitUntil([&] { return shown(ui, QStringLiteral("link-0")); });
    ui.longPress(ui.find(QStringLiteral("link-0")));
    ui.waitUntil([&] { return model.snack() == chat.linkCopied(); });
    EXPECT_EQ(QGuiApplication::clipboard()->text(), QStringLiteral("https://example.org/a"));
}

TEST_F(LinksUi, ScrollingFiveHundredPicturesDownAndBackOpensEachOnce) {
    direct(QStringLiteral("dm"), kBob);
    // One small picture is encoded once and stored under 500 ids, so decoding stays cheap while
    // each id still has to be opened separately.
    QImage tiny(8, 8, QImage::Format_RGB32);
    tiny.fill(Qt::darkCyan);
    QBuffer png;
    png.open(QIODevice::WriteOnly);
    tiny.save(&png, "PNG");
    for (int i = 0; i < 500; ++i) {
        ChatMessage& m = say(QStringLiteral("dm"), kBob, QString());
        m.attachment = Attachment{};
        m.attachment->mediaId = QStringLiteral("pic-%1").arg(i);
        m.attachment->mime = QStringLiteral("image/png");
        engine.blobs.insert(m.attachment->mediaId, png.data());
    }
    engine.notify();
    SharedMediaModel model(engine, QStringLiteral("dm"), ctx, clock);
    kit::QmlHarness ui(page("chat", "SharedMediaScreen"), with(&model));
    QQuickItem* grid = ui.find(QStringLiteral("shared-media-grid"));
    ASSERT_NE(grid, nullptr);
    // Moves the grid directly, with no flick to wait for; spin() then lets the newly visible cells
    // ask for their pictures.
    const auto scrollTo = [&](qreal y) {
        grid->setProperty("contentY", y);
        spin();
    };
    // The furthest the grid can scroll. More than three heights here means over four screens of
    // content, so early cells are long out of view before the end.
    const qreal end = grid->property("contentHeight").toReal() - grid->height();
    ASSERT_GT(end, grid->height() * 3) << "the grid is many screens long";
    // Steps of half a screen let every row appear at one stop at least. The last step can fall
    // short: with a height of 600 and an end of 1000 it stops at 900, hence the separate jump to
    // the end.
    for (qreal y = 0; y < end; y += grid->height() / 2)
        scrollTo(y);
    scrollTo(end);
    ui.waitUntil([&] { return engine.opened.size() == 500; });
    for (qreal y = end; y > 0; y -= grid->height() / 2)
        scrollTo(y);
    scrollTo(0);
    // Gives a late second fetch the chance to show up before the count is checked.
    spin();
    EXPECT_EQ(engine.opened.size(), 500) << "no picture was fetched twice";
    // The count alone could hide one picture opened twice and another missed; 500 different ids
    // rule that out.
    EXPECT_EQ(QSet<QString>(engine.opened.begin(), engine.opened.end()).size(), 500);
}

TEST_F(LinksUi, AProtectedChatsViewerKeepsTheWindowOutOfCapturesWhileItShows) {
    direct(QStringLiteral("dm"), kBob);
    engine.protectedChats.insert(QStringLiteral("dm"));
    ChatMessage& picture = say(QStringLiteral("dm"), kBob, QString());
    picture.attachment = Attachment{};
    // No blob is stored under this id, so the viewer has no picture to show. The window must be
    // protected all the same.
    picture.attachment->mediaId = QStringLiteral("gone-picture");
    picture.attachment->mime = QStringLiteral("image/png");
    NativeChannels channels;
    QList<bool> asked;
    channels.registerHandler(QStringLiteral("tambrisol/secure"),
                             [&asked](QString, ChannelValue args) -> QCoro::Task<ChannelValue> {
                                 // get<bool>() gives null for a value of another type, which is
                                 // recorded as false instead of being dereferenced.
                                 asked.append(args.get<bool>() && *args.get<bool>());
                                 co_return ChannelValue();
                             });
    // This is shared by the whole process and must be set before the viewer page opens, or its
    // request would not reach the handler.
    SecureScreen::useChannels(&channels);
    {
        MediaViewerModel viewer(engine, picture, ctx, clock);
        kit::QmlHarness ui(page("chat", "MediaViewer"), with(&viewer));
        // The whole list is compared, so the page must have asked for protection once and not yet
        // released it.
        ui.waitUntil([&] { return asked == QList<bool>{true}; });
        EXPECT_EQ(SecureScreen::holders(), 1);
    }
    EXPECT_EQ(SecureScreen::holders(), 0) << "the page went, and its hold with it";
    // `channels` is a local, so the shared pointer has to be cleared before it goes out of scope;
    // otherwise a later test would reach a destroyed object.
    SecureScreen::useChannels(nullptr);
}

} // namespace
