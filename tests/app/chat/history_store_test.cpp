/*
 * Checks three parts of chat storage: the JSON form of a thread, the store that keeps a sealed
 * file per thread, and the reader that takes the owner out of a key package. The JSON and file
 * tests draw on sample(), a thread filled so that a lost field shows up as a difference. The store
 * runs on a temporary directory with the simple seal pair below, so a test can write broken files
 * by hand and compare bytes on disk. The key package tests build their input byte by byte with
 * vec() and package().
 */
#include "chat/history_store.h"
#include "chat/key_package_check.h"
#include "kit/await.h"
#include "kit/temp_dir.h"
#include "platform/json.h"
#include "storage/local_store.h"

#include <QFile>
#include <gtest/gtest.h>
#include <limits>

namespace {

const QString kId = QStringLiteral("11111111-2222-4333-8444-555555555555");

// Sealing stand-in: "label|data"; opening under another label fails.
HistoryStore::Seal fakeSeal() {
    // Arguments come by value, so label and data live in the coroutine's frame even after the
    // caller's temporaries are gone.
    return [](QString label, Bytes data) -> QCoro::Task<Bytes> {
        co_return label.toUtf8() + '|' + data;
    };
}
HistoryStore::Seal fakeOpen() {
    return [](QString label, Bytes sealed) -> QCoro::Task<Bytes> {
        const Bytes prefix = label.toUtf8() + '|';
        // The whole label and its bar must match before anything is cut off, so a bar inside the
        // data does no harm: opening "L|a|b" under L returns "a|b". The exception reaches whoever
        // awaits the task.
        if (!sealed.startsWith(prefix))
            throw std::runtime_error("saved state unreadable");
        co_return sealed.mid(prefix.size());
    };
}

StoredThread sample(const QString& id = kId) {
    StoredThread t;
    t.conversation.id = id;
    t.conversation.kind = QStringLiteral("group");
    t.conversation.members = {{QStringLiteral("me"), QStringLiteral("admin")}};
    t.title = QStringLiteral("Team");
    t.archived = true;
    t.timer = std::chrono::seconds(86'400);
    t.topics = {{QStringLiteral("general"), QStringLiteral("General"), QString()},
                {QStringLiteral("x1"), QStringLiteral("Cats"), QStringLiteral("🐱")}};
    t.names.insert(QStringLiteral("me"), QStringLiteral("meuser"));
    ChatMessage m;
    m.id = QStringLiteral("m1");
    // The stored message has no key for its conversation, so this has to be the id of the thread
    // itself.
    m.conversationId = id;
    m.sender = QStringLiteral("me");
    m.text = QStringLiteral("hello");
    // The last six digits are not zero, so a stored form that dropped them would break the round
    // trip.
    m.sentAt = Time{1'700'000'000'123'000, true};
    m.out = true;
    // Failed survives a round trip. Sending is read back as failed, so it would make the equality
    // check fail.
    m.status = MessageStatus::failed;
    m.deliveredTo = {QStringLiteral("b")};
    m.reactions.insert(QStringLiteral("b"), QStringLiteral("👍"));
    m.replyTo = MessageRef{QStringLiteral("b"), QStringLiteral("r1")};
    m.editedAt = Time{1'700'000'001'000'000, true};
    m.expiresAt = Time{1'800'000'000'000'000, true};
    m.topic = QStringLiteral("x1");
    ChatMessage notice;
    notice.id = QStringLiteral("notice-1");
    notice.conversationId = id;
    notice.sender = QStringLiteral("me");
    notice.text = QStringLiteral("calls_off");
    notice.sentAt = Time{1'700'000'002'000'000, true};
    notice.system = true;
    notice.notice = QStringLiteral("calls_off");
    notice.noticeArgs.insert(QStringLiteral("by"), QStringLiteral("me"));
    t.messages = {m, notice};
    // The outbox is keyed by message id. The stored form moves each part into the message itself,
    // the ciphertext as ct and the payload as pl, so the key has to name a message of this thread.
    t.pending.insert(QStringLiteral("m1"), {Bytes("cipher"), Bytes("payload")});
    return t;
}

TEST(StoredThreadJson, LocalFormRoundTripsEveryFieldIncludingTheOutbox) {
    const StoredThread t = sample();
    // True asks for the local form. With false the pending entry would not come back and the
    // threads would differ.
    const StoredThread back = storedThreadFromJson(storedThreadToJson(t, true));
    EXPECT_EQ(back, t);
}

TEST(StoredThreadJson, KeysComeInTheirOrderAndTheBackupFormCarriesNoOutboxOrTranscript) {
    StoredThread t = sample();
    t.messages[0].attachment = Attachment{};
    t.messages[0].attachment->kind = AttachmentKind::voice;
    t.messages[0].tx = QStringLiteral("spoken");
    const Json local = storedThreadToJson(t, true);
    std::vector<std::string> keys;
    for (auto it = local.begin(); it != local.end(); ++it)
        keys.push_back(it.key());
    // Iteration follows the order of writing, not the alphabet: archived comes after title. Moving
    // a field in the writer therefore changes the bytes even where reading still works.
    EXPECT_EQ(keys, (std::vector<std::string>{"v", "conversation", "names", "title", "archived",
                                              "timer", "topics", "messages"}));
    const Json& m = local["messages"][0];
    std::vector<std::string> mkeys;
    for (auto it = m.begin(); it != m.end(); ++it)
        mkeys.push_back(it.key());
    // Flags left at their default write no key: this message is not forwarded, pinned or deleted,
    // and none of that appears here.
    EXPECT_EQ(mkeys, (std::vector<std::string>{"id", "sender", "text", "sent_at", "out", "status",
                                               "att", "dlv", "reply", "edited", "rx", "exp", "tp",
                                               "ct", "pl", "tx"}));
    EXPECT_FALSE(local["topics"][0].contains("icon"));
    // The same message has ct, pl and tx in its local form above, so their absence here comes from
    // the flag alone.
    const Json backup = storedThreadToJson(t, false);
    for (const char* key : {"ct", "pl", "tx"})
        EXPECT_FALSE(backup["messages"][0].contains(key)) << key;
}

// The streamed text must be what dumping the object form gives, byte for byte: the committed
// backup fixtures and the history files written before it depend on that.
TEST(StoredThreadText, IsTheCompactDumpOfTheObjectFormOnTrickyTexts) {
    QString controls;
    // Covers U+0000 to U+001F, 32 characters. The zero is one of them, so the text must be handled
    // by its length and not up to a terminator.
    for (char16_t c = 0; c < 0x20; ++c)
        controls.append(QChar(c));
    controls += QStringLiteral("\x7f\"\\/");
    const QString high(QChar(0xd800)), low(QChar(0xdc00));
    // These sit on the edges of the UTF-8 lengths: U+0080 and U+07FF take two bytes, U+0800,
    // U+FFFF and U+FFFE three, and the last two take four and are surrogate pairs in UTF-16.
    const QString wide = QString::fromUtf16(u"\u0080\u07ff\u0800\uffff\ufffe\U0001F600\U0010FFFF");

    auto message = [](const QString& text) {
        ChatMessage m;
        m.id = QStringLiteral("m");
        m.sender = QStringLiteral("s");
        m.text = text;
        m.status = MessageStatus::sending;
        return m;
    };
    struct Case {
        const char* name;
        StoredThread thread;
    };
    std::vector<Case> cases;
    cases.push_back({"every field and the outbox", sample()});
    {
        StoredThread t = sample();
        t.messages[0].attachment = Attachment{};
        t.messages[0].attachment->kind = AttachmentKind::voice;
        t.messages[0].tx = QStringLiteral("spoken\n");
        // The names are not in alphabetical order, so both writers have to settle on the same
        // order for the bytes to agree.
        t.messages[0].readBy = {QStringLiteral("z"), QStringLiteral("a"), QStringLiteral("m")};
        t.messages[0].seen = false;
        t.messages[0].forwarded = true;
        t.messages[0].deleted = true;
        t.messages[0].pinned = true;
        t.messages[1].status = MessageStatus::sent;
        cases.push_back({"attachment, transcript and every flag", t});
    }
    cases.push_back({"empty thread", StoredThread{}});
    {
        StoredThread t;
        t.messages = {message(QString()), message(controls), message(wide)};
        cases.push_back({"control characters and non-ASCII", t});
    }
    {
        StoredThread t;
        // In order: a lone high, a lone low before a letter, two highs of which only the second
        // finds its low, a pair the wrong way round, and a high with nothing after it, where
        // looking one unit ahead would run past the end.
        t.messages = {message(high), message(low + QStringLiteral("x")), message(high + high + low),
                      message(low + high), message(QStringLiteral("end") + high)};
        cases.push_back({"lone surrogates", t});
    }
    {
        StoredThread t = sample();
        // Two keys that meet as one once a lone surrogate becomes "?".
        t.names.insert(QStringLiteral("x") + high, QStringLiteral("first"));
        // The stream has to settle this clash with the same result as the object form, not write
        // both entries.
        t.names.insert(QStringLiteral("x?"), QStringLiteral("second"));
        t.names.insert(controls, wide);
        t.messages[0].reactions.insert(low, high);
        cases.push_back({"map keys to escape and to merge", t});
    }
    {
        StoredThread t = sample();
        t.timer = std::chrono::seconds(std::numeric_limits<int64_t>::max());
        // The smallest 64-bit value has no positive counterpart, so a writer that negates it
        // before printing digits would overflow.
        t.conversation.currentEpoch = std::numeric_limits<int64_t>::min();
        t.messages[0].sentAt = Time{std::numeric_limits<int64_t>::max() / 16, true};
        t.messages[1].sentAt = Time{-62'200'000'000'000'000, true};
        cases.push_back({"large numbers and far times", t});
    }
    {
        StoredThread t = sample();
        t.timer = std::chrono::seconds(-5);
        cases.push_back({"negative timer", t});
    }

    for (const Case& c : cases) {
        for (const bool pending : {true, false}) {
            SCOPED_TRACE(std::string(c.name) + (pending ? " (local)" : " (backup)"));
            // The buffer starts non-empty, so the comparison also proves that the text is appended
            // and earlier content stays.
            Bytes streamed("head");
            appendStoredThreadText(streamed, c.thread, pending);
            EXPECT_EQ(streamed, "head" + dumpCompact(storedThreadToJson(c.thread, pending)));
        }
    }
}

TEST(StoredThreadJson, ReadingRulesPerField) {
    struct Case {
        const char* name;
        std::function<void(Json&)> edit;
        std::function<void(const StoredThread&)> check; // empty: the thread is unreadable
    };
    // Damage to the status, the title, the message list or a send time rejects the whole thread.
    // Optional fields fall back on their own: a timer of 0, -5 or 60.5 reads as no timer, and a
    // refused topic id leaves one of the sample's two topics.
    const std::vector<Case> cases = {
        {"sending reads as failed", [](Json& j) { j["messages"][0]["status"] = "sending"; },
         [](const StoredThread& t) { EXPECT_EQ(t.messages[0].status, MessageStatus::failed); }},
        {"unknown status word", [](Json& j) { j["messages"][0]["status"] = "queued"; }, {}},
        {"title of another type", [](Json& j) { j["title"] = 5; }, {}},
        {"missing messages", [](Json& j) { j.erase("messages"); }, {}},
        {"message that is no object", [](Json& j) { j["messages"][0] = "x"; }, {}},
        {"unparsable send time", [](Json& j) { j["messages"][0]["sent_at"] = "yesterday"; }, {}},
        {"zero timer", [](Json& j) { j["timer"] = 0; },
         [](const StoredThread& t) { EXPECT_FALSE(t.timer); }},
        {"negative timer", [](Json& j) { j["timer"] = -5; },
         [](const StoredThread& t) { EXPECT_FALSE(t.timer); }},
        {"real timer", [](Json& j) { j["timer"] = 60.5; },
         [](const StoredThread& t) { EXPECT_FALSE(t.timer); }},
        {"archived not exactly true", [](Json& j) { j["archived"] = 1; },
         [](const StoredThread& t) { EXPECT_FALSE(t.archived); }},
        {"topic refused is dropped", [](Json& j) { j["topics"][1]["id"] = "Bad Id"; },
         [](const StoredThread& t) { EXPECT_EQ(t.topics.size(), 1); }},
        {"null topic icon reads as none", [](Json& j) { j["topics"][1]["icon"] = nullptr; },
         [](const StoredThread& t) { EXPECT_TRUE(t.topics[1].icon.isEmpty()); }},
        {"missing names", [](Json& j) { j.erase("names"); },
         [](const StoredThread& t) { EXPECT_TRUE(t.names.isEmpty()); }},
        {"bad edit time is none", [](Json& j) { j["messages"][0]["edited"] = "never"; },
         [](const StoredThread& t) { EXPECT_FALSE(t.messages[0].editedAt); }},
        {"ct without pl cannot be encrypted again", [](Json& j) { j["messages"][0].erase("pl"); },
         [](const StoredThread& t) {
             // value() gives an empty entry for an unknown key, so this check is what proves the
             // entry was kept. The empty payload alone would look the same if it were gone.
             EXPECT_EQ(t.pending.value("m1").ciphertext, Bytes("cipher"));
             EXPECT_TRUE(t.pending.value("m1").payload.isEmpty());
         }},
        {"transcript at the limit is kept",
         [](Json& j) { j["messages"][0]["tx"] = QString(65'536, QLatin1Char('a')); },
         [](const StoredThread& t) { EXPECT_EQ(t.messages[0].tx->size(), 65'536); }},
        {"transcript over the limit is dropped",
         [](Json& j) { j["messages"][0]["tx"] = QString(65'537, QLatin1Char('a')); },
         [](const StoredThread& t) { EXPECT_FALSE(t.messages[0].tx); }},
    };
    for (const Case& c : cases) {
        // Built anew for each case, so one edit cannot leak into the next.
        Json j = storedThreadToJson(sample(), true);
        c.edit(j);
        if (!c.check) {
            EXPECT_ANY_THROW(storedThreadFromJson(j)) << c.name;
            continue;
        }
        // A case that should be readable but throws is reported under its name, and the remaining
        // cases still run.
        try {
            c.check(storedThreadFromJson(j));
        } catch (const std::exception& e) {
            ADD_FAILURE() << c.name << ": " << e.what();
        }
    }
}

class HistoryStoreTest : public testing::Test {
protected:
    // Order matters: the store needs the directory's path and the history needs the store.
    // Destruction runs the other way, so the directory goes last.
    kit::TempDir dir;
    std::shared_ptr<LocalStore> store = FileLocalStore::create(dir.path());
    HistoryStore history{store, fakeSeal(), fakeOpen()};

    QStringList ids(const QList<StoredThread>& threads) {
        QStringList out;
        for (const StoredThread& t : threads)
            out.append(t.conversation.id);
        return out;
    }
};

TEST_F(HistoryStoreTest, OnlyLowerCaseUuidIdsGetFilesAndOtherFilesAreIgnored) {
    kit::await(history.save(sample()));
    kit::await(history.save(sample(kId.toUpper())));
    // An id that is not a UUID is passed over without an error: the save completes and no file
    // appears.
    kit::await(history.save(sample(QStringLiteral("dm"))));
    dir.write(QStringLiteral("profiles.bin"), "whatever");
    EXPECT_EQ(dir.tree(), (QStringList{kId + ".bin", "profiles.bin"}));
    EXPECT_EQ(ids(kit::await(history.loadAll())), QStringList{kId});
    // Loading must not move the foreign file aside as unreadable, although it also ends in .bin.
    EXPECT_EQ(dir.tree(), (QStringList{kId + ".bin", "profiles.bin"}));
    kit::await(history.remove(kId));
    EXPECT_EQ(dir.tree(), QStringList{"profiles.bin"});
}

TEST_F(HistoryStoreTest, UnreadableFilesAreMovedAsideWithTheirExactBytesAndNeverOverwritten) {
    const QString other = QStringLiteral("22222222-2222-4333-8444-555555555555");
    struct Case {
        const char* name;
        QByteArray bytes;
    };
    const QByteArray label = HistoryStore::labelFor(kId).toUtf8();
    // The cases fail at successive stages: the first two at the label, the third at decoding the
    // text, the fourth at its shape, and the last is a valid thread whose id does not match its
    // file name.
    const std::vector<Case> cases = {
        {"garbage", "garbage"},
        {"sealed for another id", HistoryStore::labelFor(other).toUtf8() + "|{}"},
        {"not UTF-8", label + "|\xff\xfe"},
        {"not an object", label + "|[1]"},
        {"id mismatch", label + "|" + dumpCompact(storedThreadToJson(sample(other), true))},
    };
    for (const Case& c : cases) {
        kit::TempDir here;
        auto s = FileLocalStore::create(here.path());
        HistoryStore h{s, fakeSeal(), fakeOpen()};
        here.write(kId + ".bin", c.bytes);
        // A good thread lies beside the bad file, so the test also shows that one unreadable file
        // does not stop the others from loading.
        kit::await(h.save(sample(other)));
        EXPECT_EQ(ids(kit::await(h.loadAll())), QStringList{other}) << c.name;
        EXPECT_EQ(here.read(kId + ".bin.bad"), c.bytes) << c.name;
        EXPECT_FALSE(QFile::exists(here.path(kId + ".bin"))) << c.name;
    }

    dir.write(kId + ".bin", "first");
    kit::await(history.loadAll());
    kit::await(history.save(sample()));
    EXPECT_EQ(dir.read(kId + ".bin.bad"), QByteArray("first"));
    // Replaces the file just saved, so the same id goes bad twice. The name ending in .bad is
    // taken by then, and the second copy gets .bad.1.
    dir.write(kId + ".bin", "second");
    kit::await(history.loadAll());
    EXPECT_EQ(dir.read(kId + ".bin.bad"), QByteArray("first"));
    EXPECT_EQ(dir.read(kId + ".bin.bad.1"), QByteArray("second"));
    // No .bin file is left at this point, so removing has nothing to delete and must still leave
    // both set-aside copies alone.
    kit::await(history.remove(kId));
    EXPECT_EQ(dir.tree(), (QStringList{kId + ".bin.bad", kId + ".bin.bad.1"}));
}

// --- key packages ---------------------------------------------------------------------------

Bytes vec(const QByteArray& data, int prefix = 0) {
    Bytes out;
    const int size = int(data.size());
    // The top two bits of the first byte tell the prefix length: 00 for one byte, 01 for two, 10
    // for four. A size of 100 is over 0x3f and becomes 0x40 0x64. A caller can force a longer
    // prefix than the size needs.
    if (prefix == 0)
        prefix = size < 0x40 ? 1 : (size < 0x4000 ? 2 : 4);
    if (prefix == 1)
        out.append(char(size));
    else if (prefix == 2)
        out.append(char(0x40 | (size >> 8))).append(char(size & 0xff));
    else
        out.append(char(0x80)).append(char(size >> 16)).append(char(size >> 8)).append(char(size));
    return out + data;
}

Bytes package(const QByteArray& identity, const QByteArray& key, uint16_t credential = 1,
              int identityPrefix = 0) {
    // The length is given because the literal starts with a zero byte and would otherwise end
    // there.
    Bytes out("\x00\x01\x00\x01", 4);
    out += vec(QByteArray(32, 'i')) + vec(QByteArray(100, 'e')) + vec(key);
    out.append(char(credential >> 8)).append(char(credential & 0xff));
    out += vec(identity, identityPrefix);
    return out + "rest";
}

TEST(KeyPackageOwner, ReadsIdentityAndKeyAndRefusesEveryBrokenForm) {
    const auto owner = readKeyPackageOwner(package("b:b1", "KEY"));
    ASSERT_TRUE(owner);
    EXPECT_EQ(owner->identity, Bytes("b:b1"));
    EXPECT_EQ(owner->signatureKey, Bytes("KEY"));

    const Bytes good = package("b:b1", "KEY");
    // The package has 154 bytes and the last 4 are the trailing "rest", so each cut from 0 to 149
    // ends inside a field the reader needs.
    for (qsizetype cut = 0; cut < good.size() - 4; ++cut)
        EXPECT_FALSE(readKeyPackageOwner(good.left(cut))) << "cut at " << cut;
    EXPECT_FALSE(readKeyPackageOwner(package("b:b1", "KEY", 2))) << "x509 credential";
    // The identity's size of 4 is written as 0x40 0x04 where 0x04 would do. The value is right,
    // but the longer encoding must be refused.
    EXPECT_FALSE(readKeyPackageOwner(package("b:b1", "KEY", 1, 2))) << "long prefix, short size";
    Bytes reserved = good;
    // Byte 4 follows the four header bytes and is the length prefix of the first vector. 0xc0 sets
    // both top bits, which no prefix length uses.
    reserved[4] = char(0xc0);
    EXPECT_FALSE(readKeyPackageOwner(reserved)) << "reserved prefix";
}

TEST(KeyPackageOwner, VerdictTable) {
    struct Case {
        Bytes bytes;
        std::optional<Bytes> registered;
        KeyPackageVerdict verdict;
    };
    // Account b and device b1 make the expected identity "b:b1", compared with regard to case. A
    // missing registered key gives unknownDevice, not otherKey.
    const std::vector<Case> cases = {
        {package("b:b1", "KEY"), Bytes("KEY"), KeyPackageVerdict::usable},
        {package("b:b9", "KEY"), Bytes("KEY"), KeyPackageVerdict::otherIdentity},
        {package("B:b1", "KEY"), Bytes("KEY"), KeyPackageVerdict::otherIdentity},
        {package("b:b1", "KEY"), Bytes("OTHER"), KeyPackageVerdict::otherKey},
        {package("b:b1", "KEY"), std::nullopt, KeyPackageVerdict::unknownDevice},
        {Bytes("random"), Bytes("KEY"), KeyPackageVerdict::malformed},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(checkKeyPackage(c.bytes, QStringLiteral("b"), QStringLiteral("b1"), c.registered),
                  c.verdict)
            << keyPackageVerdictWord(c.verdict);
    }
}

} // namespace
