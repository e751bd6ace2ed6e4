/*
 * Runs the media screens and their models: the quality sheet, the protected video player,
 * screen-capture protection and the save dialog. Models are first tested alone, then loaded with
 * their QML in a harness that finds and clicks items. Screens that need protection register as
 * holders with SecureScreen, whose state is shared by the whole process, and each change is sent
 * as a boolean over a channel that the fixture records. That is why fixtures connect the channels
 * before a screen is built and disconnect them after it is gone.
 */
#include "kit/await.h"
#include "kit/qml_harness.h"
#include "kit/temp_dir.h"
#include "l10n/chat/chat_l10n.h"
#include "media/media_qml.h"
#include "media/protected_video_model.h"
#include "media/quality_sheet_model.h"
#include "media/save_dialog_request.h"
#include "media/secure_screen.h"
#include "platform/native_channels.h"
#include "platform/screen_capture.h"
#include "theme/theme_types.h"

#include <QCoro/QCoroTask>
#include <QMediaPlayer>
#include <QQuickItem>
#include <gtest/gtest.h>

namespace {

// Expected texts come from the same localisation object as the screens' texts, so a changed
// wording does not break these tests.
const ChatL10n& english() {
    return L10nContext::chatL10n(BuildContext{});
}

struct Screens : ::testing::Test {
    NativeChannels channels;
    QList<bool> protection;

    // The QML types must be registered before a test loads a screen, and the recording handler
    // must be in place before a screen can start to hold protection.
    void SetUp() override {
        registerThemeTypes();
        registerMediaQml();
        channels.registerHandler(
            "tambrisol/secure",
            [this](QString method, ChannelValue args) -> QCoro::Task<ChannelValue> {
                EXPECT_EQ(method, QString("set"));
                const bool* on = args.get<bool>();
                EXPECT_TRUE(on) << "the argument is one plain boolean";
                // get returns a null pointer when the value has another type. EXPECT_TRUE does not
                // stop the handler, so the pointer is checked again before it is read.
                protection.append(on && *on);
                co_return ChannelValue();
            });
        SecureScreen::useChannels(&channels);
    }
    // SecureScreen keeps a plain pointer to the fixture's channels, so it is cleared before they
    // are destroyed.
    void TearDown() override { SecureScreen::useChannels(nullptr); }

