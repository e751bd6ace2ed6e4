/*
 * Checks how shared pictures, video notes and voice messages get from the engine's stored bytes to
 * thumbnails, the full-size viewer and players. A thumbnail is an object that outlives its
 * picture: it goes from loading to an end state, and back to idle when the cache drops the decoded
 * image. Loading ends some time after it is asked for, so the tests wait with settle() before
 * reading a state. The engine's records of opened media and calls show what was fetched or
 * written, which is how a missing fetch is proved.
 */
#include "chat/attachment_view.h"
#include "chat/shared/media_viewer_model.h"
#include "chat/shared/shared_media_model.h"
#include "chat/shared/shared_thumbs.h"
#include "kit/await.h"
#include "l10n/chat/chat_l10n.h"
#include "screen_fixture.h"

#include <QBuffer>
#include <QImage>
#include <QUuid>
#include <atomic>

namespace {

Bytes pngOfSize(int width, int height) {
    QImage image(width, height, QImage::Format_RGB32);
    // A QImage made from a size alone holds uninitialised pixels, so it is filled before it is
    // saved.
    image.fill(Qt::darkCyan);
    QBuffer buffer;
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return buffer.data();
}

// A PNG of its signature, header, a stub of data and its end: it declares a size, and a
// reader of its header stops at the data.
Bytes pngHeaderOnly(quint32 width, quint32 height) {
    // The CRC-32 that PNG uses: it starts from all ones, takes the lowest bit first and is
    // inverted at the end.
    const auto crc = [](const QByteArray& data) {
        quint32 c = 0xFFFFFFFFu;
        for (const char ch : data) {
            // Without the cast a negative char would be sign-extended and change the upper bits
            // too.
            c ^= quint8(ch);
            for (int k = 0; k < 8; ++k)
                c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
        }
        return c ^ 0xFFFFFFFFu;
    };
    // PNG stores numbers with the highest byte first: 7072 is 0x1BA0 and becomes 00 00 1B A0.
    const auto be = [](quint32 v) {
        const char bytes[4] = {char(v >> 24), char(v >> 16), char(v >> 8), char(v)};
        return QByteArray(bytes, 4);
    };
    // The length counts the data only, while the checksum covers the type and the data. IEND
    // therefore has length 0 but still a checksum over its four letters.
    const auto chunk = [&](const char* type, const QByteArray& data) {
        const QByteArray typed = QByteArray(type) + data;
        return be(quint32(data.size())) + typed + be(crc(typed));
    };
    // IHDR is 13 bytes: width and height at four each, then bit depth 8, colour type 2 (RGB), and
    // zeros for compression, filter and interlace.
    QByteArray ihdr = be(width) + be(height);
    ihdr.append(char(8)).append(char(2)).append(char(0)).append(char(0)).append(char(0));
    return QByteArray("\x89PNG\r\n\x1a\n", 8) + chunk("IHDR", ihdr) +
           chunk("IDAT", QByteArray(2, '\0')) + chunk("IEND", {});
}

// A chat whose media the engine serves from memory, by fresh media ids.
class SharedViewing : public ScreenFixture {
protected:
    const QString dm = QStringLiteral("dm");
    const ChatL10n& chat = L10nContext::chatL10n(ctx);

