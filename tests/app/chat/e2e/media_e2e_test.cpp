// Attachments between real engines over the local server: accounts A (devices A1, A2) and B
// (B1), every engine opened over its chat folder as the app opens it.
#include "api/api_error.h"
#include "api/http_messaging_api.h"
#include "chat/chat_engine.h"
#include "chat/chat_screen_engine.h"
#include "chat/save_attachment.h"
#include "chat/shared/media_viewer_model.h"
#include "chat/shared/shared_media_model.h"
#include "chat/shared/shared_thumbs.h"
#include "kit/await.h"
#include "kit/chat_engine_access.h"
#include "kit/chat_world.h"
#include "kit/random_bytes.h"
#include "kit/temp_dir.h"
#include "l10n/locale_scope.h"
#include "media/save_copy_handler.h"
#include "platform/json.h"
#include "platform/native_channels.h"

#include <QBuffer>
#include <QCoro/QCoroTask>
#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QScopeGuard>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace {

using namespace std::chrono_literals;
using kit::ChatDevice;
using kit::EngineKind;

constexpr qint64 kMiB = 1024 * 1024;

// Gives empty bytes when the file cannot be opened, so a comparison with a real 32-byte digest
// fails cleanly. The hash reads from the open file itself, so large files need not be held in
// memory by the caller.
Bytes sha256Of(const QString& path) {
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    QCryptographicHash h(QCryptographicHash::Sha256);
    h.addData(&f);
    return h.result();
}

// A file of random bytes, written a mebibyte at a time; its SHA-256.
Bytes writeRandomFile(const QString& path, qint64 size) {
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly))
        return {};
    QCryptographicHash h(QCryptographicHash::Sha256);
    // The last block may be shorter than a mebibyte. For 1.5 MiB, left goes 1.5, 0.5, -0.5: two
    // blocks are written, the second of half a mebibyte, and the negative value ends the loop.
    for (qint64 left = size; left > 0; left -= kMiB) {
        const QByteArray block = kit::randomBytes(std::min(left, kMiB));
        f.write(block);
        h.addData(block);
    }
    return h.result();
}

// Sets up the state the media tests start from: two accounts that are friends, three devices with
// full engines, and a direct chat that all of them know. Tests take a journal mark, act, and then
// read which media requests the server saw after the mark.
class ChatMediaE2E : public ::testing::Test {
protected:
    std::unique_ptr<kit::ChatWorld> world;
    QString a, b;
    // These point into world, which owns the devices. A pointer stays usable across
    // world->reopen(), but the engine behind it is replaced, so call chat() anew each time instead
    // of keeping its result.
    ChatDevice* a1 = nullptr;
    ChatDevice* a2 = nullptr;
    ChatDevice* b1 = nullptr;
    QString dm;
    kit::TempDir files;

    void SetUp() override {
        world = std::make_unique<kit::ChatWorld>();
        // GTEST_SKIP returns from SetUp and gtest then leaves out the test body, so the null
        // device pointers are never used.
        if (!world->ready())
            GTEST_SKIP() << world->skipReason().toStdString();
        a = world->account();
        b = world->account();
        a1 = &world->device(a, QStringLiteral("A1"), EngineKind::full);
        a2 = &world->device(a, QStringLiteral("A2"), EngineKind::full);
        b1 = &world->device(b, QStringLiteral("B1"), EngineKind::full);
        world->befriend(*a1, *b1);
        dm = kit::await(a1->chat().openDirect(b), 60s).conversation.id;
        // A1 made the chat, and the other two learn of it only by syncing.
        sync({a2, b1});
        ASSERT_TRUE(b1->chat().thread(dm));
    }