    // The parameter type makes the variant hold a QObject*, whichever model class is passed in.
    QVariantMap with(QObject* model) { return {{"model", QVariant::fromValue(model)}}; }
};

// --- quality sheet ----------------------------------------------------------------------------

TEST(QualitySheetModelTest, RowsGiveTheirQualityAndSubtitlesFollowTheKind) {
    const ChatL10n& t = english();
    QualitySheetModel photo(false);
    QualitySheetModel video(true);
    EXPECT_EQ(photo.title(), t.qualityTitle());
    EXPECT_EQ(photo.rowTitles(),
              (QStringList{t.qualityStandard(), t.qualityHd(), t.qualityOriginal()}));
    EXPECT_EQ(video.rowTitles(), photo.rowTitles());
    EXPECT_EQ(photo.rowSubtitles(),
              (QStringList{t.qualityStandardPhoto(), t.qualityHdPhoto(), t.qualityOriginalHint()}));
    EXPECT_EQ(video.rowSubtitles(),
              (QStringList{t.qualityStandardVideo(), t.qualityHdVideo(), t.qualityOriginalHint()}));
    EXPECT_NE(photo.rowSubtitles()[0], video.rowSubtitles()[0]);

    // The row number is the position in rowTitles: 0 is standard, 1 is HD, 2 is original.
    // Reordering the titles means changing this mapping too.
    const std::pair<int, std::optional<SendQuality>> cases[] = {
        {0, SendQuality::standard}, {1, SendQuality::hd}, {2, SendQuality::original}};
    for (const auto& [row, quality] : cases) {
        // A new model for each row, because the first answer is final and would hide the later
        // ones.
        QualitySheetModel m(false);
        m.choose(row);
        EXPECT_TRUE(m.answered());
        EXPECT_EQ(m.answer(), quality) << row;
        m.dismiss(); // a second answer changes nothing
        EXPECT_EQ(m.answer(), quality) << row;
    }
    QualitySheetModel dismissed(true);
    // Row 7 does not exist, so the sheet stays open and unanswered. Dismissing then counts as an
    // answer, but one without a quality.
    dismissed.choose(7);
    EXPECT_FALSE(dismissed.answered());
    dismissed.dismiss();
    EXPECT_TRUE(dismissed.answered());
    EXPECT_FALSE(dismissed.answer());
}

TEST_F(Screens, QualitySheetRowsAndScrimCloseItWithTheirAnswer) {
    struct Case {
        const char* item;
        std::optional<SendQuality> answer;
    };
    const Case cases[] = {{"quality-standard", SendQuality::standard},
                          {"quality-hd", SendQuality::hd},
                          {"quality-original", SendQuality::original},
                          {"quality-scrim", std::nullopt}};
    // One engine per process: the theme's singletons belong to the first engine that reads them.
    QualitySheetModel first(true);
    kit::QmlHarness ui(kit::QmlSource::file("qrc:/varnok/media/QualitySheet.qml"), with(&first),
                       QSize(480, 640));
    EXPECT_EQ(ui.find("quality-hd-subtitle")->property("text").toString(),
              english().qualityHdVideo());
    for (const Case& c : cases) {
        QualitySheetModel model(true);
        // The cast to QObject* gives the variant the type that QML expects for an object, instead
        // of a pointer to the stack model's own class.
        ui.root()->setProperty("model", QVariant::fromValue<QObject*>(&model));
        // The scrim's centre lies above the sheet.
        ui.click(ui.find(c.item));
        EXPECT_TRUE(model.answered()) << c.item;
        EXPECT_EQ(model.answer(), c.answer) << c.item;
        // The model ends with this round while the sheet lives on, so the sheet is first given
        // back a model that outlasts the loop.
        ui.root()->setProperty("model", QVariant::fromValue<QObject*>(&first));
    }
}

TEST_F(Screens, AskQualityShowsTheSheetOverTheContextAndGivesTheTappedRow) {
    QualitySheetModel sheet(false);
    kit::QmlHarness ui(kit::QmlSource::file("qrc:/varnok/media/QualitySheet.qml"), with(&sheet),
                       QSize(480, 640));
    // The harness's own sheet serves as the screen the question is asked from.
    auto* context = qobject_cast<QQuickItem*>(ui.root());
    auto asking = askQuality(context, false);
    // Search hits are narrowed to the exact object name, so the count equals the number of sheets:
    // one from the harness, two while the question is open.
    const auto rows = [&ui] {
        QList<QQuickItem*> out;
        for (QQuickItem* item : ui.findAll("quality-original"))
            if (item->objectName() == QLatin1String("quality-original"))
                out.append(item);
        return out;
    };
    ui.waitUntil([&] { return rows().size() == 2; });
    // The last hit is taken as the row of the sheet that was added on top. The task is awaited
    // after the click, since nothing would answer it before.
    ui.click(rows().last());
    EXPECT_EQ(kit::await(std::move(asking)), SendQuality::original);
    // The asked sheet is gone; the context stays.
    ui.waitUntil([&] { return rows().size() == 1; });
}

// --- protected video --------------------------------------------------------------------------

TEST(ProtectedVideoModelTest, PlayerStatusDecidesWhatShowsAndPlaybackStartsWhenOpened) {
    struct Case {
        const char* what;
        QMediaPlayer::MediaStatus status;
        QMediaPlayer::Error error;
        ProtectedVideoModel::Phase phase;
    };
    using P = ProtectedVideoModel::Phase;
    // An error outweighs the status: LoadedMedia together with ResourceError is failed, not ready.
    // The end of the media still counts as ready, so the last picture is not swapped for the
    // unavailable text.
    const Case cases[] = {
        {"no media yet", QMediaPlayer::NoMedia, QMediaPlayer::NoError, P::opening},
        {"loading", QMediaPlayer::LoadingMedia, QMediaPlayer::NoError, P::opening},
        {"loaded", QMediaPlayer::LoadedMedia, QMediaPlayer::NoError, P::ready},
        {"buffered", QMediaPlayer::BufferedMedia, QMediaPlayer::NoError, P::ready},
        {"ended", QMediaPlayer::EndOfMedia, QMediaPlayer::NoError, P::ready},
        {"invalid", QMediaPlayer::InvalidMedia, QMediaPlayer::NoError, P::failed},
        {"error while loading", QMediaPlayer::LoadingMedia, QMediaPlayer::FormatError, P::failed},
        {"resource error", QMediaPlayer::LoadedMedia, QMediaPlayer::ResourceError, P::failed},
    };
    for (const Case& c : cases) {
        // Each case needs its own model, because a failure sticks and would spill over into the
        // next one.
        ProtectedVideoModel m("/x/opened/id", "clip.mp4");
        m.playerChanged(c.status, c.error);
        EXPECT_EQ(m.phaseValue(), c.phase) << c.what;
        EXPECT_EQ(m.showSpinner(), c.phase == P::opening) << c.what;
        EXPECT_EQ(m.showVideo(), c.phase == P::ready) << c.what;
        EXPECT_EQ(m.showUnavailable(), c.phase == P::failed) << c.what;
        // Reaching ready is enough to start playback; no tap comes first.
        EXPECT_EQ(m.playing(), c.phase == P::ready) << c.what;
    }
    ProtectedVideoModel m("/x/opened/id", "clip.mp4");
    EXPECT_EQ(m.source(), QUrl::fromLocalFile("/x/opened/id"));
    EXPECT_EQ(m.unavailableText(), english().fileUnavailable());
    m.tap(); // nothing to pause while opening
    EXPECT_FALSE(m.playing());
    // The earlier tap was not stored: loading starts playback, so the next tap pauses and the one
    // after it resumes.
    m.playerChanged(QMediaPlayer::LoadedMedia, QMediaPlayer::NoError);
    m.tap();
    EXPECT_FALSE(m.playing());
    m.tap();
    EXPECT_TRUE(m.playing());
    // A failure stays: a later status of the broken player does not bring the video back.
    m.playerChanged(QMediaPlayer::InvalidMedia, QMediaPlayer::NoError);
    m.playerChanged(QMediaPlayer::LoadedMedia, QMediaPlayer::NoError);
    EXPECT_TRUE(m.showUnavailable());
    EXPECT_FALSE(m.playing());
}

TEST_F(Screens, UnplayableFileShowsTheUnavailableTextUnderProtectionAndOffersNoWayOut) {
    kit::TempDir dir;
    // These bytes are no video in any container, so the player has to report a failure.
    dir.write("opened", QByteArray(4096, 'x'));
    {
        // The harness is declared after the model and so is destroyed first, leaving no binding to
        // read a dead model. The block ends before the release of protection is checked.
        ProtectedVideoModel model(dir.path("opened"), "holiday.mp4");
        kit::QmlHarness ui(kit::QmlSource::file("qrc:/varnok/media/ProtectedVideoScreen.qml"),
                           with(&model), QSize(480, 640));
        EXPECT_EQ(SecureScreen::holders(), 1);
        QQuickItem* unavailable = ui.find("protected-video-unavailable");
        // The media backend opens the file asynchronously and can be slow to start, hence the long
        // limit.
        ui.waitUntil([&] { return unavailable->isVisible(); }, std::chrono::seconds(20));
        EXPECT_EQ(unavailable->property("text").toString(), english().fileUnavailable());
        EXPECT_FALSE(ui.find("protected-video-spinner")->isVisible());
        for (QQuickItem* item : ui.findAll("")) {
            const QString name = item->objectName().toLower();
            EXPECT_FALSE(name.contains("save") || name.contains("share") ||
                         name.contains("forward"))
                << name.toStdString();
        }
        // The channel call can arrive after the screen is up, so it is awaited before the exact
        // comparison. Protection is asked for even though the video cannot be played.
        ui.waitUntil([&] { return !protection.isEmpty(); });
        EXPECT_EQ(protection, QList<bool>{true});
    }
    EXPECT_EQ(SecureScreen::holders(), 0);
    // Read without waiting, so the closing call must already have been recorded when the screen's
    // destruction finishes.
    EXPECT_EQ(protection, (QList<bool>{true, false}));
}

// --- screen-capture protection --------------------------------------------------------------

class CaptureProtection : public Screens {
protected:
    // Held by pointer so that it can be built after the base SetUp has registered the types and
    // connected the channels.
    std::unique_ptr<kit::QmlHarness> ui;
    void SetUp() override {
        Screens::SetUp();
        ui = std::make_unique<kit::QmlHarness>(
            kit::QmlSource::file(
                QStringLiteral(VARNOK_SOURCE_DIR "/tests/app/media/SecureStack.qml")),
            QVariantMap{}, QSize(400, 400));
    }
    void TearDown() override {
        // The pages go first, while SecureScreen still has its channels. In the other order they
        // would give up their protection with nothing connected.
        ui.reset();
        Screens::TearDown();
    }
    void call(const char* function) {
        QMetaObject::invokeMethod(ui->root(), function);
        // Popped pages go at the next turn of the loop.
        for (int i = 0; i < 5; ++i) {
            // Deferred deletions are sent explicitly because processEvents alone does not run them
            // when no event loop is active. Several rounds are made, since handling one event can
            // post another.
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
            QCoreApplication::processEvents();
        }
    }
    // Takes the whole history since the start of the test, not just the new calls. Once enough
    // calls have arrived, events are processed once more so that a surplus one would show up in
    // the comparison.
    void expectCalls(const QList<bool>& calls, const char* step) {
        ui->waitUntil([&] { return protection.size() >= calls.size(); });
        QCoreApplication::processEvents();
        EXPECT_EQ(protection, calls) << step;
    }
};

TEST_F(CaptureProtection, EveryChangeOfAHolderSendsWhetherAnyRemains) {
    call("openConversation");
    expectCalls({true}, "the conversation opens");
    call("openViewer");
    expectCalls({true, true}, "a viewer over it");
    call("back");
    // Going from two holders to one still sends a call, and its value is true because one remains.
    // False is sent when the count reaches zero.
    expectCalls({true, true, true}, "the viewer closes; the conversation still holds");
    call("closeAll");
    expectCalls({true, true, true, false}, "the conversation closes");
    EXPECT_EQ(SecureScreen::holders(), 0);
}

TEST_F(CaptureProtection, AConversationThatChangesWhileOpenFollowsAtOnce) {
    ui->root()->setProperty("conversationProtected", false);
    call("openConversation");
    call("openPage");
    call("back");
    // Gives a stray call the chance to arrive before the list is checked for being empty.
    QCoreApplication::processEvents();
    EXPECT_TRUE(protection.isEmpty()) << "an unprotected conversation never calls";
    ui->root()->setProperty("conversationProtected", true);
    expectCalls({true}, "becomes protected");
    ui->root()->setProperty("conversationProtected", false);
    expectCalls({true, false}, "stops being protected");
}

TEST_F(CaptureProtection, APageOverAProtectedConversationKeepsTheProtection) {
    call("openConversation");
    expectCalls({true}, "open");
    call("openPage");
    // Being hidden by the stack must not be taken for being closed, or protection would drop while
    // the conversation is still open underneath.
    QQuickItem* conversation = ui->find(QStringLiteral("conversation"));
    EXPECT_FALSE(conversation->isVisible()) << "the stack hides what is under the page";
    EXPECT_EQ(protection, QList<bool>{true}) << "hidden is still open: nothing is sent";
    EXPECT_EQ(SecureScreen::holders(), 1);
    call("closeAll");
    expectCalls({true, false}, "closed");
}

TEST_F(CaptureProtection, WithoutAHandlerEveryCallFailsQuietly) {
    // These channels end with the test body, before TearDown destroys the pages. Closing all pages
    // below gives up the holds while the channels still exist.
    NativeChannels none;
    SecureScreen::useChannels(&none);
    call("openConversation");
    call("openViewer");
    // Holders are counted whether or not a call succeeds, so the count stays right with no handler
    // at all.
    EXPECT_EQ(SecureScreen::holders(), 2);
    call("closeAll");
    EXPECT_EQ(SecureScreen::holders(), 0);
    EXPECT_TRUE(protection.isEmpty());
}

// qInstallMessageHandler takes a plain function pointer, so the lambda below cannot capture
// anything and needs storage it can reach without a capture.
QStringList& debugLines() {
    static QStringList lines;
    return lines;
}

TEST(ScreenCaptureHandler, AnswersNothingAndSaysOneLinePerChange) {
    NativeChannels channels;
    installScreenCaptureHandler(channels);
    // The list is static and would keep lines from an earlier run of this test in the same
    // process.
    debugLines().clear();
    const QtMessageHandler before =
        qInstallMessageHandler([](QtMsgType, const QMessageLogContext&, const QString& text) {
            debugLines().append(text);
        });
    const ChannelValue on = kit::await(
        channels.invoke(QStringLiteral("tambrisol/secure"), QStringLiteral("set"), true));
    const ChannelValue off = kit::await(
        channels.invoke(QStringLiteral("tambrisol/secure"), QStringLiteral("set"), false));
    // The former handler is put back before the checks, so later messages are not added to the
    // list being compared.
    qInstallMessageHandler(before);
    EXPECT_TRUE(on.isNull());
    EXPECT_TRUE(off.isNull());
    EXPECT_EQ(debugLines(),
              (QStringList{"screen capture protection asked: on; not available on this desktop",
                           "screen capture protection asked: off; not available on this desktop"}));
    // An argument that is not a boolean must be refused with an error, not read as on or off.
    EXPECT_THROW(kit::await(channels.invoke(QStringLiteral("tambrisol/secure"),
                                            QStringLiteral("set"), QStringLiteral("yes"))),
                 ChannelError);
}

// --- save dialog ------------------------------------------------------------------------------

TEST_F(Screens, SaveDialogOpensForAQuestionWithTheSuggestedFileAndItsCancelAnswersNone) {
    // Declared before the harness so that it outlives the dialog that uses it.
    SaveDialogRequest request;
    kit::QmlHarness ui(kit::QmlSource::file("qrc:/varnok/media/SaveCopyDialog.qml"),
                       {{"request", QVariant::fromValue<QObject*>(&request)}}, QSize(640, 480));
    auto* dialog = ui.root()->property("dialog").value<QObject*>();
    ASSERT_TRUE(dialog);
    EXPECT_FALSE(dialog->property("visible").toBool());
    const SaveTargetChooser choose = request.chooser();
    // Calling the chooser starts the question and returns a task that stays open until the dialog
    // is answered.
    auto asking = choose("x.pdf");
    ui.waitUntil([&] { return dialog->property("visible").toBool(); });
    // Compares the file name alone, since the folder in the URL depends on the machine.
    EXPECT_EQ(dialog->property("selectedFile").toUrl().fileName(), QString("x.pdf"));
    // Invoking reject stands in for the user's cancel. The task must then finish with no target,
    // or its caller would wait for good.
    QMetaObject::invokeMethod(dialog, "reject");
    EXPECT_EQ(kit::await(std::move(asking)), std::nullopt);
    ui.waitUntil([&] { return !dialog->property("visible").toBool(); });
}

} // namespace
