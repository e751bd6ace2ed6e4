/*
 * Checks how the media, documents, links and voice messages of one chat are listed, previewed,
 * saved and opened. Files are seeded as messages with an attachment, while links are found in
 * message text. One model gives the short section with a count and a few thumbnails, the other the
 * full tabs and the actions on their rows. kit::await() runs an action to its end, so its effect
 * on the engine or the snack text can be checked on the next line.
 */
#include "chat/attachment_view.h"
#include "chat/shared/shared_media_model.h"
#include "kit/await.h"
#include "l10n/chat/chat_l10n.h"
#include "screen_fixture.h"

#include <QUrl>

namespace {

class SharedMedia : public ScreenFixture {
protected:
    const QString dm = QStringLiteral("dm");
    // Can be bound here because `ctx` belongs to the base class, which is constructed before this
    // member.
    const ChatL10n& chat = L10nContext::chatL10n(ctx);

    void SetUp() override { direct(dm, kBob); }
    // Seeds a file message without storing bytes; the size is only what the attachment declares.
    // The media id is "blob-" plus the message id, which lets the save test predict the engine's
    // call.
    QString withFile(const QString& name, const QString& mime, std::optional<AttachmentKind> kind,
                     int64_t size = 2048) {
        ChatMessage& m = say(dm, kBob, QString(), 5);
        m.attachment = Attachment{};
        m.attachment->mediaId = QStringLiteral("blob-") + m.id;
        m.attachment->mime = mime;
        m.attachment->name = name;
        m.attachment->kind = kind;
        m.attachment->size = size;
        return m.id;
    }
    // A row without a "key" gives an empty string, which then shows up in the comparison.
    static QStringList keysOf(const QVariantList& rows) {
        QStringList out;
        for (const QVariant& r : rows)
            out.append(r.toMap().value(QStringLiteral("key")).toString());
        return out;
    }
};

TEST_F(SharedMedia, VideoNotesCountButNeverFillThePreviewsThumbnails) {
    SharedSectionModel section(engine, dm, ctx);
    EXPECT_EQ(section.countText(), chat.sharedCount(0));
    withFile(QStringLiteral("n1"), QStringLiteral("video/mp4"), AttachmentKind::videoNote);
    withFile(QStringLiteral("n2"), QStringLiteral("video/mp4"), AttachmentKind::videoNote);
    engine.notify();
    EXPECT_EQ(section.countText(), chat.sharedCount(2));
    EXPECT_TRUE(section.thumbs().isEmpty());
    QStringList pictures;
    // Prepending puts the last picture added first: p5, p4, ... p0. All are seeded at the same
    // age, so the order of adding decides which are newest.
    for (int i = 0; i < 6; ++i)
        pictures.prepend(
            withFile(QStringLiteral("p%1.png").arg(i), QStringLiteral("image/png"), std::nullopt));
    engine.notify();
    EXPECT_EQ(section.thumbs(), pictures.mid(0, SharedSectionModel::kThumbs)) << "newest four";
}

TEST_F(SharedMedia, TabsListEachKindWithItsKeysAndTheLinkLosesItsTrailingMarks) {
    SharedMediaModel m(engine, dm, ctx, clock);
    QStringList empties;
    for (const QVariant& t : m.tabs())
        empties.append(t.toMap().value(QStringLiteral("empty")).toString());
    // Comparing the empty texts in sequence also fixes the order of the tabs.
    EXPECT_EQ(empties,
              (QStringList{chat.noMedia(), chat.noDocuments(), chat.noLinks(), chat.noVoice()}));
    const QString photo =
        withFile(QStringLiteral("p.png"), QStringLiteral("image/png"), std::nullopt);
    const QString pdf = withFile(QStringLiteral("a.pdf"), QStringLiteral("application/pdf"),
                                 std::nullopt, 3 * 1024 * 1024);
    const QString voice = withFile(QString(), QStringLiteral("audio/ogg"), AttachmentKind::voice);
    say(dm, kBob, QStringLiteral("see https://example.org/a)."), 1);
    engine.notify();
    EXPECT_EQ(keysOf(m.media()), QStringList{"media-" + photo});
    EXPECT_EQ(keysOf(m.documents()), QStringList{"document-" + pdf});
    // Links are keyed by position, not by message id, since one message can hold several.
    EXPECT_EQ(keysOf(m.links()), QStringList{"link-0"});
    EXPECT_EQ(keysOf(m.voice()), QStringList{"voice-" + voice});
    // Both the ")" and the "." after the address are dropped.
    EXPECT_EQ(m.links().first().toMap().value(QStringLiteral("text")).toString(),
              QStringLiteral("https://example.org/a"));
    const QVariantMap doc = m.documents().first().toMap();
    EXPECT_TRUE(
        doc.value(QStringLiteral("detail")).toString().startsWith(sizeLabel(3 * 1024 * 1024)));
    EXPECT_EQ(doc.value(QStringLiteral("label")).toString(), chat.saveFileTooltip("a.pdf"));
}

TEST_F(SharedMedia, SavingGoesThroughTheAnySizeCopyAndAProtectedChatWritesNothing) {
    const QString pdf = withFile(QStringLiteral("big.pdf"), QStringLiteral("application/pdf"),
                                 std::nullopt, 150LL * 1024 * 1024);
    SharedMediaModel m(engine, dm, ctx, clock);
    kit::await(m.saveNow(pdf));
    EXPECT_EQ(engine.calls, QStringList{"save blob-" + pdf}) << "saved as a copy, over 100 MiB too";
    EXPECT_TRUE(engine.opened.isEmpty()) << "the bytes are never opened whole";
    EXPECT_TRUE(m.snack().isEmpty());

    // This hook reaches saving too: the exception must end as a snack text, not leave saveNow().
    engine.failNextOpen = [] { throw std::runtime_error("gone"); };
    kit::await(m.saveNow(pdf));
    EXPECT_EQ(m.snack(), chat.fileUnavailable());

    // Forgets the earlier save, so the empty check at the end covers the protected attempt alone.
    engine.calls.clear();
    // No notify() follows, so protection has to be looked up when the save is asked for.
    engine.protectedChats.insert(dm);
    QStringList asked;
    QObject::connect(&m, &SharedMediaModel::protectedOpenAsked,
                     [&asked](const QString& id) { asked.append(id); });
    kit::await(m.saveNow(pdf));
    EXPECT_EQ(asked, QStringList{pdf});
    EXPECT_TRUE(engine.calls.isEmpty()) << "nothing is written from a protected chat";
}

TEST_F(SharedMedia, ALinkThatDoesNotOpenSaysSo) {
    say(dm, kBob, QStringLiteral("https://example.org/ok and https://example.org/no"), 1);
    SharedMediaModel m(engine, dm, ctx, clock);
    QStringList launched;
    // The handler is shared beyond this test, and the one set below refers to the local
    // `launched`. It must be put back before the test ends; an ASSERT in between could return
    // early and skip that.
    const OpenLink kept = openLink();
    openLink() = [&launched](QUrl url) -> QCoro::Task<bool> {
        launched.append(url.toString());
        co_return url.path() == u"/ok";
    };
    kit::await(m.openLinkNow(0));
    EXPECT_TRUE(m.snack().isEmpty());
    kit::await(m.openLinkNow(1));
    EXPECT_EQ(m.snack(), chat.openLinkFailed());
    openLink() = kept;
    EXPECT_EQ(launched, (QStringList{"https://example.org/ok", "https://example.org/no"}));
    m.copyLink(0);
    // The new notice replaces the failure text left by the second link.
    EXPECT_EQ(m.snack(), chat.linkCopied());
}

} // namespace