    void sync(std::initializer_list<ChatDevice*> which) {
        for (ChatDevice* d : which)
            kit::await(d->chat().syncNow(), 60s);
    }
    // The server's journal position, to look at what came after it.
    qint64 journalEnd() const {
        // Reads the whole journal and takes the number of its last entry, or 0 when nothing has
        // been asked yet, which then means everything.
        const Json all = world->server.journal(0);
        return all.empty() ? 0 : all.back()["seq"].get<qint64>();
    }
    // Media requests since `since` by route ("GET /v1/media/{id}", "GET /blob/{id}", …); the
    // lookups of one device only when given (blob transfers carry no token, so name no device).
    QStringList mediaRequests(qint64 since, const ChatDevice* by = nullptr) const {
        QStringList out;
        for (const Json& e : world->server.journal(since)) {
            const QString route = QString::fromStdString(e["route"].get<std::string>());
            // A route is a method and a path template with a space between, so "PUT
            // /upload/{capability}" gives "/upload/{capability}".
            const QString path = route.section(QLatin1Char(' '), 1);
            const bool lookup = path.startsWith(QStringLiteral("/v1/media"));
            if (!lookup && !path.startsWith(QStringLiteral("/blob")) &&
                !path.startsWith(QStringLiteral("/upload")))
                continue;
            // The device filter drops other devices' lookups but lets every blob transfer through.
            // Counts for one device are therefore only meaningful if no other device transfers
            // anything after the mark.
            if (by && lookup &&
                (!e["device_id"].is_string() ||
                 QString::fromStdString(e["device_id"].get<std::string>()) != by->deviceId()))
                continue;
            out << route;
        }
        return out;
    }
    // The device's copy of a message sent elsewhere.
    std::optional<ChatMessage> on(ChatDevice& d, const ChatMessage& m) {
        // The key is the same on every device, so a message returned by the sender finds its copy
        // elsewhere. The result is empty until that device has synced.
        return d.chat().findMessage(m.conversationId, m.key());
    }
};

// One send, seen and opened on every device of both accounts.
struct SendCase {
    const char* name;
    qint64 size;
    // Chooses the pair of calls under test: the ones that work on file paths, or the ones that
    // hold the whole attachment in memory.
    bool fromFile;
    int uploadPuts; // PUTs of the blob: one whole, or one per 16 MiB range
};

// Printed by name: gtest would otherwise dump the bytes, padding included.
void PrintTo(const SendCase& c, std::ostream* os) {
    *os << c.name;
}

class AttachmentSendE2E : public ChatMediaE2E, public ::testing::WithParamInterface<SendCase> {};

