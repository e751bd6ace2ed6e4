/*
 * Checks how a received sticker or GIF message loads, what it shows in each state and how it is
 * kept in the store. A fake loader answers with chosen bytes or fails, and counts its calls. The
 * tests build a model through make, run its load, then read its state; the keeping tests go on
 * with a long press and keepNow, in that order, and look at the store's lists. Whatever the model
 * tells the user is gathered in said.
 */
#include "chat/expression/sticker_message_view.h"
#include "expression_fixture.h"
#include "kit/gif_bytes.h"

#include <QBuffer>
#include <QCoro/QCoroTask>
#include <QImage>
#include <gtest/gtest.h>

namespace {

Bytes stickerPng() {
    return exprtest::pngOf(QSize(16, 16), Qt::magenta);
}

// The name follows the kind and not the type, so a sticker made with image/webp is still called
// sticker.png.
Attachment attachmentOf(AttachmentKind kind, const QString& mime) {
    Attachment a;
    a.mediaId = QStringLiteral("m1");
    a.kind = kind;
    a.mime = mime;
    a.name = kind == AttachmentKind::gif ? QStringLiteral("animation.gif")
                                         : QStringLiteral("sticker.png");
    return a;
}

// What the fake loader answers: bytes, or a failure when none.
QCoro::Task<Bytes> answerWith(std::optional<Bytes> bytes, std::shared_ptr<int> calls) {
    // Counted before the failure is thrown, so a failed load counts as a call too.
    ++*calls;
    if (!bytes)
        throw std::runtime_error("media gone");
    co_return *bytes;
}

class StickerMessageTest : public exprtest::ExpressionFixture {
protected:
    void SetUp() override {
        ExpressionFixture::SetUp();
        // A skip in the base class only returns from the base's own SetUp. Without this check the
        // code would go on to load a store that may not have been set up.
        if (IsSkipped())
            return;
        kit::await(store->load());
    }
    // With withStore false the model's store getter answers null, as when no store is at hand.
    // Nothing is loaded yet on return; the test starts that itself.
    std::unique_ptr<StickerMessageModel> make(AttachmentKind kind, const QString& mime,
                                              std::optional<Bytes> bytes, bool withStore = true) {
        auto loader = [bytes, this](Attachment) { return answerWith(bytes, loads); };
        ExpressionStore* s = withStore ? store.get() : nullptr;
        return std::make_unique<StickerMessageModel>(
            loader, attachmentOf(kind, mime), [s] { return s; },
            [this](const QString& t) { said << t; });
    }
    std::shared_ptr<int> loads = std::make_shared<int>(0);
    QStringList said;
};

TEST_F(StickerMessageTest, EachStateShowsWhatItShould) {
    const Bytes gif = kit::gifOfFrames(QSize(6, 4), {Qt::red, Qt::blue});
    struct Case {
        const char* what;
        AttachmentKind kind;
        std::optional<Bytes> bytes;
        QString state;
        QString message;
        bool italic;
    };
    // The last GIF case starts with a proper GIF signature but holds no frames, so recognising the
    // header alone is not enough to count as loaded.
    const std::vector<Case> cases{
        {"sticker loaded", AttachmentKind::sticker, stickerPng(), "loaded", {}, false},
        {"gif loaded", AttachmentKind::gif, gif, "loaded", {}, false},
        {"sticker gone", AttachmentKind::sticker, std::nullopt, "unavailable",
         "Sticker no longer available", true},
        {"gif gone", AttachmentKind::gif, std::nullopt, "unavailable", "GIF no longer available",
         true},
        {"sticker garbage", AttachmentKind::sticker, Bytes("not a picture"), "cantShow",
         "Can't show this sticker", false},
        {"gif garbage", AttachmentKind::gif, Bytes("GIF89a and then nothing"), "cantShow",
         "Can't show this gif", false},
    };
    for (const Case& c : cases) {
        auto m = make(c.kind, c.kind == AttachmentKind::gif ? "image/gif" : "image/png", c.bytes);
        // A new model already reports loading, before anyone has asked it to load.
        EXPECT_EQ(m->state(), QStringLiteral("loading")) << c.what;
        kit::await(m->loadNow());
        EXPECT_EQ(m->state(), c.state) << c.what;
        EXPECT_EQ(m->message(), c.message) << c.what;
        EXPECT_EQ(m->messageItalic(), c.italic) << c.what;
        EXPECT_EQ(m->keepable(), c.state == QStringLiteral("loaded")) << c.what;
    }
}

// No load is run, so the sizes come from the kind alone. The loading box is three quarters as high
// as it is wide: 240 gives 180 and 160 gives 120.
TEST_F(StickerMessageTest, SizesRadiusAndLabelFollowTheKind) {
    auto gif = make(AttachmentKind::gif, "image/gif", std::nullopt);
    auto sticker = make(AttachmentKind::sticker, "image/png", std::nullopt);
    EXPECT_EQ(gif->side(), 240);
    EXPECT_EQ(gif->loadingHeight(), 180);
    EXPECT_EQ(gif->radius(), 14);
    EXPECT_EQ(gif->label(), QStringLiteral("GIF"));
    EXPECT_EQ(sticker->side(), 160);
    EXPECT_EQ(sticker->loadingHeight(), 120);
    EXPECT_EQ(sticker->radius(), 0);
    EXPECT_EQ(sticker->label(), QStringLiteral("Sticker"));
}

// Two calls back to back and a third after the picture is there must reach the loader once in all.
TEST_F(StickerMessageTest, LoadsOnce) {
    auto m = make(AttachmentKind::sticker, "image/png", stickerPng());
    m->load();
    m->load();
    ASSERT_TRUE(kit::eventually([&] { return m->state() == QStringLiteral("loaded"); }));
    m->load();
    EXPECT_EQ(*loads, 1);
}

TEST_F(StickerMessageTest, AnUnavailablePictureHasNoLongPress) {
    auto m = make(AttachmentKind::sticker, "image/png", std::nullopt);
    kit::await(m->loadNow());
    m->longPress();
    EXPECT_FALSE(m->keepSheetOpen());
}

TEST_F(StickerMessageTest, KeepingGoesToTheListOfItsKindWithItsOwnMime) {
    const Bytes gifBytes = kit::gifOfFrames(QSize(6, 4), {Qt::red, Qt::blue});
    auto gif = make(AttachmentKind::gif, "image/gif", gifBytes);
    kit::await(gif->loadNow());
    gif->longPress();
    ASSERT_TRUE(gif->keepSheetOpen());
    EXPECT_EQ(gif->keepText(), QStringLiteral("Save GIF"));
    kit::await(gif->keepNow());
    EXPECT_FALSE(gif->keepSheetOpen());
    ASSERT_EQ(store->recentGifs().size(), 1);
    // The id is made from the bytes, so equal ids show that the stored GIF is the one received.
    EXPECT_EQ(store->recentGifs().front().id, ExpressionItem::idOf(gifBytes));
    EXPECT_EQ(said, QStringList{"GIF saved"});

    // A sticker that came as WebP keeps that type; kept twice, it is listed once.
    auto sticker = make(AttachmentKind::sticker, "image/webp", stickerPng());
    kit::await(sticker->loadNow());
    EXPECT_EQ(sticker->keepText(), QStringLiteral("Add to favourites"));
    for (int i = 0; i < 2; ++i) {
        sticker->longPress();
        kit::await(sticker->keepNow());
    }
    ASSERT_EQ(store->favourites().size(), 1);
    // The picture comes from stickerPng, so image/webp can only have been taken from the
    // attachment, not found by looking at the bytes.
    EXPECT_EQ(store->favourites().front().m, QStringLiteral("image/webp"));
    EXPECT_EQ(said.back(), QStringLiteral("Added to favourites"));

    // Dismissed: nothing kept.
    auto other = make(AttachmentKind::gif, "image/gif", kit::gifOfFrames(QSize(2, 2), {Qt::green}));
    kit::await(other->loadNow());
    other->longPress();
    other->dismissKeep();
    // With the sheet dismissed, keepNow has nothing to act on. The one GIF still listed is the
    // first one, kept above.
    kit::await(other->keepNow());
    EXPECT_EQ(store->recentGifs().size(), 1);
}

// The picture itself loads as usual; only keeping is closed off, and without any word to the user.
TEST_F(StickerMessageTest, WithoutAStoreNothingHappensAndNothingShows) {
    auto m = make(AttachmentKind::sticker, "image/png", stickerPng(), false);
    kit::await(m->loadNow());
    m->longPress();
    EXPECT_FALSE(m->keepSheetOpen());
    kit::await(m->keepNow());
    EXPECT_TRUE(said.isEmpty());
}

} // namespace
