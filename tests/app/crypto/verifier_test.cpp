/*
 * Checks how a verifier turns the device keys of two accounts into a safety number and remembers,
 * per account, which number was seen and whether it was verified. A fake engine supplies the keys,
 * so a test can add a device or hold an answer back, while the vault and the file store are real.
 * The marks are stored as JSON sealed by the vault, and the tests open that file themselves to see
 * what was recorded. Asking for a state is not a pure read: a first sighting writes a record, and
 * a changed number withdraws an earlier verification.
 */
#include "app/bridge/native_test_support.h"
#include "crypto/mls_vault.h"
#include "crypto/secure_state_key_store.h"
#include "crypto/vault_labels.h"
#include "crypto/verifier.h"
#include "kit/await.h"
#include "kit/fake_secure_values.h"
#include "kit/pulse.h"
#include "kit/temp_dir.h"
#include "platform/json.h"
#include "storage/local_store.h"

#include <QSignalSpy>
#include <gtest/gtest.h>

namespace {

class FakeEngine final : public VerifierEngine {
public:
    QMap<QString, QString> directPeers; // conversation -> peer
    QMap<QString, QList<Bytes>> keysOf; // account -> device keys
    QSet<QString> groups;               // group conversations

    QString ownAccountId() const override { return "me"; }
    bool hasThread(const QString& c) const override {
        return directPeers.contains(c) || groups.contains(c);
    }
    // Gives an empty string for a group, which has no single peer.
    QString peerOf(const QString& c) const override { return directPeers.value(c); }
    // Not owned; the pulse has to outlive the question that waits on it.
    kit::Pulse* hold = nullptr; // when set, the keys come when it fires
    QCoro::Task<MemberKeys> memberKeys(QString c, std::optional<QString> account) override {
        // Tested before the hold, so an unknown conversation fails at once even when answers are
        // being held back.
        if (!hasThread(c))
            throw UnknownConversation();
        if (hold)
            co_await hold->wait();
        // A given account wins over the direct peer. That is how one member of a group is asked
        // about.
        const QString peer = account ? *account : directPeers.value(c);
        co_return MemberKeys{keysOf.value("me"), peer, keysOf.value(peer)};
    }
};

class VerifierTest : public ::testing::Test {
protected:
    void SetUp() override {
        VARNOK_SKIP_WITHOUT_MLS_LIBRARY();
        nativetest::startHere();
        store = FileLocalStore::create(dir.path("mls"));
        vault = kit::await(MlsVault::openIn("me:dev", keys, store));
        engine.directPeers.insert("chat-bob", "bob");
        engine.groups.insert("group-1");
        // Each account gets 32 bytes of its own letter, so different accounts lead to different
        // numbers.
        engine.keysOf.insert("me", {Bytes(32, 'm')});
        engine.keysOf.insert("bob", {Bytes(32, 'b')});
        engine.keysOf.insert("carol", {Bytes(32, 'c')});
        verifier = std::make_unique<Verifier>(engine, store, *vault);
    }

    // Opens the marks file without going through the verifier, and gives an empty Json when
    // nothing has been stored yet.
    Json file() {
        const auto sealed = kit::await(store->read(Verifier::kFile));
        if (!sealed)
            return Json();
        const QString label = QString::fromLatin1(vaultLabels::verification.data(),
                                                  qsizetype(vaultLabels::verification.size()));
        return Json::parse(kit::await(vault->openData(label, *sealed)).toStdString());
    }
    // Asks the verifier and waits for the answer. The first call for an account also records it,
    // so the order of calls matters in tests that look at the file.
    SafetyState state(const QString& c, std::optional<QString> account = {}) {
        return kit::await(verifier->state(c, account));
    }