TEST_P(AttachmentSendE2E, ReachesEveryDeviceAndOpensWithOneDownloadEach) {
    const SendCase& c = GetParam();
    // The waveform is part of the attachment, so the equality check on the receiving devices also
    // shows that it travelled intact.
    const Bytes waveform(40, char(7));
    Bytes plaintext;
    Bytes digest;
    // Taken before sending, so the counts below cover the upload and nothing from SetUp.
    qint64 mark = journalEnd();
    ChatMessage sent;
    if (c.fromFile) {
        digest = writeRandomFile(files.path("clip.mp4"), c.size);
        sent = kit::await(a1->chat().sendAttachmentFile(dm, files.path("clip.mp4"),
                                                        QStringLiteral("video/mp4"),
                                                        QStringLiteral("clip.mp4")),
                          120s);
    } else {
        plaintext = kit::randomBytes(c.size);
        digest = QCryptographicHash::hash(plaintext, QCryptographicHash::Sha256);
        sent = kit::await(a1->chat().sendAttachment(
                              dm, plaintext, AttachmentKind::voice, QStringLiteral("audio/ogg"),
                              QStringLiteral("voice.ogg"), 4200ms, false, waveform),
                          60s);
    }
    ASSERT_EQ(sent.status, MessageStatus::sent);
    ASSERT_TRUE(sent.attachment);
    EXPECT_EQ(sent.attachment->size, c.size);
    EXPECT_EQ(mediaRequests(mark).filter(QStringLiteral("PUT ")).size(), c.uploadPuts)
        << mediaRequests(mark).join(" | ").toStdString();
    // The sender keeps its own copy, so sending must not fetch anything back.
    EXPECT_TRUE(mediaRequests(mark).filter(QStringLiteral("GET ")).isEmpty());

    sync({b1, a2});
    for (ChatDevice* d : {b1, a2}) {
        const auto m = on(*d, sent);
        ASSERT_TRUE(m) << d->name.toStdString();
        ASSERT_TRUE(m->attachment);
        // Compares the whole attachment, not only its media id, so each device must have received
        // the same description that the sender holds.
        EXPECT_EQ(*m->attachment, *sent.attachment) << d->name.toStdString();
        EXPECT_EQ(m->text,
                  c.fromFile ? QStringLiteral("clip.mp4") : QStringLiteral("Voice message"))
            << d->name.toStdString();
    }

    // Each receiving device downloads once; a second open and the sender's own open are
    // answered from the local copies.
    const auto open = [&](ChatDevice& d) {
        // Starts from the device's own copy of the message, as the app would. It is dereferenced
        // unchecked, so this may only run after the loop above has asserted that the copy exists.
        const Attachment att = *on(d, sent)->attachment;
        if (c.fromFile) {
            const QString path = kit::await(d.chat().openAttachmentFile(att), 120s);
            return sha256Of(path);
        }
        const Bytes bytes = kit::await(d.chat().openAttachment(att), 60s);
        return QCryptographicHash::hash(bytes, QCryptographicHash::Sha256);
    };
    for (ChatDevice* d : {b1, a2}) {
        // A new mark for each device, because the blob downloads counted below cannot be told
        // apart by device.
        mark = journalEnd();
        EXPECT_EQ(open(*d), digest) << d->name.toStdString();
        const QStringList asked = mediaRequests(mark, d);
        EXPECT_EQ(asked.filter(QStringLiteral("GET /v1/media/")).size(), 1)
            << d->name.toStdString() << ": " << asked.join(" | ").toStdString();
        // A large file may come in several pieces, so only the presence of a download is checked
        // here. The small voice message is held to an exact total below.
        EXPECT_FALSE(asked.filter(QStringLiteral("GET /blob/")).isEmpty())
            << d->name.toStdString() << ": " << asked.join(" | ").toStdString();
        if (!c.fromFile) {
            EXPECT_EQ(asked.size(), 2) << "one lookup and one whole download";
        }
    }
    mark = journalEnd();
    // B1 opens for the second time and A1 for the first, and neither may cause a single media
    // request.
    EXPECT_EQ(open(*b1), digest);
    EXPECT_EQ(open(*a1), digest);
    EXPECT_EQ(mediaRequests(mark), QStringList());
}

// 300 KiB fits in one PUT. 40 MiB is cut into ranges of 16, 16 and about 8 MiB, hence three.
INSTANTIATE_TEST_SUITE_P(Sends, AttachmentSendE2E,
                         ::testing::Values(SendCase{"VoiceFromMemory", 300 * 1024, false, 1},
                                           SendCase{"FileInRanges", 40 * kMiB, true, 3}),
                         [](const auto& info) { return std::string(info.param.name); });

// An upload that the server ends for good: the send fails at once with the server's answer and
// leaves nothing behind.
struct FatalCase {
    const char* name;
    std::vector<Json> rules; // on the blob upload route, in order
    int status;
    const char* error;
    int puts; // blob PUTs made, the refused one included
};

// Printed by name: gtest would otherwise dump the bytes, padding included.
void PrintTo(const FatalCase& c, std::ostream* os) {
    *os << c.name;
}

class FatalUploadE2E : public ChatMediaE2E, public ::testing::WithParamInterface<FatalCase> {};

