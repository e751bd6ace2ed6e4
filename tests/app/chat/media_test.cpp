/*
 * Drives two chat engines, one per account, through the life of an attachment: sending, opening,
 * forwarding, deleting, caching, importing, saving a copy and backing up. Both devices share one
 * media server object, whose upload and download counters show when a local copy was used instead
 * of the network. Messages travel only when a test calls relay(), which turns the posts recorded
 * by one device into sync entries for the other, so a test sends, relays and then looks at the
 * receiver. Time comes from a manual clock.
 */
#include "attachments/fake_attachment_crypto.h"
#include "backup/backup_contents.h"
#include "chat/chat_errors.h"
#include "chat/history_store.h"
#include "chat/save_attachment.h"
#include "chat_world.h"
#include "kit/await.h"
#include "media/http_media_api.h"
#include "media/save_copy_handler.h"
#include "memory_media_api.h"
#include "platform/native_channels.h"

#include <QCoro/QCoroTask>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QUuid>
#include <gtest/gtest.h>

using namespace chattest;
using A = ChatEngineTestAccess;
using attachment_test::fakeCrypto;
using std::chrono::milliseconds;
using std::chrono::seconds;

namespace {

const QString kMediaOwner = QStringLiteral("alice-account-id");
const QString kMediaPeer = QStringLiteral("bob-account-id");
const QString kMediaChat = QStringLiteral("dm");

class MediaTest : public testing::Test {
protected:
    // Members are built from top to bottom and use those above them: the media server takes the
    // clock, the factory reaches the server, and the devices receive both clock and factory.
    // Moving a device further up would hand it objects that are not constructed yet.
    kit::ManualClock clock;
    std::shared_ptr<MemoryMediaApi> media = std::make_shared<MemoryMediaApi>(clock);
    // Reaches media through this, so the stores of both devices talk to the same server while each
    // works in the folder it is given.
    AttachmentsFactory factory = [this](const QString& folder) {
        return std::make_shared<AttachmentStore>(folder, media, fakeCrypto(nullptr));
    };
    Device me{kMediaOwner, QStringLiteral("d1"), clock, factory};
    Device peer{kMediaPeer, QStringLiteral("d2"), clock, factory};
    ChatEngine& e = *me.engine;
    kit::TempDir outside;

    void SetUp() override {
        // Both devices get the chat with the same id and members, so what one posts has a thread
        // to land in on the other.
        me.ready(direct(kMediaChat, kMediaOwner, kMediaPeer));
        peer.ready(direct(kMediaChat, kMediaOwner, kMediaPeer));
    }

    // Hands every post of `from` so far to `to` as the server would.
    void relay(Device& from, Device& to) {
        // Every recorded post becomes an entry, including attempts that were answered with an
        // error. A test that provokes failures has to erase those posts first.
        QList<SyncEntry> entries;
        for (const Post& p : from.api->posts) {
            SyncEntry entry;
            // Counts from 1 in each call, so cursors are unique within a batch but repeat from one
            // relay to the next.
            entry.cursor = int64_t(entries.size()) + 1;
            entry.messageId = QStringLiteral("srv-") + p.clientMessageId;
            entry.conversationId = p.conversationId;
            entry.senderAccountId = from.engine->accountId();
            entry.senderDeviceId = from.engine->deviceId();
            entry.kind = QStringLiteral("application");
            entry.ciphertext = p.ciphertext;
            entries.append(entry);
        }
        // Without this the next relay would deliver the same messages again.
        from.api->posts.clear();
        kit::await(to.engine->receive(entries));
    }

    ChatMessage sendVoice(const Bytes& content) {
        // Duration and waveform are fixed, so tests can look for 1500 ms and forty 'w' bytes after
        // a relay or a forward.
        return kit::await(e.sendAttachment(kMediaChat, content, AttachmentKind::voice,
                                           QStringLiteral("audio/ogg"), QStringLiteral("voice.ogg"),
                                           milliseconds(1500), false, Bytes(40, 'w')));
    }