    kit::TempDir dir;
    kit::FakeSecureValues values;
    SecureStateKeyStore keys{"quillmoor.mls_state_key.v1", values};
    std::shared_ptr<FileLocalStore> store;
    std::shared_ptr<MlsVault> vault;
    FakeEngine engine;
    // Declared last and therefore destroyed first, while the engine, store and vault it was built
    // on still exist.
    std::unique_ptr<Verifier> verifier;
};

TEST_F(VerifierTest, FirstSightingIsSeenUnverifiedAndRecorded) {
    const SafetyState s = state("chat-bob");
    EXPECT_EQ(s.number.size(), 60);
    EXPECT_EQ(s.groups().size(), 12);
    EXPECT_FALSE(s.verified);
    EXPECT_FALSE(s.changed);
    const Json f = file();
    ASSERT_TRUE(f.contains("bob"));
    // Compares the whole text, so an additional field in the record would fail the test too.
    EXPECT_EQ(dumpCompact(f["bob"]),
              QByteArray(R"({"n":")") + s.number.toUtf8() + R"(","v":false})");
}

// The chat stops, and its verifier with it, while the engine is still reading the keys.
TEST_F(VerifierTest, AQuestionWhoseVerifierWentAwayEndsClosedWithoutTouchingIt) {
    state("chat-bob"); // the marks are loaded
    kit::Pulse keys;
    engine.hold = &keys;
    auto asking = verifier->state("chat-bob");
    // The pending question still exists after this, because its coroutine is held by asking. When
    // the pulse fires it must notice that its verifier is gone and not touch it.
    verifier.reset();
    keys.fire();
    EXPECT_THROW(kit::await(std::move(asking)), VerifierClosed);
}

// Follows one record: the first number is stored, then marked verified, then loses the mark when
// bob's keys change, and takes the new number only once the change is acknowledged.
TEST_F(VerifierTest, MarksFollowTheNumberThroughChanges) {
    const QString first = state("chat-bob").number;
    QSignalSpy spy(verifier.get(), &Verifier::changed);
    kit::await(verifier->markVerified("chat-bob"));
    EXPECT_EQ(spy.count(), 1);
    SafetyState s = state("chat-bob");
    EXPECT_TRUE(s.verified);
    EXPECT_FALSE(s.changed);

    engine.keysOf["bob"].append(Bytes(32, 'B')); // bob adds a device
    s = state("chat-bob");
    EXPECT_NE(s.number, first);
    EXPECT_FALSE(s.verified);
    EXPECT_TRUE(s.changed);
    // The old number stays on file, as replacing it now would make the next question answer
    // unchanged. Only the verified mark is withdrawn.
    EXPECT_EQ(file()["bob"]["n"], first.toStdString());
    EXPECT_EQ(file()["bob"]["v"], false);

    // Stale and unverified: asking again stores nothing and keeps answering changed.
    const Bytes before = kit::await(store->read(Verifier::kFile)).value();
    EXPECT_TRUE(state("chat-bob").changed);
    EXPECT_TRUE(state("chat-bob").changed);
    EXPECT_EQ(kit::await(store->read(Verifier::kFile)).value(), before);
    EXPECT_EQ(spy.count(), 1); // state never notifies

    // Accepts the new number without verifying it: the warning goes away and verified stays false.
    kit::await(verifier->acknowledge("chat-bob"));
    EXPECT_EQ(spy.count(), 2);
    s = state("chat-bob");
    EXPECT_FALSE(s.changed);
    EXPECT_FALSE(s.verified);
    EXPECT_EQ(file()["bob"]["n"], s.number.toStdString());
}

TEST_F(VerifierTest, GroupMemberIsRecordedUnderTheMembersAccount) {
    const SafetyState s = state("group-1", QString("carol"));
    EXPECT_FALSE(s.changed);
    EXPECT_TRUE(file().contains("carol"));
    EXPECT_FALSE(file().contains("bob"));
    // Asking about chat-bob records bob, so this has to come after the check that bob is absent.
    EXPECT_NE(s.number, state("chat-bob").number);
}

TEST_F(VerifierTest, UnknownConversationFailsAndStoresNothing) {
    EXPECT_THROW(state("nowhere"), UnknownConversation);
    // Naming a known account does not help: the conversation is checked first.
    EXPECT_THROW(state("nowhere", QString("bob")), UnknownConversation);
    EXPECT_THROW(kit::await(verifier->markVerified("nowhere")), UnknownConversation);
    EXPECT_FALSE(kit::await(store->exists(Verifier::kFile)));
}

TEST_F(VerifierTest, DamagedFileLosesEveryMarkSilently) {
    state("chat-bob");
    kit::await(verifier->markVerified("chat-bob"));
    // The first row is written unsealed and fails when the vault opens it. The others are sealed
    // with the right label, so they open and fail only on their contents.
    const struct {
        const char* name;
        QByteArray plain;
        bool sealedProperly;
    } damaged[] = {
        {"garbage bytes", "garbage", false},
        {"not JSON", "not json", true},
        {"a list", "[1]", true},
        {"a record that is no object", R"({"bob":5})", true},
    };
    for (const auto& d : damaged) {
        SCOPED_TRACE(d.name);
        const QString label = QString::fromLatin1(vaultLabels::verification.data(),
                                                  qsizetype(vaultLabels::verification.size()));
        const Bytes content =
            d.sealedProperly ? kit::await(vault->sealData(label, d.plain)) : d.plain;
        kit::await(store->write(Verifier::kFile, content));
        // A new verifier has to load the damaged file, whereas the fixture's one already holds
        // bob's marks.
        Verifier fresh(engine, store, *vault);
        const SafetyState s = kit::await(fresh.state("chat-bob"));
        EXPECT_FALSE(s.verified);
        // With the old record lost, this counts as a first sighting and not as a changed number.
        EXPECT_FALSE(s.changed);
        // That the file opens and parses here shows it has been replaced with a good one.
        EXPECT_EQ(file()["bob"]["v"], false);
    }
}

} // namespace