TEST_P(FatalUploadE2E, FailsAtOnceWithoutAMessageOrATemporaryBlob) {
    const FatalCase& c = GetParam();
    // 20 MiB needs two ranges, one of 16 MiB and one with the rest, so there is a second PUT for
    // the server to refuse.
    writeRandomFile(files.path("clip.mp4"), 20 * kMiB);
    for (const Json& rule : c.rules)
        ASSERT_TRUE(world->server.fault(rule));
    // The messages and outbox are recorded first and compared after the failure, so whatever SetUp
    // left there does not matter.
    const QList<ChatMessage> before = a1->chat().messages(dm);
    const auto outboxBefore = ChatEngineTestAccess::outbox(a1->chat()).keys();
    const qint64 mark = journalEnd();

    try {
        kit::await(a1->chat().sendAttachmentFile(dm, files.path("clip.mp4"),
                                                 QStringLiteral("video/mp4"),
                                                 QStringLiteral("clip.mp4")),
                   120s);
        // Reached only if the send succeeds. ADD_FAILURE records the failure without throwing, so
        // the checks below still run.
        ADD_FAILURE() << "sent";
    } catch (const ApiError& e) {
        EXPECT_EQ(e.status(), c.status);
        EXPECT_EQ(e.error(), QString::fromLatin1(c.error));
    }
    // No offset query and no second try of the refused range.
    EXPECT_EQ(mediaRequests(mark).filter(QStringLiteral("/upload/")),
              QStringList(c.puts, QStringLiteral("PUT /upload/{capability}")));
    EXPECT_EQ(a1->chat().messages(dm), before);
    EXPECT_EQ(ChatEngineTestAccess::outbox(a1->chat()).keys(), outboxBefore);
    // The sealed copy made for the upload must be gone from the sender's folder as well.
    EXPECT_EQ(QDir(a1->dir.path("attachments")).entryList(QDir::Files), QStringList());
    // The peer must not have heard of the failed send, so its message count equals the sender's
    // count from before.
    sync({b1});
    EXPECT_EQ(b1->chat().messages(dm).size(), before.size());
}

// Fault rules name the route by its template, the same form the journal reports, so one rule
// matches whatever capability an upload gets.
constexpr const char* kUploadRoute = "PUT /upload/{capability}";

