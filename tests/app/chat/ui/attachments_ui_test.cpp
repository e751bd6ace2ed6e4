#include "../screens/screen_fixture.h"
#include "chat/attachment_view.h"
#include "chat/chat_qml.h"
#include "chat/conversation_model.h"
#include "chat/frame_clock.h"
#include "chat/voice/voice_message_view.h"
#include "chat/voice/voice_record_bar.h"
#include "kit/fake_media_devices.h"
#include "kit/qml_harness.h"
#include "kit/temp_dir.h"
#include "l10n/chat/chat_l10n.h"
#include "l10n/l10n_qml_register.h"
#include "l10n/media/media_l10n.h"
#include "theme/theme_types.h"

#include <QAccessible>
#include <QBuffer>
#include <QCoro/QCoroTask>
#include <QImage>
#include <QQuickItem>

using namespace std::chrono_literals;

namespace {

constexpr auto kAttachmentId = "2b3c4d5e-6f70-4a81-9b2c-3d4e5f607182";

using kit::accessibleName;

QString textOf(QQuickItem* item) {
    return item->property("text").toString();
}

Bytes jpeg(int w, int h) {
    QImage image(w, h, QImage::Format_RGB32);
    image.fill(QColor(40, 120, 200));
    QBuffer out;
    out.open(QIODevice::WriteOnly);
    image.save(&out, "JPEG", 60);
    return out.data();
}

QCoro::Task<Bytes> served(Bytes bytes, bool fails) {
    if (fails)
        throw std::runtime_error("gone");
    co_return bytes;
}

class AttachmentsUi : public ScreenFixture {
protected:
    kit::TempDir scratch;
    kit::FakeDevices devices{scratch.path()};
    ManualFrameClock frames;
    QStringList snacks;

    void SetUp() override {
        registerThemeTypes();
        registerL10nQml();
        registerChatQml();
    }

    static kit::QmlSource view(const char* file) {
        return kit::QmlSource::file(QStringLiteral("qrc:/varnok/chat/") + QLatin1String(file));
    }

    AttachmentViewOps ops(Bytes bytes, bool fails = false) {
        AttachmentViewOps o;
        o.open = [bytes, fails](Attachment) { return served(bytes, fails); };
        o.say = [this](const QString& text) { snacks.append(text); };
        return o;
    }