    void SetUp() override { direct(dm, kBob); }
    // Without `bytes` the message declares a size of 1000 but the engine holds nothing under its
    // media id, which is how the tests make media that cannot be fetched. The random id keeps
    // attachments from sharing stored bytes.
    ChatMessage& shared(const QString& mime, std::optional<AttachmentKind> kind,
                        std::optional<Bytes> bytes, const QString& sender = kBob) {
        ChatMessage& m = say(dm, sender, QString(), 3);
        m.attachment = Attachment{};
        m.attachment->mediaId = QUuid::createUuid().toString(QUuid::WithoutBraces);
        m.attachment->mime = mime;
        m.attachment->name = QStringLiteral("thing");
        m.attachment->kind = kind;
        m.attachment->size = bytes ? bytes->size() : 1000;
        if (bytes)
            engine.blobs.insert(m.attachment->mediaId, *bytes);
        return m;
    }
    QString picture(int width = 1000, int height = 500) {
        return shared(QStringLiteral("image/png"), std::nullopt, pngOfSize(width, height)).id;
    }
    // ASSERT_TRUE needs a void function, and on a timeout it leaves settle() only: the calling
    // test goes on with its next line.
    static void settle(const std::function<bool()>& done) { ASSERT_TRUE(kit::eventually(done)); }
};

TEST(SharedThumbDecoding, KeepsTheShapeAtMostThreeHundredWide) {
    // 1000 x 500 shrinks to 300 x 150, 200 x 100 is not enlarged, and 300 x 900 stays because only
    // the width is limited. At 3000 x 1 the height would scale to 0.1, so it is kept at 1 to leave
    // a usable image.
    struct Row {
        int w, h;
        QSize expected;
    } rows[] = {{1000, 500, {300, 150}},
                {200, 100, {200, 100}},
                {300, 900, {300, 900}},
                {3000, 1, {300, 1}}};
    for (const Row& r : rows)
        EXPECT_EQ(decodeAtWidth(pngOfSize(r.w, r.h), 300).size(), r.expected) << r.w << "x" << r.h;
    // Bytes that are no picture, or none at all, give a null image.
    EXPECT_TRUE(decodeAtWidth(Bytes("no picture at all"), 300).isNull());
    EXPECT_TRUE(decodeAtWidth(Bytes(), 300).isNull());
}

TEST_F(SharedViewing, EachThumbLoadsOnceAndVideoNotesNeverLoad) {
    const QString photo = picture();
    const QString note =
        shared(QStringLiteral("video/mp4"), AttachmentKind::videoNote, Bytes("x")).id;
    const QString gone = shared(QStringLiteral("image/jpeg"), std::nullopt, std::nullopt).id;
    const QString junk = shared(QStringLiteral("image/png"), std::nullopt, Bytes("junk")).id;
    engine.notify();
    SharedMediaModel m(engine, dm, ctx, clock);
    const auto* t = qobject_cast<SharedThumb*>(m.thumb(photo));
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(t->state(), QStringLiteral("loading"));
    settle([t] { return t->state() != QStringLiteral("loading"); });
    EXPECT_EQ(t->state(), QStringLiteral("shown"));
    EXPECT_FALSE(t->source().isEmpty());
    EXPECT_EQ(m.thumb(photo), t) << "the same thumbnail for the screen's life";
    EXPECT_EQ(engine.opened.size(), 1) << "asking again neither refetches nor redecrypts";

    const auto* n = qobject_cast<SharedThumb*>(m.thumb(note));
    EXPECT_EQ(n->state(), QStringLiteral("videoNote"));
    const auto* g = qobject_cast<SharedThumb*>(m.thumb(gone));
    const auto* j = qobject_cast<SharedThumb*>(m.thumb(junk));
    settle([g, j] {
        return g->state() != QStringLiteral("loading") && j->state() != QStringLiteral("loading");
    });
    // The two kinds of trouble stay apart: media that cannot be fetched is "failed", while bytes
    // that arrive but do not decode are "blank".
    EXPECT_EQ(g->state(), QStringLiteral("failed"));
    EXPECT_EQ(j->state(), QStringLiteral("blank"));
    // The photo, the missing file and the junk make three; an attempt that fails is counted as
    // well.
    EXPECT_EQ(engine.opened.size(), 3) << "the video note was never opened";
    EXPECT_EQ(m.thumb(QStringLiteral("not-shared")), nullptr);
}

TEST_F(SharedViewing, APictureDeclaringOverFiftyMegapixelsIsBrokenWithoutADecode) {
    struct Row {
        // 20000 x 20000 is 400,000,000 pixels and 7072 x 7072 is 50,013,184, just over the limit.
        // 7000 x 7000 is 49,000,000 and passes.
        quint32 w, h;
        bool decoded;
    } rows[] = {{20000, 20000, false}, {7072, 7072, false}, {7000, 7000, true}};
    for (const Row& r : rows) {
        // Only the header states the size, so the test needs no real picture of millions of
        // pixels.
        const QString id =
            shared(QStringLiteral("image/png"), std::nullopt, pngHeaderOnly(r.w, r.h)).id;
        ThumbCache cache(engine, 4);
        // Atomic because decoding may happen on a worker thread while the test reads the count.
        std::atomic<int> decodes = 0;
        // Stands in for the real decoder, so the picture within the limit ends as "shown" although
        // its file has no usable pixels. A count of 0 proves the size was refused before decoding.
        cache.useDecoder([&decodes](const Bytes&, int width) {
            ++decodes;
            QImage small(width, 10, QImage::Format_RGB32);
            small.fill(Qt::gray);
            return small;
        });
        cache.know(engine.sharedIn(dm).media);
        SharedThumb* t = cache.thumbFor(id);
        settle([t] { return t->stateValue() != SharedThumb::State::loading; });
        EXPECT_EQ(t->state(), r.decoded ? QStringLiteral("shown") : QStringLiteral("failed"))
            << r.w << "x" << r.h;
        EXPECT_EQ(decodes.load(), r.decoded ? 1 : 0) << r.w << "x" << r.h;
    }
}

// Each picture takes 100 * 100 * 4 = 40,000 bytes and the budget is 80,000. The third would bring
// the total to 120,000, so the first is dropped, long before the count limit of 100 matters.
TEST_F(SharedViewing, DecodedPicturesAreBoundByTheirBytesAsWellAsTheirCount) {
    QStringList ids;
    for (int i = 0; i < 3; ++i)
        ids.append(picture(100, 100));
    // Room for two decoded pictures of 100 x 100 at four bytes a pixel, whatever the count.
    ThumbCache cache(engine, 100, 2 * 100 * 100 * 4);
    cache.know(engine.sharedIn(dm).media);
    QList<SharedThumb*> thumbs;
    for (const QString& id : ids) {
        // Waiting for each picture before asking for the next fixes which one is the oldest.
        SharedThumb* t = cache.thumbFor(id);
        settle([t] { return t->stateValue() != SharedThumb::State::loading; });
        thumbs.append(t);
    }
    EXPECT_EQ(cache.heldPictures(), 2);
    // Read without asking again: a new ask could load and decode before it returns.
    EXPECT_EQ(thumbs.at(0)->stateValue(), SharedThumb::State::idle) << "the oldest went";
}

TEST_F(SharedViewing, OnlyTheNewestPicturesStayDecodedAndAForgottenOneLoadsAgain) {
    QStringList ids;
    for (int i = 0; i < 3; ++i)
        ids.append(picture(40 + i, 40));
    // Here the count of two is the limit that bites: the third picture pushes out the first.
    ThumbCache cache(engine, 2);
    cache.know(engine.sharedIn(dm).media);
    QList<SharedThumb*> thumbs;
    for (const QString& id : ids) {
        SharedThumb* t = cache.thumbFor(id);
        settle([t] { return t->stateValue() != SharedThumb::State::loading; });
        thumbs.append(t);
    }
    EXPECT_EQ(cache.heldPictures(), 2);
    // Read without asking again: a new ask may load and decode before it returns, when the
    // worker is quicker than the ask.
    EXPECT_EQ(thumbs.at(0)->stateValue(), SharedThumb::State::idle) << "forgotten";
    // Dropping a picture keeps its thumbnail object, so pointers handed out earlier stay valid.
    EXPECT_EQ(cache.thumbFor(ids.at(0)), thumbs.at(0)) << "asked again, the same thumbnail";
    settle([&] { return cache.thumbFor(ids.at(0))->stateValue() == SharedThumb::State::shown; });
    // Three first loads and one reload. The wait above asks through thumbFor() on every poll, so
    // repeated asks during a load must not start another.
    EXPECT_EQ(engine.opened.size(), 4);
    // The reloaded picture pushed out another one, so the limit still holds.
    EXPECT_EQ(cache.heldPictures(), 2);
}

TEST_F(SharedViewing, TheViewerNamesTheSenderAndFollowsTheChatsProtection) {
    const QString fromBob = picture(2000, 1000);
    // Taken as a copy and seeded without bytes, so the second viewer has a message to show but
    // nothing to load.
    ChatMessage mine = shared(QStringLiteral("image/png"), std::nullopt, std::nullopt, kMe);
    engine.notify();
    SharedMediaModel screen(engine, dm, ctx, clock);
    const std::optional<ChatMessage> bobs = screen.mediaMessage(fromBob);
    ASSERT_TRUE(bobs);

    MediaViewerModel viewer(engine, *bobs, ctx, clock);
    EXPECT_TRUE(viewer.title().startsWith(QStringLiteral("Bob · ")));
    EXPECT_FALSE(viewer.isProtected());
    kit::await(viewer.loadNow());
    EXPECT_EQ(viewer.state(), QStringLiteral("shown"));
    // The viewer keeps the full size where a thumbnail would be cut to 300 wide.
    EXPECT_EQ(viewer.pictureSize(), QSize(2000, 1000)) << "a picture this size is not shrunk";
    // The viewer is already open when protection is switched on and must follow it; the second
    // viewer, built afterwards, starts out protected.
    engine.protectedChats.insert(dm);
    engine.notify();
    EXPECT_TRUE(viewer.isProtected());

    MediaViewerModel own(engine, mine, ctx, clock);
    EXPECT_TRUE(own.title().startsWith(chat.youLabel() + QStringLiteral(" · ")));
    EXPECT_TRUE(own.isProtected());
    kit::await(own.loadNow());
    EXPECT_EQ(own.state(), QStringLiteral("unavailable"));
    EXPECT_EQ(own.unavailableText(), chat.photoUnavailable());
}

TEST_F(SharedViewing, AVideoNoteIsPlayedNotDecoded) {
    const ChatMessage note =
        shared(QStringLiteral("video/mp4"), AttachmentKind::videoNote, Bytes("x"));
    MediaViewerModel viewer(engine, note, ctx, clock);
    EXPECT_TRUE(viewer.videoNote());
    // The note gets a player object of its own, and loadNow() finishes without opening anything.
    EXPECT_NE(viewer.noteObject(), nullptr);
    kit::await(viewer.loadNow());
    EXPECT_TRUE(engine.opened.isEmpty()) << "the note's own player loads it when shown";
}

TEST_F(SharedViewing, ProtectedSavesPlayVideosInTheProtectedPlayerAndRefuseTheRest) {
    const QString video = shared(QStringLiteral("video/mp4"), std::nullopt, Bytes("v")).id;
    const QString pdf = shared(QStringLiteral("application/pdf"), std::nullopt, Bytes("p")).id;
    engine.protectedChats.insert(dm);
    engine.notify();
    SharedMediaModel m(engine, dm, ctx, clock);
    QStringList played;
    m.setProtectedPlayer([&played](QString file, QString) { played.append(file); });
    kit::await(m.saveNow(video));
    // The player is handed the very file that the engine opened the video into.
    EXPECT_EQ(played, QStringList() << engine.openedFile);
    kit::await(m.saveNow(pdf));
    EXPECT_EQ(m.snack(), chat.savingOff());
    // Still one, so the refused document never reached the player.
    EXPECT_EQ(played.size(), 1);
    EXPECT_TRUE(engine.calls.isEmpty()) << "nothing is written from a protected chat";
}

TEST_F(SharedViewing, EachVoiceRowKeepsOnePlayer) {
    const QString voice = shared(QStringLiteral("audio/ogg"), AttachmentKind::voice, Bytes("o")).id;
    engine.notify();
    SharedMediaModel m(engine, dm, ctx, clock);
    // Asking again for the same message returns the same object, so a row does not end up with two
    // players. An id that is no voice message gives null.
    QObject* player = m.voicePlayer(voice);
    ASSERT_NE(player, nullptr);
    EXPECT_EQ(m.voicePlayer(voice), player);
    EXPECT_EQ(m.voicePlayer(QStringLiteral("nope")), nullptr);
}

} // namespace