// Each rule is used up by one request. In the first case the rule without a status lets the first
// range pass, and the second rule answers the next PUT with 409, so two PUTs are made. In the
// other case the first PUT is already refused.
INSTANTIATE_TEST_SUITE_P(
    Answers, FatalUploadE2E,
    ::testing::Values(FatalCase{"DigestMismatchOnTheSecondRange",
                                {Json{{"route", kUploadRoute}, {"times", 1}, {"delay_ms", 0}},
                                 Json{{"route", kUploadRoute},
                                      {"times", 1},
                                      {"status", 409},
                                      {"body", {{"error", "digest_mismatch"}}}}},
                                409,
                                "digest_mismatch",
                                2},
                      FatalCase{"ServerError",
                                {Json{{"route", kUploadRoute},
                                      {"times", 1},
                                      {"status", 500},
                                      {"body", {{"error", "internal"}}}}},
                                500,
                                "internal",
                                1}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(ChatMediaE2E, AttachmentLostBeforeARestartAndACommitIsSentAgainAndOpensEverywhere) {
    const Bytes voice = kit::randomBytes(64 * 1024);
    // Qt resends a dropped post once by itself, so the rule takes two.
    const Json drop = {
        {"route", "POST /v1/conversations/{id}/messages"}, {"times", 2}, {"drop", true}};
    ASSERT_TRUE(world->server.fault(drop));
    const ChatMessage lost = kit::await(
        a1->chat().sendAttachment(dm, voice, AttachmentKind::voice, QStringLiteral("audio/ogg"),
                                  QStringLiteral("voice.ogg"), 1500ms),
        60s);
    // The upload went through and only the message post was lost, so the send returns a failed
    // message that can be retried. A refused upload throws instead and leaves no message.
    ASSERT_EQ(lost.status, MessageStatus::failed);

    // From here on a new engine serves A1, so the failed message, its attachment and its outbox
    // entry must all have come from the folder.
    world->reopen(*a1);
    ASSERT_TRUE(on(*a1, lost));
    EXPECT_EQ(on(*a1, lost)->status, MessageStatus::failed);
    EXPECT_EQ(on(*a1, lost)->attachment, lost.attachment);
    EXPECT_TRUE(a1->chat().hasOutbox(lost.id));

    // The group moves on by a commit (B1 adds B's new device) before the retry.
    ChatDevice& b2 = world->device(b, QStringLiteral("B2"), EngineKind::full);
    // B1 does the adding, so A1 has to sync before its retry to catch up with the commit.
    kit::await(b1->chat().reconcileDevices(), 60s);
    sync({a1, &b2});
    // The retry is given the copy from the reopened engine, not the object returned before the
    // restart.
    kit::await(a1->chat().retry(*on(*a1, lost)), 60s);
    EXPECT_EQ(on(*a1, lost)->status, MessageStatus::sent);

    sync({b1, &b2, a2});
    for (ChatDevice* d : {b1, &b2, a2}) {
        // Found by the key from before the restart, so the retry must have kept it. B2 was not in
        // the group at the first attempt and can read the message only because the retry was sent
        // after it joined.
        const auto m = on(*d, lost);
        ASSERT_TRUE(m) << d->name.toStdString();
        EXPECT_EQ(m->text, QStringLiteral("Voice message"));
        EXPECT_EQ(kit::await(d->chat().openAttachment(*m->attachment), 60s), voice)
            << d->name.toStdString();
    }
}

TEST_F(ChatMediaE2E, EngineClosedAndGoneDuringAnUploadFailsTheSendAndTheNextEngineWorks) {
    writeRandomFile(files.path("clip.mp4"), 40 * kMiB);
    // The task is kept without being awaited, so the upload is still under way when the engine is
    // replaced.
    auto sending = a1->chat().sendAttachmentFile(
        dm, files.path("clip.mp4"), QStringLiteral("video/mp4"), QStringLiteral("clip.mp4"));
    // Signing out or quitting while the file is still being sealed and uploaded: the engine is
    // closed and destroyed under the running send, and a new one opens over the folder.
    world->reopen(*a1);
    // The task outlives its engine and must still finish, with an error and not by running into
    // the time limit. Status 0 means that no server answer stands behind the error.
    try {
        kit::await(std::move(sending), 120s);
        ADD_FAILURE() << "sent through a closed engine";
    } catch (const ApiError& e) {
        EXPECT_EQ(e.status(), 0);
        EXPECT_EQ(e.error(), QStringLiteral("closed"));
    }
    // A1's new engine and the peer are both checked, as a half-finished send could show up on
    // either side.
    sync({a1, b1});
    for (ChatDevice* d : {a1, b1})
        for (const ChatMessage& m : d->chat().messages(dm))
            EXPECT_FALSE(m.attachment) << d->name.toStdString();

    // Shows that the interrupted upload left the chat usable: the new engine sends in the same
    // thread and the peer can open the result.
    const Bytes photo = kit::randomBytes(50 * 1024);
    const ChatMessage sent =
        kit::await(a1->chat().sendAttachment(dm, photo, std::nullopt, QStringLiteral("image/png"),
                                             QStringLiteral("after.png")),
                   60s);
    ASSERT_EQ(sent.status, MessageStatus::sent);
    sync({b1});
    EXPECT_EQ(kit::await(b1->chat().openAttachment(*on(*b1, sent)->attachment), 60s), photo);
}

TEST_F(ChatMediaE2E, ForwardedPhotoIsAFreshUploadThatThePeerOpensToTheSameBytes) {
    const Bytes photo = kit::randomBytes(200 * 1024);
    const ChatMessage original =
        kit::await(b1->chat().sendAttachment(dm, photo, std::nullopt, QStringLiteral("image/jpeg"),
                                             QStringLiteral("beach.jpg")),
                   60s);
    ASSERT_EQ(original.status, MessageStatus::sent);
    const QString group =
        kit::await(a1->chat().createGroupChat({b}, QStringLiteral("Photos")), 60s).conversation.id;
    // A1 needs the original photo before it can forward it, and B1 needs the new group before it
    // can receive the copy.
    sync({a1, b1});
    ASSERT_TRUE(b1->chat().thread(group));

    // Set after the original upload and the syncs, so only the forward's own requests are counted.
    const qint64 mark = journalEnd();
    const ChatMessage forwarded = kit::await(a1->chat().forward(*on(*a1, original), group), 60s);
    EXPECT_EQ(forwarded.status, MessageStatus::sent);
    EXPECT_TRUE(forwarded.forwarded);
    ASSERT_TRUE(forwarded.attachment);
    // A new media id and one new upload request together show that the forward does not point at
    // the original blob.
    EXPECT_NE(forwarded.attachment->mediaId, original.attachment->mediaId);
    EXPECT_EQ(mediaRequests(mark, a1).filter(QStringLiteral("POST /v1/media/uploads")).size(), 1);

    sync({b1});
    const auto there = on(*b1, forwarded);
    ASSERT_TRUE(there);
    EXPECT_EQ(there->conversationId, group);
    EXPECT_TRUE(there->forwarded);
    // B1 sent the original itself, but the forwarded copy came from A1 and so counts as incoming.
    EXPECT_FALSE(there->out);
    ASSERT_TRUE(there->attachment);
    EXPECT_EQ(kit::await(b1->chat().openAttachment(*there->attachment), 60s), photo);
}

TEST_F(ChatMediaE2E, LargeReceivedFileIsSavedWhereTheUserChoosesWithItsNameMadeSafe) {
    const Bytes digest = writeRandomFile(files.path("big"), 150 * kMiB);
    const ChatMessage sent = kit::await(
        a1->chat().sendAttachmentFile(dm, files.path("big"), QStringLiteral("application/pdf"),
                                      QStringLiteral("../../x\u0007.pdf")),
        300s);
    ASSERT_EQ(sent.status, MessageStatus::sent);
    sync({b1});
    const Attachment received = *on(*b1, sent)->attachment;

    kit::TempDir chosen;
    QStringList suggested;
    // The handler below captures this by reference, so assigning to it later changes what the next
    // save dialog answers.
    std::optional<QString> answer = chosen.path("saved.pdf");
    NativeChannels channels;
    registerSaveCopyHandler(channels, [&](QString name) -> QCoro::Task<std::optional<QString>> {
        suggested << name;
        co_return answer;
    });

    EXPECT_TRUE(kit::await(saveAttachment(b1->chat(), received, channels), 300s));
    // The path parts and the control character are gone: "../../x", the 0x07 byte and ".pdf"
    // become "x.pdf".
    EXPECT_EQ(suggested, QStringList{"x.pdf"});
    EXPECT_EQ(sha256Of(chosen.path("saved.pdf")), digest);
    // Hidden and system files are listed too, so a temporary file left beside the saved one would
    // be noticed.
    EXPECT_EQ(QDir(chosen.path()).entryList(QDir::Files | QDir::Hidden | QDir::System),
              QStringList{"saved.pdf"});

    // Cancelled: nothing is written.
    answer = std::nullopt;
    // The first copy is removed so that an empty folder proves the cancelled save wrote nothing.
    QFile::remove(chosen.path("saved.pdf"));
    EXPECT_FALSE(kit::await(saveAttachment(b1->chat(), received, channels), 300s));
    EXPECT_EQ(QDir(chosen.path()).entryList(QDir::Files | QDir::Hidden | QDir::System),
              QStringList());

    // Nothing answers saving on this computer.
    NativeChannels none;
    // A missing handler throws, whereas a cancelled dialog returns false, so callers can tell the
    // two apart.
    EXPECT_THROW(kit::await(saveAttachment(b1->chat(), received, none), 60s), ChannelMissing);
}

TEST_F(ChatMediaE2E, WhatWasSharedListsEachKindAndItsPictureIsDownloadedOnceForThumbAndViewer) {
    // A real PNG is needed here, since the thumbnail and the viewer decode it. Random bytes would
    // do for the attachments that are only listed.
    QImage drawn(640, 480, QImage::Format_RGB32);
    drawn.fill(QColor(30, 120, 200));
    QBuffer png;
    png.open(QIODevice::WriteOnly);
    drawn.save(&png, "PNG");
    // No kind is given for the picture or the PDF. They must be sorted into media and documents by
    // their MIME type.
    const ChatMessage photo = kit::await(a1->chat().sendAttachment(dm, png.data(), std::nullopt,
                                                                   QStringLiteral("image/png"),
                                                                   QStringLiteral("sky.png")),
                                         60s);
    kit::await(a1->chat().sendAttachment(dm, kit::randomBytes(4096), std::nullopt,
                                         QStringLiteral("application/pdf"),
                                         QStringLiteral("plan.pdf")),
               60s);
    // The closing bracket and full stop after the address are there to check that they are not
    // taken as part of the link.
    kit::await(a1->chat().sendText(dm, QStringLiteral("see https://example.org/a).")), 60s);
    kit::await(a1->chat().sendAttachment(
                   dm, kit::randomBytes(2048), AttachmentKind::voice, QStringLiteral("audio/ogg"),
                   QString(), std::chrono::milliseconds(3000), false, Bytes(40, char(9))),
               60s);
    sync({b1});

    // The language is fixed to English, so the models' texts do not depend on the machine running
    // the test.
    LocaleScope scope(appDelegates());
    scope.setDeviceLocales({});
    scope.setFixedLocale(Locale(QStringLiteral("en")));
    LiveChatScreenEngine screen(b1->chat());
    SharedMediaModel shared(screen, dm, contextOf(scope), b1->clock);
    ASSERT_EQ(shared.media().size(), 1);
    EXPECT_EQ(shared.documents().size(), 1);
    EXPECT_EQ(shared.voice().size(), 1);
    ASSERT_EQ(shared.links().size(), 1);
    EXPECT_EQ(shared.links().first().toMap().value(QStringLiteral("text")).toString(),
              QStringLiteral("https://example.org/a"));

    // The mark comes before the thumbnail is asked for, so the single download counted at the end
    // covers both the thumbnail and the viewer.
    const qint64 mark = journalEnd();
    const QString id = shared.media().first().toMap().value(QStringLiteral("id")).toString();
    auto* thumb = qobject_cast<SharedThumb*>(shared.thumb(id));
    ASSERT_NE(thumb, nullptr);
    // The wait ends on any state other than loading, a failed one included, so the state is
    // checked separately afterwards.
    ASSERT_TRUE(kit::eventually(
        [thumb] { return thumb->stateValue() != SharedThumb::State::loading; }, 60s));
    EXPECT_EQ(thumb->state(), QStringLiteral("shown"));
    const std::optional<ChatMessage> there = shared.mediaMessage(id);
    ASSERT_TRUE(there);
    EXPECT_EQ(there->key(), photo.key());
    MediaViewerModel viewer(screen, *there, contextOf(scope), b1->clock);
    kit::await(viewer.loadNow(), 60s);
    // The size of the drawn image shows that the viewer decoded the full picture and not a reduced
    // one.
    EXPECT_EQ(viewer.pictureSize(), QSize(640, 480));
    EXPECT_EQ(mediaRequests(mark).filter(QStringLiteral("/blob")).size(), 1)
        << "the viewer opens the picture from the cache";
}

// From the shared media screen: a document saved where the save dialog says, the same in a
// protected chat opened locked with nothing written, and after a restart the pictures come
// from the device's own copy.
TEST_F(ChatMediaE2E,
       SharedMediaSavesADocumentOpensItLockedWhenProtectedAndReadsPicturesBackAfterARestart) {
    QImage drawn(320, 240, QImage::Format_RGB32);
    drawn.fill(QColor(200, 90, 40));
    QBuffer png;
    png.open(QIODevice::WriteOnly);
    drawn.save(&png, "PNG");
    kit::await(a1->chat().sendAttachment(dm, png.data(), std::nullopt, QStringLiteral("image/png"),
                                         QStringLiteral("sunset.png")),
               60s);
    const Bytes pdf = kit::randomBytes(64 * 1024);
    kit::await(a1->chat().sendAttachment(dm, pdf, std::nullopt, QStringLiteral("application/pdf"),
                                         QStringLiteral("plan.pdf")),
               60s);
    sync({b1});

    LocaleScope scope(appDelegates());
    scope.setDeviceLocales({});
    scope.setFixedLocale(Locale(QStringLiteral("en")));
    kit::TempDir chosen;
    QStringList suggested;
    // saveNow() takes no channels argument, so the handler is put on the process-wide instance.
    registerSaveCopyHandler(NativeChannels::instance(),
                            [&](QString name) -> QCoro::Task<std::optional<QString>> {
                                suggested << name;
                                co_return std::optional<QString>(chosen.path("saved.pdf"));
                            });
    // The handler refers to local variables of this test, so it has to be taken off before they
    // go. The guard also runs when an ASSERT leaves the test early.
    const auto unregister = qScopeGuard(
        [] { NativeChannels::instance().registerHandler(QStringLiteral("tambrisol/files"), {}); });
    {
        // The screen and the model live in an inner block, so they are gone before the reopen
        // below replaces the engine they refer to.
        LiveChatScreenEngine screen(b1->chat());
        SharedMediaModel shared(screen, dm, contextOf(scope), b1->clock);
        ASSERT_EQ(shared.documents().size(), 1);
        const QString id =
            shared.documents().first().toMap().value(QStringLiteral("id")).toString();
        kit::await(shared.saveNow(id), 60s);
        EXPECT_EQ(suggested, QStringList{"plan.pdf"});
        EXPECT_EQ(sha256Of(chosen.path("saved.pdf")),
                  QCryptographicHash::hash(pdf, QCryptographicHash::Sha256));
        // An empty notice means the save reported no trouble to the user.
        EXPECT_TRUE(shared.snack().isEmpty()) << shared.snack().toStdString();

        // Protected: the locked viewer is asked for and the dialog never comes.
        QFile::remove(chosen.path("saved.pdf"));
        // Both traces of the first save are cleared, so anything found below can only come from
        // the protected attempt.
        suggested.clear();
        SettingsChange protect;
        protect.protectedChat = true;
        kit::await(a1->chat().updateChatSettings(dm, protect), 60s);
        // A1 changes the setting, and B1 learns of it only by syncing, so each round of the wait
        // syncs again before looking.
        ASSERT_TRUE(kit::eventually([&] {
            sync({b1});
            return b1->chat().isProtected(dm);
        }));
        QStringList locked;
        QObject::connect(&shared, &SharedMediaModel::protectedOpenAsked,
                         [&locked](const QString& m) { locked << m; });
        QStringList played;
        shared.setProtectedPlayer([&played](QString file, QString) { played << file; });
        kit::await(shared.saveNow(id), 60s);
        // The same call as before must now ask for the locked viewer with this message's id,
        // without a save dialog or a written file.
        EXPECT_EQ(locked, QStringList{id});
        EXPECT_TRUE(suggested.isEmpty());
        EXPECT_EQ(QDir(chosen.path()).entryList(QDir::Files | QDir::Hidden | QDir::System),
                  QStringList());
    }

    // Shown once before the restart, the picture is read from the device afterwards.
    const auto showPicture = [&](const char* when) {
        // Each call builds a new screen and model over the engine current at that moment, so
        // nothing held in memory by the first showing can help the second.
        LiveChatScreenEngine screen(b1->chat());
        SharedMediaModel shared(screen, dm, contextOf(scope), b1->clock);
        EXPECT_EQ(shared.media().size(), 1) << when;
        if (shared.media().isEmpty())
            return;
        const QString id = shared.media().first().toMap().value(QStringLiteral("id")).toString();
        auto* thumb = qobject_cast<SharedThumb*>(shared.thumb(id));
        // An ASSERT inside a lambda returns from the lambda only, so the test itself goes on after
        // such a failure.
        ASSERT_NE(thumb, nullptr) << when;
        ASSERT_TRUE(kit::eventually(
            [thumb] { return thumb->stateValue() != SharedThumb::State::loading; }, 60s));
        EXPECT_EQ(thumb->state(), QStringLiteral("shown")) << when;
    };
    // This first showing downloads the picture and so fills the device's copy that the second one
    // relies on.
    showPicture("before the restart");
    world->reopen(*b1);
    // Taken after the reopen and before the second showing, so the download from the first is not
    // counted.
    const qint64 mark = journalEnd();
    showPicture("after the restart");
    EXPECT_EQ(mediaRequests(mark).filter(QStringLiteral("/blob")), QStringList())
        << "no second download";
}

} // namespace