    Attachment voiceAttachment() {
        Attachment a;
        a.mediaId = kAttachmentId;
        a.mime = QStringLiteral("audio/mp4");
        a.kind = AttachmentKind::voice;
        a.duration = 4000ms;
        a.waveform = Bytes(20, char(100));
        return a;
    }
};

TEST_F(AttachmentsUi, TheRecordingBarOffersSendOnlyOnceRecordingAndNotWhileSending) {
    devices.recorderLog->holdAllowed = true;
    VoiceRecordBarModel::Actions actions;
    actions.send = [](Recording) { return served(Bytes(), false).then([](Bytes) {}); };
    actions.close = [] {};
    VoiceRecordBarModel bar(clock, clock, actions);
    bar.begin();
    kit::QmlHarness ui(view("VoiceRecordBar.qml"),
                       {{QStringLiteral("model"), QVariant::fromValue<QObject*>(&bar)}},
                       QSize(400, 80));
    EXPECT_FALSE(ui.find(QStringLiteral("voice-send"))->isEnabled());
    EXPECT_TRUE(ui.find(QStringLiteral("voice-delete"))->isEnabled());
    devices.recorder->release();
    ui.waitUntil([&] { return ui.find(QStringLiteral("voice-send"))->isEnabled(); });
    for (int i = 0; i < 10; ++i)
        devices.recorder->level(i / 10.0);
    clock.advance(65s);
    EXPECT_EQ(textOf(ui.find(QStringLiteral("voice-clock"))), QStringLiteral("1:05"));
    EXPECT_EQ(accessibleName(ui.find(QStringLiteral("voice-clock"))),
              QStringLiteral("Recording, 1:05"));
    EXPECT_EQ(accessibleName(ui.find(QStringLiteral("voice-send"))),
              QStringLiteral("Send voice message"));
    EXPECT_EQ(accessibleName(ui.find(QStringLiteral("voice-delete"))),
              QStringLiteral("Delete recording"));
    EXPECT_EQ(
        ui.find(QStringLiteral("voice-levels"))->property("levels").value<QList<qreal>>().size(),
        10);
}

TEST_F(AttachmentsUi, TheVoicePlayerShowsItsStatesAndLabels) {
    VoiceMessageModel player([](Attachment) { return served(Bytes("sound"), false); },
                             voiceAttachment());
    kit::QmlHarness ui(view("VoiceMessageView.qml"),
                       {{QStringLiteral("model"), QVariant::fromValue<QObject*>(&player)},
                        {QStringLiteral("messageId"), QStringLiteral("m1")}},
                       QSize(300, 80));
    QQuickItem* play = ui.find(QStringLiteral("voice-play-m1"));
    EXPECT_EQ(accessibleName(play), QStringLiteral("Play voice message, 0:04"));
    EXPECT_EQ(textOf(ui.find(QStringLiteral("voice-time-m1"))), QStringLiteral("0:04"));
    EXPECT_GE(ui.find(QStringLiteral("voice-speed-m1"))->width(), 44);
    EXPECT_GE(ui.find(QStringLiteral("voice-speed-m1"))->height(), 36);
    EXPECT_EQ(ui.find(QStringLiteral("voice-m1"))->width(), 230);

    ui.click(ui.find(QStringLiteral("voice-speed-m1")));
    EXPECT_EQ(accessibleName(ui.find(QStringLiteral("voice-speed-m1"))),
              QStringLiteral("Speed 1.5 times"));
    ui.click(play);
    ui.waitUntil([&] { return player.playing(); });
    EXPECT_EQ(accessibleName(play), QStringLiteral("Pause voice message"));
    devices.player->at(1000ms);
    EXPECT_EQ(textOf(ui.find(QStringLiteral("voice-time-m1"))), QStringLiteral("0:01"));
    EXPECT_EQ(devices.playerLog->speeds, QList<double>{1.5});
    EXPECT_FALSE(ui.find(QStringLiteral("voice-unavailable-m1"))->isVisible());
}

TEST_F(AttachmentsUi, AVoiceMessageThatCannotLoadSaysItIsGone) {
    VoiceMessageModel player([](Attachment) { return served(Bytes(), true); }, voiceAttachment());
    kit::QmlHarness ui(view("VoiceMessageView.qml"),
                       {{QStringLiteral("model"), QVariant::fromValue<QObject*>(&player)},
                        {QStringLiteral("messageId"), QStringLiteral("m1")}},
                       QSize(300, 80));
    ui.click(ui.find(QStringLiteral("voice-play-m1")));
    ui.waitUntil([&] { return player.unavailable(); });
    QQuickItem* gone = ui.find(QStringLiteral("voice-unavailable-m1"));
    EXPECT_TRUE(gone->isVisible());
    EXPECT_EQ(textOf(gone), QStringLiteral("Voice message no longer available"));
    EXPECT_FALSE(ui.find(QStringLiteral("voice-play-m1"))->isVisible());
}

TEST_F(AttachmentsUi, APhotoGoesFromItsPlaceholderToThePicture) {
    Attachment a;
    a.mediaId = kAttachmentId;
    a.mime = QStringLiteral("image/jpeg");
    a.name = QStringLiteral("p.jpg");
    AttachmentViewModel model(ops(jpeg(600, 400)), a, false, false);
    kit::QmlHarness ui(view("AttachmentView.qml"),
                       {{QStringLiteral("model"), QVariant::fromValue<QObject*>(&model)},
                        {QStringLiteral("messageId"), QStringLiteral("p1")}},
                       QSize(400, 400));
    attachment_images::install(*ui.engine());
    QQuickItem* placeholder = ui.find(QStringLiteral("photo-placeholder-p1"));
    EXPECT_TRUE(placeholder->isVisible());
    EXPECT_EQ(accessibleName(placeholder), QStringLiteral("Tap to download photo"));
    EXPECT_EQ(ui.find(QStringLiteral("photo-p1"))->width(), 200);
    ui.click(placeholder);
    ui.waitUntil([&] { return model.photoState() == QStringLiteral("shown"); });
    EXPECT_FALSE(placeholder->isVisible());
    EXPECT_EQ(ui.find(QStringLiteral("photo-p1"))->width(), 240);
    EXPECT_EQ(ui.find(QStringLiteral("photo-p1"))->height(), 160);
    EXPECT_FALSE(ui.find(QStringLiteral("photo-state-p1"))->isVisible());
}

TEST_F(AttachmentsUi, APhotoThatCannotShowSaysWhy) {
    const std::vector<std::tuple<Bytes, bool, QString>> cases{
        {Bytes("nope"), false, QStringLiteral("Can't show this photo")},
        {Bytes(), true, QStringLiteral("Photo no longer available")}};
    for (const auto& [bytes, fails, text] : cases) {
        Attachment a;
        a.mediaId = kAttachmentId;
        a.mime = QStringLiteral("image/jpeg");
        AttachmentViewModel model(ops(bytes, fails), a, false, true);
        kit::QmlHarness ui(view("AttachmentView.qml"),
                           {{QStringLiteral("model"), QVariant::fromValue<QObject*>(&model)},
                            {QStringLiteral("messageId"), QStringLiteral("p1")}},
                           QSize(400, 400));
        ui.waitUntil([&] { return ui.find(QStringLiteral("photo-state-p1"))->isVisible(); });
        EXPECT_EQ(textOf(ui.find(QStringLiteral("photo-state-p1"))), text);
    }
}

TEST_F(AttachmentsUi, AFileRowReadsItsNameAndSizeAndAProtectedPdfSaysSavingIsOff) {
    Attachment a;
    a.mediaId = kAttachmentId;
    a.mime = QStringLiteral("application/pdf");
    a.name = QStringLiteral("report.pdf");
    a.size = 3 << 20;
    AttachmentViewModel model(ops(Bytes()), a, true, true);
    kit::QmlHarness ui(view("AttachmentView.qml"),
                       {{QStringLiteral("model"), QVariant::fromValue<QObject*>(&model)},
                        {QStringLiteral("messageId"), QStringLiteral("f1")}},
                       QSize(400, 200));
    QQuickItem* save = ui.find(QStringLiteral("file-save-f1"));
    EXPECT_EQ(accessibleName(save), QStringLiteral("report.pdf, 3.0 MB \u00b7 Save"));
    ui.click(save);
    ui.waitUntil([&] { return !snacks.isEmpty(); });
    EXPECT_EQ(snacks, QStringList{QStringLiteral("Saving is off in this chat.")});
}

TEST_F(AttachmentsUi, TheConversationShowsVoiceBubblesAndTheRecordingBar) {
    devices.recorderLog->holdAllowed = true;
    direct(QStringLiteral("dm"), kBob);
    ChatMessage& voice = say(QStringLiteral("dm"), kBob, QStringLiteral("Voice message"));
    voice.attachment = voiceAttachment();
    const QString voiceId = voice.id;
    engine.notify();
    engine.mismatches = QStringList{};
    ConversationFeatures features;
    features.composer.voice = true;
    ConversationModel model(engine, QStringLiteral("dm"), std::nullopt, nullptr, ctx, clock, clock,
                            &frames, features);
    kit::QmlHarness ui(
        kit::QmlSource::file(QStringLiteral("qrc:/varnok/chat/ConversationScreen.qml")),
        QVariantMap{{QStringLiteral("model"), QVariant::fromValue<QObject*>(&model)}});
    ui.waitUntil([&] { return !ui.findAll(QStringLiteral("voice-play-") + voiceId).isEmpty(); });
    EXPECT_EQ(accessibleName(ui.find(QStringLiteral("voice-play-") + voiceId)),
              QStringLiteral("Play voice message, 0:04"));

    ui.click(ui.find(QStringLiteral("composer-voice")));
    ui.waitUntil([&] { return !ui.findAll(QStringLiteral("voice-bar")).isEmpty(); });
    EXPECT_TRUE(ui.find(QStringLiteral("voice-bar"))->isVisible());
    ui.click(ui.find(QStringLiteral("voice-delete")));
    ui.waitUntil([&] { return model.voiceBar() == nullptr; });
    ui.waitUntil([&] { return ui.findAll(QStringLiteral("voice-bar")).isEmpty(); });
}

} // namespace