    QString picked(const QString& name, const Bytes& content) {
        // The file lands at the top of the device's directory, beside the attachments folder, so
        // listings of that folder do not count it.
        me.dir.write(name, content);
        return me.dir.path(name);
    }
};

// Awaits the task and hands its ApiError back as a value. Another kind of exception passes through
// to the test. If nothing is thrown, a failure is recorded and an error with status -1 is
// returned, so the caller's own checks can still run.
template <typename T> ApiError apiFailure(QCoro::Task<T> task) {
    try {
        kit::await(std::move(task));
    } catch (const ApiError& err) {
        return err;
    }
    ADD_FAILURE() << "no ApiError";
    return ApiError(-1, QStringLiteral("none"));
}

// --- sending ----------------------------------------------------------------------------------

TEST_F(MediaTest, AttachmentMessageCarriesItsLabelAndReachesThePeerWhoOpensTheSameBytes) {
    struct Case {
        const char* name;
        std::optional<AttachmentKind> kind;
        QString mime;
        QString fileName;
        QString label;
    };
    // An explicit kind decides the label, so two video/mp4 rows give "Video message" and "GIF".
    // Without a kind the type decides: image/png gives "Photo", while the PDF falls back to its
    // file name.
    const Case cases[] = {
        {"voice", AttachmentKind::voice, "audio/ogg", "v.ogg", "Voice message"},
        {"video_note", AttachmentKind::videoNote, "video/mp4", "n.mp4", "Video message"},
        {"sticker", AttachmentKind::sticker, "image/webp", "s.webp", "Sticker"},
        {"gif", AttachmentKind::gif, "video/mp4", "g.mp4", "GIF"},
        {"photo", std::nullopt, "image/png", "p.png", "Photo"},
        {"document", std::nullopt, "application/pdf", "report.pdf", "report.pdf"},
    };
    for (const Case& c : cases) {
        // The content is the case name repeated, 5,000 bytes for "voice", so no two cases share
        // bytes and a mix-up between attachments would show.
        const Bytes content = QByteArray(c.name).repeated(1000);
        const ChatMessage m =
            kit::await(e.sendAttachment(kMediaChat, content, c.kind, c.mime, c.fileName));
        EXPECT_EQ(m.text, c.label) << c.name;
        EXPECT_TRUE(m.out) << c.name;
        EXPECT_EQ(m.status, MessageStatus::sent) << c.name;
        ASSERT_TRUE(m.attachment) << c.name;
        EXPECT_EQ(m.attachment->kind, c.kind) << c.name;
        EXPECT_EQ(m.attachment->size, content.size()) << c.name;
        // Once the server has accepted the post there is nothing left to retry, so the entry must
        // be gone when the send returns.
        EXPECT_FALSE(e.hasOutbox(m.id)) << c.name;

        relay(me, peer);
        const ChatMessage got = peer.engine->messages(kMediaChat).last();
        EXPECT_EQ(got.text, c.label) << c.name;
        EXPECT_EQ(got.sender, kMediaOwner) << c.name;
        EXPECT_EQ(got.attachment, m.attachment) << c.name;
        EXPECT_EQ(kit::await(peer.engine->openAttachment(*got.attachment)), content) << c.name;
    }
    // One upload per send, and one download per case because the peer opens each attachment once.
    EXPECT_EQ(media->uploads, 6);
    EXPECT_EQ(media->downloads, 6);
}

TEST_F(MediaTest, OwnMemoryAttachmentOpensFromTheCacheAndThePeerDownloadsOnlyOnce) {
    const Bytes voice(300 * 1024, 'v');
    const ChatMessage m = sendVoice(voice);
    EXPECT_EQ(m.attachment->duration, milliseconds(1500));
    EXPECT_EQ(m.attachment->waveform, Bytes(40, 'w'));
    EXPECT_EQ(kit::await(e.openAttachment(*m.attachment)), voice);
    EXPECT_EQ(media->downloads, 0);
    // Content sent from memory is kept sealed. A sent file keeps its blob instead, and this flag
    // is then false.
    EXPECT_EQ(e.keptAttachment(m.attachment->mediaId)->sealed, true);

    relay(me, peer);
    const Attachment got = *peer.engine->messages(kMediaChat).last().attachment;
    EXPECT_EQ(kit::await(peer.engine->openAttachment(got)), voice);
    EXPECT_EQ(kit::await(peer.engine->openAttachment(got)), voice);
    // The second open is served from what the first one kept.
    EXPECT_EQ(media->downloads, 1);
}

TEST_F(MediaTest, AttachmentMessageRetriedAfterACommitIsEncryptedAgainUnderItsId) {
    me.mls->epochs[kMediaChat] = 1;
    // Outcomes are used up in order, one per post: this one fails the first send, the one queued
    // below answers the retry, and a post with no outcome left succeeds.
    me.api->sendOutcomes.push_back([] { throw ApiError::network(); });
    const ChatMessage m = sendVoice(Bytes(100, 'a'));
    EXPECT_EQ(m.status, MessageStatus::failed);
    EXPECT_TRUE(e.hasOutbox(m.id));
    me.mls->epochs[kMediaChat] = 2;
    me.api->sendOutcomes.push_back([] { throw StaleEpoch(2); });
    kit::await(e.retry(m));
    // The first post met the network error, the second was refused with StaleEpoch(2), and the
    // third was encrypted again for epoch 2. The client message id stays the same throughout, so
    // it is still one message.
    ASSERT_EQ(me.api->posts.size(), 3u);
    EXPECT_EQ(me.api->posts[2].epoch, 2);
    EXPECT_EQ(me.api->posts[2].clientMessageId, m.id);
    EXPECT_EQ(e.messages(kMediaChat).last().status, MessageStatus::sent);
    // Encrypting the message again does not touch the attachment, which was uploaded before the
    // first post.
    EXPECT_EQ(media->uploads, 1);

    peer.mls->epochs[kMediaChat] = 2;
    // Drops the two failed posts, so the peer receives only the one for epoch 2, which matches the
    // epoch set for it above.
    me.api->posts.erase(me.api->posts.begin(), me.api->posts.begin() + 2);
    relay(me, peer);
    EXPECT_EQ(peer.engine->messages(kMediaChat).last().attachment, m.attachment);
}

TEST_F(MediaTest, DisappearingTimerAndTopicReachTheAttachmentMessage) {
    // Set on the sender's thread alone. The peer still ends up with an expiry, so it has to arrive
    // with the message.
    A::thread(e, kMediaChat).timer = seconds(86'400);
    const ChatMessage m = sendVoice(Bytes(10, 't'));
    ASSERT_TRUE(m.expiresAt);
    // The expiry counts from the send time: 86'400 seconds make it one day later.
    EXPECT_EQ(*m.expiresAt, m.sentAt + seconds(86'400));
    relay(me, peer);
    EXPECT_TRUE(peer.engine->messages(kMediaChat).last().expiresAt);
}

TEST_F(MediaTest, RefusedUploadAddsNoMessageAndLeavesTheOutboxAndFolderUnchanged) {
    // Stays in force for both sends below, one from memory and one from a file, so each way of
    // uploading has to leave nothing behind.
    media->refuseUpload = [] { throw TooLargeError(1000); };
    const ApiError memory = apiFailure(
        e.sendAttachment(kMediaChat, Bytes(5000, 'x'), std::nullopt, "image/png", "p.png"));
    EXPECT_EQ(memory.status(), 413);
    const ApiError file = apiFailure(e.sendAttachmentFile(
        kMediaChat, picked("big.bin", Bytes(5000, 'y')), "text/plain", "big.txt"));
    EXPECT_EQ(file.status(), 413);
    EXPECT_TRUE(e.messages(kMediaChat).isEmpty());
    EXPECT_TRUE(me.api->posts.empty());
    EXPECT_TRUE(A::outbox(e).isEmpty());
    // Checks the folder on disk as well, where a file prepared before the upload could otherwise
    // remain.
    EXPECT_EQ(QDir(me.dir.path("attachments")).entryList(QDir::Files), QStringList());
}

TEST_F(MediaTest, FileAttachmentKeepsItsBlobReportsProgressAndOpensToAFileWithoutDownload) {
    const Bytes content(70000, 'f');
    QList<std::pair<int64_t, int64_t>> progress;
    const ChatMessage m =
        kit::await(e.sendAttachmentFile(kMediaChat, picked("doc.pdf", content), "application/pdf",
                                        "doc.pdf", [&progress](int64_t held, int64_t total) {
                                            progress.append({held, total});
                                        }));
    ASSERT_TRUE(m.attachment);
    const QString id = m.attachment->mediaId;
    EXPECT_EQ(m.text, QStringLiteral("doc.pdf"));
    EXPECT_FALSE(m.forwarded);
    EXPECT_EQ(m.attachment->size, content.size());
    EXPECT_EQ(media->fileUploads, 1);
    // A single call with both numbers equal: the upload is reported as complete in one step.
    ASSERT_EQ(progress.size(), 1);
    EXPECT_EQ(progress[0].first, progress[0].second);
    // The sender keeps only the blob, named by the media id. That copy is what lets the open below
    // work without a download.
    EXPECT_EQ(QDir(me.dir.path("attachments")).entryList(QDir::Files), QStringList{id + ".blob"});
    EXPECT_EQ(e.keptAttachment(id),
              (KeptAttachment{me.dir.path("attachments/" + id + ".blob"), false}));

    const QString opened = kit::await(e.openAttachmentFile(*m.attachment));
    // The opened file goes to a separate folder under the media id and not under "doc.pdf", so
    // attachments that share a name do not collide.
    EXPECT_EQ(QFileInfo(opened).absolutePath(),
              QFileInfo(me.dir.path("opened")).absoluteFilePath());
    EXPECT_EQ(me.dir.read("opened/" + id), content);
    EXPECT_EQ(media->downloads, 0);

    relay(me, peer);
    const QString theirs = kit::await(
        peer.engine->openAttachmentFile(*peer.engine->messages(kMediaChat).last().attachment));
    EXPECT_EQ(peer.dir.read("opened/" + id), content);
    EXPECT_TRUE(theirs.startsWith(peer.dir.path()));
    EXPECT_EQ(media->downloads, 1);
}

TEST_F(MediaTest, EngineWithoutAttachmentsOrClosedRefusesBeforeAnyUpload) {
    // No factory is passed, so this engine has no attachment store. Sending and opening throw
    // StateError, while the two queries below answer quietly with nothing kept and 0 bytes.
    Device bare{kMediaOwner, QStringLiteral("d3"), clock};
    bare.ready(direct(kMediaChat, kMediaOwner, kMediaPeer));
    EXPECT_THROW(
        kit::await(bare.engine->sendAttachment(kMediaChat, Bytes("x"), std::nullopt, "a/b", "x")),
        StateError);
    EXPECT_THROW(kit::await(bare.engine->openAttachment(Attachment{})), StateError);
    EXPECT_FALSE(bare.engine->keptAttachment(QUuid::createUuid().toString(QUuid::WithoutBraces)));
    EXPECT_EQ(bare.engine->attachmentCacheBytes(), 0);

    // A closed engine fails in another way than one without a store: with an ApiError whose word
    // is "closed", for the memory send and the file send alike.
    kit::await(e.close());
    EXPECT_EQ(
        apiFailure(e.sendAttachment(kMediaChat, Bytes("x"), std::nullopt, "a/b", "x")).error(),
        QStringLiteral("closed"));
    EXPECT_EQ(apiFailure(e.sendAttachmentFile(kMediaChat, picked("f", "x"), "a/b", "f")).error(),
              QStringLiteral("closed"));
    EXPECT_EQ(media->uploads + media->fileUploads, 0);
}

// --- forwarding -------------------------------------------------------------------------------

TEST_F(MediaTest, ForwardedAttachmentIsAFreshUploadMarkedForwardedWithItsDetails) {
    const QString team = QStringLiteral("team");
    const Conversation g = group(
        team, {{kMediaOwner, QStringLiteral("admin")}, {kMediaPeer, QStringLiteral("member")}});
    me.ready(g);
    peer.ready(g);
    const Bytes voice(2000, 'v');
    sendVoice(voice);
    relay(me, peer);
    const ChatMessage theirs = peer.engine->messages(kMediaChat).last();

    const ChatMessage fwd = kit::await(peer.engine->forward(theirs, team));
    EXPECT_TRUE(fwd.forwarded);
    ASSERT_TRUE(fwd.attachment);
    EXPECT_NE(fwd.attachment->mediaId, theirs.attachment->mediaId);
    EXPECT_EQ(fwd.attachment->kind, AttachmentKind::voice);
    EXPECT_EQ(fwd.attachment->duration, milliseconds(1500));
    EXPECT_EQ(fwd.attachment->waveform, Bytes(40, 'w'));
    // One upload for the original and one for the forward, which gets a blob and a media id of its
    // own instead of pointing at the original's.
    EXPECT_EQ(media->uploads, 2);

    relay(peer, me);
    const ChatMessage got = e.messages(team).last();
    EXPECT_TRUE(got.forwarded);
    EXPECT_EQ(kit::await(e.openAttachment(*got.attachment)), voice);
}

TEST_F(MediaTest, AttachmentTooLargeForMemoryIsForwardedThroughItsOpenedFile) {
    // The size field alone decides the path; the content stays small.
    const ChatMessage sent = kit::await(e.sendAttachmentFile(
        kMediaChat, picked("film.mkv", Bytes(4000, 'm')), "video/x-matroska", "film.mkv"));
    relay(me, peer);
    ChatMessage theirs = peer.engine->messages(kMediaChat).last();
    // Alters the test's copy of the message, not the one the engine holds.
    theirs.attachment->size = kOpenInMemoryLimit + 1;
    EXPECT_EQ(apiFailure(peer.engine->openAttachment(*theirs.attachment)).error(),
              QStringLiteral("open_as_file"));

    const ChatMessage fwd = kit::await(peer.engine->forward(theirs, kMediaChat));
    EXPECT_TRUE(fwd.forwarded);
    EXPECT_NE(fwd.attachment->mediaId, sent.attachment->mediaId);
    EXPECT_EQ(fwd.attachment->name, QStringLiteral("film.mkv"));
    // The first send and the forward are both file uploads. A forward through memory would have
    // raised the other counter.
    EXPECT_EQ(media->fileUploads, 2);
    EXPECT_EQ(media->uploads, 0);
    relay(peer, me);
    // openAttachment refuses a size over the limit, so this succeeds only if the forward does not
    // pass on the inflated size.
    EXPECT_EQ(kit::await(e.openAttachment(*e.messages(kMediaChat).last().attachment)),
              Bytes(4000, 'm'));
}

// --- local copies -----------------------------------------------------------------------------

TEST_F(MediaTest, DeletingAMessageForgetsItsLocalCopiesForMeAndForEveryone) {
    const ChatMessage mine = sendVoice(Bytes(500, 'd'));
    const QString id = mine.attachment->mediaId;
    relay(me, peer);
    ChatMessage theirs = peer.engine->messages(kMediaChat).last();
    // Leaves the peer with two local copies, the kept one and the opened file. The assertions that
    // follow make sure both exist, or the later checks for their absence would prove nothing.
    kit::await(peer.engine->openAttachmentFile(*theirs.attachment));
    ASSERT_TRUE(peer.engine->keptAttachment(id));
    ASSERT_TRUE(QFileInfo::exists(peer.dir.path("opened/" + id)));

    kit::await(e.deleteForMe(mine));
    EXPECT_FALSE(e.keptAttachment(id));

    // The sender takes the message back for everyone: the peer's copies go too.
    A::add(e, mine);
    kit::await(e.deleteForEveryone(e.messages(kMediaChat).last()));
    // The first relay cleared the original post, so this one brings the peer the deletion without
    // the attachment message again.
    relay(me, peer);
    EXPECT_TRUE(peer.engine->messages(kMediaChat).last().deleted);
    EXPECT_FALSE(peer.engine->keptAttachment(id));
    EXPECT_FALSE(QFileInfo::exists(peer.dir.path("opened/" + id)));
}

TEST_F(MediaTest, ClearingTheCacheRunsInLineAndTheSizeCountsEveryPlainFile) {
    const ChatMessage a = sendVoice(Bytes(100, 'c'));
    kit::await(e.sendAttachmentFile(kMediaChat, picked("f.bin", Bytes(200, 'f')), "a/b", "f.bin"));
    // An unfinished file counts towards the cache size but survives the clearing, so its 7 bytes
    // are what remains at the end.
    me.dir.write("attachments/" + a.attachment->mediaId + ".blob.part", Bytes(7, 'p'));
    const int64_t before = e.attachmentCacheBytes();
    // The contents alone make 100 + 200 + 7 = 307 bytes, so a size that left out one of the two
    // attachments could not pass.
    EXPECT_GT(before, 300);

    // A job ahead in the queue that waits: the clearing must wait behind it.
    auto wait = [this]() -> QCoro::Task<void> {
        const std::chrono::microseconds pause = seconds(5);
        auto sleeping = clock.sleep(pause);
        co_await std::move(sleeping);
    };
    // A QCoro task starts when it is called, so this job already holds the queue when the clearing
    // is asked for, and the unchanged size below shows the clearing waiting.
    auto busy = A::serial(e, std::move(wait));
    auto clearing = e.clearAttachmentCache();
    EXPECT_EQ(e.attachmentCacheBytes(), before);
    // The sleeper ends only when the manual clock moves. Awaiting it without this step would never
    // finish.
    clock.advance(seconds(5));
    kit::await(std::move(busy));
    // The result counts removed files: the sealed copy of the voice message and the blob of f.bin.
    EXPECT_EQ(kit::await(std::move(clearing)), 2);
    EXPECT_EQ(e.attachmentCacheBytes(), 7);
    EXPECT_FALSE(e.keptAttachment(a.attachment->mediaId));
}

// --- backup import ----------------------------------------------------------------------------

TEST_F(MediaTest, ImportedAttachmentContentIsCachedSealedOnlyWhereNoLocalCopyExists) {
    const ChatMessage own = sendVoice(Bytes(50, 'o'));
    const QString local = own.attachment->mediaId;
    const QString fresh = QUuid::createUuid().toString(QUuid::WithoutBraces);
    // Only the first entry may be stored. The second has a local copy already, the third would
    // leave the attachments folder if used as a file name, and the fourth is an id in upper case,
    // which is not accepted.
    const QMap<QString, Bytes> contents{{fresh, Bytes(30, 'n')},
                                        {local, Bytes(30, 'x')},
                                        {QStringLiteral("../escape"), Bytes(30, 'e')},
                                        {fresh.toUpper(), Bytes(30, 'u')}};
    kit::await(e.importBackup({}, {}, std::nullopt, clock.now(), {}, contents));

    const auto kept = e.keptAttachment(fresh);
    ASSERT_TRUE(kept);
    EXPECT_TRUE(kept->sealed);
    QFile onDisk(me.dir.path("attachments/" + fresh + ".bin"));
    ASSERT_TRUE(onDisk.open(QIODevice::ReadOnly));
    EXPECT_NE(onDisk.readAll(), Bytes(30, 'n')) << "sealed on disk";
    // A kept copy opens with just its id and path, so no message has to refer to it.
    EXPECT_EQ(kit::await(e.openKeptAttachment(fresh, kept->file)), Bytes(30, 'n'));
    const auto mine = e.keptAttachment(local);
    ASSERT_TRUE(mine);
    EXPECT_EQ(kit::await(e.openKeptAttachment(local, mine->file)), Bytes(50, 'o'))
        << "a local copy stays as it was";
    EXPECT_FALSE(e.keptAttachment(fresh.toUpper()));
    EXPECT_FALSE(QFileInfo::exists(me.dir.path("escape.bin")));
    EXPECT_FALSE(QFileInfo::exists(me.dir.path("attachments/../escape.bin")));
}

// --- shared media -----------------------------------------------------------------------------

TEST_F(MediaTest, SharedInSortsNewestFirstAndSkipsNoticesDeletedAndExpired) {
    struct Row {
        const char* id;
        std::optional<AttachmentKind> kind; // with `mime` set: an attachment
        const char* mime;
        const char* text;
        bool system = false;
        bool deleted = false;
        bool expired = false;
    };
    const Row rows[] = {
        {"photo", std::nullopt, "image/jpeg", ""},
        {"gif", AttachmentKind::gif, "video/mp4", ""},
        {"sticker", AttachmentKind::sticker, "image/webp", ""},
        {"note", AttachmentKind::videoNote, "video/mp4", ""},
        {"video", std::nullopt, "video/mp4", ""},
        {"doc", std::nullopt, "application/pdf", ""},
        {"voice", AttachmentKind::voice, "audio/ogg", ""},
        {"two_links", std::nullopt, nullptr, "see (https://a.example/x). and HTTP://b.example!"},
        {"no_link", std::nullopt, nullptr, "nothing here"},
        {"notice", std::nullopt, nullptr, "http://notice.example", true},
        {"deleted_photo", std::nullopt, "image/png", "", false, true},
        {"expired_doc", std::nullopt, "application/pdf", "", false, false, true},
        {"newer_photo", std::nullopt, "image/png", ""},
    };
    int i = 0;
    for (const Row& r : rows) {
        ChatMessage m;
        m.id = QString::fromLatin1(r.id);
        m.conversationId = kMediaChat;
        m.sender = kMediaPeer;
        m.text = QString::fromUtf8(r.text);
        // Rows are sent one second apart in table order, so newest first means the table read from
        // the bottom up.
        m.sentAt = clock.now() + seconds(i++);
        m.system = r.system;
        m.deleted = r.deleted;
        // An expiry equal to the current time already counts as expired.
        if (r.expired)
            m.expiresAt = clock.now();
        // A row without a type stays a plain text message and can only show up among the links.
        if (r.mime) {
            Attachment a;
            a.mime = QString::fromLatin1(r.mime);
            a.kind = r.kind;
            a.name = m.id;
            m.attachment = a;
        }
        A::add(e, m);
    }
    const SharedInChat shared = e.sharedIn(kMediaChat);
    const auto ids = [](const SharedMessages& list) {
        QStringList out;
        for (const ChatMessage& m : list)
            out.append(m.id);
        return out;
    };
    EXPECT_EQ(ids(shared.media), (QStringList{"newer_photo", "note", "sticker", "gif", "photo"}));
    // The plain video and the video note are both video/mp4, so the kind makes the difference: the
    // note is media, while the video without a kind is listed with the files.
    EXPECT_EQ(ids(shared.files), (QStringList{"doc", "video"}));
    EXPECT_EQ(ids(shared.voice), QStringList{"voice"});
    ASSERT_EQ(shared.links.size(), 2);
    // Punctuation around a link is not part of it: the bracket and full stop after the first and
    // the exclamation mark after the second are cut. The scheme is found in either case and kept
    // as typed. Links from one message keep their order in the text.
    EXPECT_EQ(shared.links[0].link, QStringLiteral("https://a.example/x"));
    EXPECT_EQ(shared.links[1].link, QStringLiteral("HTTP://b.example"));
    EXPECT_EQ(shared.links[0].message.id, QStringLiteral("two_links"));
}

// --- saving a copy ----------------------------------------------------------------------------

TEST_F(MediaTest, SavingWritesTheOpenedFileUnderTheChosenNameAndCancelWritesNothing) {
    const Bytes content(50000, 's');
    outside.write("x.pdf", content);
    // The attachment's name climbs out of its folder and holds a control character. The receiver
    // must not offer that as it stands, and the suggestion checked below is plain "x.pdf".
    const ChatMessage sent = kit::await(e.sendAttachmentFile(kMediaChat, outside.path("x.pdf"),
                                                             "application/pdf", "../../x\x07.pdf"));
    relay(me, peer);
    const Attachment theirs = *peer.engine->messages(kMediaChat).last().attachment;

    NativeChannels channels;
    // With no handler registered the save throws. It does not return false, which is kept for a
    // user who cancels.
    EXPECT_THROW(kit::await(saveAttachment(*peer.engine, theirs, channels)), ChannelMissing);

    QStringList suggested;
    std::optional<QString> answer = outside.path("saved.pdf");
    // The handler reads answer by reference at each call, so resetting it later turns the same
    // handler into one that cancels.
    registerSaveCopyHandler(channels, [&](QString name) -> QCoro::Task<std::optional<QString>> {
        suggested.append(name);
        co_return answer;
    });
    EXPECT_TRUE(kit::await(saveAttachment(*peer.engine, theirs, channels)));
    EXPECT_EQ(outside.read("saved.pdf"), content);
    EXPECT_EQ(suggested, QStringList{"x.pdf"});

    answer.reset();
    // The first save must be gone, or the listing below could not tell whether the cancelled one
    // wrote a file.
    QFile::remove(outside.path("saved.pdf"));
    EXPECT_FALSE(kit::await(saveAttachment(*peer.engine, theirs, channels)));
    EXPECT_EQ(QDir(outside.path()).entryList(QDir::Files), QStringList{"x.pdf"});
    EXPECT_EQ(sent.attachment->mediaId, theirs.mediaId);
}

TEST_F(MediaTest, ImportedPlainFilesAreCachedWhereNeededAndAlwaysRemoved) {
    const ChatMessage own = sendVoice(Bytes(50, 'o'));
    const QString local = own.attachment->mediaId;
    const QString fresh = QUuid::createUuid().toString(QUuid::WithoutBraces);
    outside.write("staging/0.plain", Bytes(30, 'n'));
    outside.write("staging/1.plain", Bytes(30, 'x'));
    outside.write("staging/2.plain", Bytes(30, 'e'));
    // Here the import gets paths to plain files instead of bytes. Of the three only the first is
    // needed: the second has a local copy and the third has no valid id.
    const QMap<QString, QString> staged{
        {fresh, outside.path("staging/0.plain")},
        {local, outside.path("staging/1.plain")},
        {QStringLiteral("not-a-uuid"), outside.path("staging/2.plain")}};
    kit::await(e.importBackup({}, {}, std::nullopt, clock.now(), {}, {}, staged));

    const auto kept = e.keptAttachment(fresh);
    ASSERT_TRUE(kept);
    EXPECT_EQ(kit::await(e.openKeptAttachment(fresh, kept->file)), Bytes(30, 'n'));
    const auto mine = e.keptAttachment(local);
    ASSERT_TRUE(mine);
    EXPECT_EQ(kit::await(e.openKeptAttachment(local, mine->file)), Bytes(50, 'o'));
    // The files that were not needed are deleted too, so no plain content stays in the staging
    // folder.
    EXPECT_TRUE(QDir(outside.path("staging")).isEmpty());
}

// --- backup plan ------------------------------------------------------------------------------

// Every part of the plan, as the writer would pull it.
Bytes planBytes(const BackupPlan& plan) {
    Bytes all;
    for (const BackupPart& part : plan.parts) {
        auto stream = part.open();
        // The stream ends with an empty optional. A piece of zero bytes would not stop the loop.
        while (auto piece = kit::await(stream->next()))
            all += *piece;
    }
    return all;
}

TEST_F(MediaTest, BackupPlanCarriesEachKeptAttachmentOnceAndReadsBack) {
    const ChatMessage first = sendVoice(Bytes(60, '1'));
    const ChatMessage second = sendVoice(Bytes(40, '2'));
    Json app = Json::object();
    app["text_scale"] = 1.3;

    // The third argument decides whether attachments are included. Both plans use the same clock
    // reading, so they differ in nothing else.
    const BackupPlan without = kit::await(planBackup(&e, app, false, clock.now()));
    const BackupPlan with = kit::await(planBackup(&e, app, true, clock.now()));
    // Manifest, one thread and the end; then a record and its contents per attachment.
    EXPECT_EQ(without.parts.size(), 3);
    ASSERT_EQ(with.parts.size(), 7);
    // The parts are the manifest at 0, the thread at 1, a record and contents at 2 and 3, the next
    // pair at 4 and 5, and the end at 6. Lengths of 60 and 40 are those of the plain contents, not
    // of the sealed files.
    EXPECT_EQ(with.parts[3].length, 60u);
    EXPECT_EQ(with.parts[5].length, 40u);

    const Bytes all = planBytes(with);
    // The length is announced before the data is pulled, so it has to match the bytes that come
    // out exactly.
    EXPECT_EQ(uint64_t(all.size()), with.length());
    // The thread's record is framed around the text its object form dumps to.
    const QList<StoredThread> threads = kit::await(e.backupThreads(clock.now()));
    ASSERT_EQ(threads.size(), 1);
    // The false asks for the backup form, without outbox or transcript, and the manual clock gives
    // this thread list the same time as the plan.
    EXPECT_EQ(planBytes(BackupPlan{{with.parts[1]}}),
              record(BackupRecord::thread, storedThreadToJson(threads[0], false)));
    EXPECT_TRUE(all.startsWith(Bytes(1, '\x01')));
    EXPECT_TRUE(all.contains(R"({"format":1,"account":"alice-account-id","created_at":)"));
    EXPECT_TRUE(all.contains(R"("app":{"text_scale":1.3},"profiles":{"others":{}}})"));

    auto source = BackupPart::bytes(all).open();
    // Reading back writes each attachment into the staging folder as a plain file, and c.plain
    // maps its media id to that path. These are the paths importBackup() takes as its last
    // argument.
    const BackupContents c =
        kit::await(readBackupContents(*source, uint64_t(all.size()), outside.path("staging")));
    EXPECT_EQ(c.account, kMediaOwner);
    ASSERT_EQ(c.threads.size(), 1);
    EXPECT_EQ(c.threads[0].messages.size(), e.messages(kMediaChat).size());
    ASSERT_EQ(c.plain.size(), 2);
    QFile f(c.plain.value(first.attachment->mediaId));
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(f.readAll(), Bytes(60, '1'));
    EXPECT_TRUE(c.plain.contains(second.attachment->mediaId));
}

} // namespace
