/*
 * Runs the bridge against a real build of the native MLS library: starting it, sealing and opening
 * bytes, device handles, error replies and process exit. A start belongs to one thread, so SetUp()
 * starts the test thread once, and cases that need an unstarted thread make a fresh one. The
 * dispatch, add-reference and release counts run on across threads and tests, so cases compare
 * differences, not totals. Cases that need a device skip when the library reports that it has
 * none.
 */
#include "bridge/library_location.h"
#include "bridge/mls_device.h"
#include "bridge/native_errors.h"
#include "bridge/native_lib.h"
#include "bridge_generated/op_table.h"
#include "kit/await.h"
#include "kit/temp_dir.h"
#include "native_test_support.h"
#include "platform/paths.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <gtest/gtest.h>

namespace {

using nativetest::LibraryEnv;
using nativetest::onFreshThread;

class NativeLibTest : public ::testing::Test {
protected:
    // The start outlives a single test, so only the first one on this thread performs it; a second
    // init() would throw. LibraryEnv is needed only while init() runs.
    void SetUp() override {
        VARNOK_SKIP_WITHOUT_MLS_LIBRARY();
        if (!NativeLib::started()) {
            LibraryEnv env;
            kit::await(NativeLib::init());
        }
    }

    // A device, or a skip when this build of the library has no MLS engine yet.
    std::shared_ptr<MlsDevice> deviceOrSkip(const QString& identity) {
        // Null stands for "not available" alone. Other failures are thrown on, so a broken library
        // fails the test instead of skipping it.
        try {
            return kit::await(MlsDevice::create(identity));
        } catch (const NativeInternalFailure& e) {
            if (e.text().contains(QLatin1String("not available")))
                return nullptr;
            throw;
        }
    }
};

// GTEST_SKIP returns from the function it stands in, so this belongs directly in a test body. It
// declares `var` in that scope and therefore cannot be wrapped in a block.
#define DEVICE_OR_SKIP(var, identity)                                                              \
    const auto var = deviceOrSkip(identity);                                                       \
    if (!var)                                                                                      \
    GTEST_SKIP() << "this library build has no MLS device operations yet"

TEST_F(NativeLibTest, CallOnAThreadThatDidNotStartRaisesAndSendsNothing) {
    // Taken before the thread runs: equal counts at the end show that both calls were refused
    // before anything reached the library.
    const int64_t before = NativeLib::dispatchCount();
    onFreshThread([] {
        EXPECT_FALSE(NativeLib::started());
        try {
            kit::await(sealBytes(Bytes(32, 'k'), "ad", "data"));
            ADD_FAILURE() << "no error";
        } catch (const NativeLibStateError& e) {
            EXPECT_NE(std::string(e.what()).find("not been started"), std::string::npos);
        }
        EXPECT_THROW(kit::await(MlsDevice::create("a:b")), NativeLibStateError);
    });
    EXPECT_EQ(NativeLib::dispatchCount(), before);
}

TEST_F(NativeLibTest, SecondStartOnOneThreadIsRefused) {
    // SetUp() has already started this thread.
    EXPECT_THROW(kit::await(NativeLib::init()), NativeLibStateError);
    onFreshThread([] {
        LibraryEnv env;
        kit::await(NativeLib::init());
        EXPECT_TRUE(NativeLib::started());
        EXPECT_THROW(kit::await(NativeLib::init()), NativeLibStateError);
        // The thread's own start works for calls.
        const Bytes sealed = kit::await(sealBytes(Bytes(32, 'k'), "ad", "x"));
        EXPECT_EQ(kit::await(openBytes(Bytes(32, 'k'), "ad", sealed)), Bytes("x"));
    });
}

TEST_F(NativeLibTest, LibraryOfAnotherShapeIsRefusedBeforeAnyOperation) {
    // Names a library built with a different shape number; without one there is nothing to refuse.
    const QByteArray other = qgetenv("VARNOK_TEST_MLS_OTHERSHAPE");
    if (other.isEmpty())
        GTEST_SKIP() << "no other-shape library build";
    kit::TempDir dir;
    // Copied under the usual file name, since the loader looks for that name in the override
    // folder.
    ASSERT_TRUE(QFile::copy(QString::fromLocal8Bit(other),
                            dir.path(sharedLibraryFileName("quillmoor_mls"))));
    const int64_t before = NativeLib::dispatchCount();
    onFreshThread([&] {
        // Developer mode is what makes the override folder count; release mode would ignore it.
        kit::ScopedEnv harness("VARNOK_TEST_HARNESS", "");
        kit::ScopedEnv override("VARNOK_MLS_LIBRARY_DIR", dir.path().toLocal8Bit());
        try {
            kit::await(NativeLib::init());
            ADD_FAILURE() << "accepted";
        } catch (const NativeLibStateError& e) {
            const QString text = QString::fromStdString(e.what());
            EXPECT_TRUE(text.contains("out of step")) << e.what();
            EXPECT_TRUE(text.contains(QString::number(qm_abi::kShapeNumber))) << e.what();
            // The message should give both shape numbers, the expected and the found one, so at
            // least two numbers must appear in it.
            const auto numbers = QRegularExpression("-?\\d+").globalMatch(text);
            int count = 0;
            for (auto it = numbers; it.hasNext(); it.next())
                ++count;
            EXPECT_GE(count, 2) << e.what();
        }
        EXPECT_FALSE(NativeLib::started());
    });
    EXPECT_EQ(NativeLib::dispatchCount(), before);
}

TEST_F(NativeLibTest, MissingLibraryNamesEveryPathTried) {
    kit::TempDir empty;
    onFreshThread([&] {
        kit::ScopedEnv harness("VARNOK_TEST_HARNESS", "");
        kit::ScopedEnv override("VARNOK_MLS_LIBRARY_DIR", empty.path().toLocal8Bit());
        // Rebuilds the list init() is expected to try: the empty folder first, then build/bin and
        // the program folder.
        const QStringList tried = libraryCandidates(
            LibraryLoadMode::developer, empty.path(), QDir::currentPath(),
            QCoreApplication::applicationDirPath(), sharedLibraryFileName("quillmoor_mls"));
        // A library in one of the later folders would load and leave no error to check. The skip
        // leaves only this lambda, which is enough because nothing follows it in the test.
        for (const QString& path : tried)
            if (QFile::exists(path))
                GTEST_SKIP() << "a library lies in a fallback folder";
        try {
            kit::await(NativeLib::init());
            ADD_FAILURE() << "loaded";
        } catch (const NativeLibLoadError& e) {
            for (const QString& path : tried)
                EXPECT_TRUE(QString::fromStdString(e.what()).contains(path)) << e.what();
        }
    });
}

TEST_F(NativeLibTest, SealedBytesOpenOnlyUnderTheirKeyAndLabel) {
    const Bytes key(32, '\x11');
    const Bytes sealed = kit::await(sealBytes(key, "label:a", "secret text"));
    EXPECT_EQ(kit::await(openBytes(key, "label:a", sealed)), Bytes("secret text"));
    const struct {
        const char* name;
        Bytes key;
        Bytes ad;
    } wrong[] = {
        {"other label", key, "label:b"},
        {"other key", Bytes(32, '\x22'), "label:a"},
    };
    // Each row changes one thing, the label or the key, so each is shown to matter by itself.
    for (const auto& w : wrong) {
        try {
            kit::await(openBytes(w.key, w.ad, sealed));
            ADD_FAILURE() << w.name << " opened";
        } catch (const MlsFailure& f) {
            EXPECT_EQ(f.kind(), MlsFailureKind::state) << w.name;
        }
    }
}

TEST_F(NativeLibTest, BackupChunkOpensOnlyAtItsIndex) {
    const Bytes key(32, '\x33');
    const Bytes sealed = kit::await(backupSealChunk(key, 7, "ad", "chunk"));
    EXPECT_EQ(kit::await(backupOpenChunk(key, 7, "ad", sealed)), Bytes("chunk"));
    // Key and label are the same as above; only the index moves from 7 to 8. This is what ties a
    // chunk to its place in a backup.
    EXPECT_THROW(kit::await(backupOpenChunk(key, 8, "ad", sealed)), MlsFailure);
}

TEST_F(NativeLibTest, SafetyNumberIsSixtyDigits) {
    const QString n = kit::await(safetyNumber("alice", {Bytes(32, 'a')}, "bob", {Bytes(32, 'b')}));
    // Anchored at both ends: exactly 60 digits, with no spaces or grouping.
    EXPECT_TRUE(QRegularExpression("^[0-9]{60}$").match(n).hasMatch()) << n.toStdString();
}

TEST_F(NativeLibTest, OverlappingCallsEachHoldACountAndTheHandleIsReleasedOnce) {
    DEVICE_OR_SKIP(device, "acc:dev1");
    // Read now, because the wrapper is gone by the time the dead handle is tried.
    const uint64_t handle = static_cast<MlsDeviceImpl&>(*device).handle();
    const int64_t refsBefore = NativeLibWire::addRefCalls();
    const int64_t releasesBefore = NativeLibWire::releaseCalls();
    std::vector<QCoro::Task<QString>> calls;
    {
        std::shared_ptr<MlsDevice> last = device;
        // A task starts when it is called, so all 20 operations are under way before any is
        // awaited.
        for (int i = 0; i < 20; ++i)
            calls.push_back(last->identity());
        const_cast<std::shared_ptr<MlsDevice>&>(device).reset();
        // `last` still holds the device, so dropping the first pointer releases nothing.
        EXPECT_EQ(NativeLibWire::releaseCalls(), releasesBefore);
    }
    EXPECT_EQ(NativeLibWire::addRefCalls() - refsBefore, 20);
    // Leaving the block dropped the last owner: one release, although 20 calls are still to be
    // awaited.
    EXPECT_EQ(NativeLibWire::releaseCalls() - releasesBefore, 1);
    for (auto& c : calls)
        EXPECT_EQ(kit::await(std::move(c)), "acc:dev1");
    // Still one: the counts taken for the 20 calls do not come back through releaseCalls().
    EXPECT_EQ(NativeLibWire::releaseCalls() - releasesBefore, 1);

    // The device is gone once the calls ended: its handle value is dead.
    Bytes message(8, '\0');
    // Lowest byte first: a handle of 0x0102 becomes 02 01 followed by six zero bytes.
    for (int i = 0; i < 8; ++i)
        message[i] = char(handle >> (8 * i));
    // Goes around the wrapper, which no longer exists, to ask the library about the old handle
    // itself.
    const Bytes raw = kit::await(NativeLib::api().dispatchRaw(QM_OP_MlsDevice_identity, message));
    ASSERT_FALSE(raw.isEmpty());
    EXPECT_EQ(uint8_t(raw[0]), 3);
}

TEST_F(NativeLibTest, FailureReplyToProcessCarriesKindAndMessage) {
    DEVICE_OR_SKIP(device, "acc:dev2");
    try {
        kit::await(device->process("no-such-group", "junk"));
        ADD_FAILURE() << "processed";
    } catch (const MlsFailure& f) {
        // A build without this operation skips here, before the kind is checked, since its failure
        // is a different one.
        if (f.message().contains(QLatin1String("not available")))
            GTEST_SKIP() << "this library build cannot process messages yet";
        // The message is decoded before the group is looked up, so junk is malformed.
        EXPECT_EQ(f.kind(), MlsFailureKind::malformed) << f.what();
        EXPECT_FALSE(f.message().isEmpty());
    }
}

TEST_F(NativeLibTest, ExportedStateRestoresToTheSameIdentity) {
    DEVICE_OR_SKIP(device, "acc:dev3");
    const Bytes key(32, '\x44');
    const Bytes state = kit::await(device->exportState(key));
    // Restored under the key it was exported with; the identity comes from the state, as none is
    // passed in.
    const auto back = kit::await(MlsDevice::restore(state, key));
    EXPECT_EQ(kit::await(back->identity()), "acc:dev3");
    // Key first and state second is read as a state blob of 32 bytes: refused.
    try {
        kit::await(MlsDevice::restore(key, state));
        ADD_FAILURE() << "restored";
    } catch (const MlsFailure& f) {
        EXPECT_EQ(f.kind(), MlsFailureKind::state);
    }
}

TEST_F(NativeLibTest, SharedStartRunsOneInitForEveryCaller) {
    // The process has one shared start; this is its only caller, on a thread of its own.
    const int64_t before = NativeLib::dispatchCount();
    onFreshThread([] {
        LibraryEnv env;
        // All three calls are made before the first is awaited, so the later ones arrive while the
        // start may still be running.
        std::vector<QCoro::Task<void>> callers;
        for (int i = 0; i < 3; ++i)
            callers.push_back(NativeLib::sharedStart());
        for (auto& c : callers)
            kit::await(std::move(c));
        EXPECT_TRUE(NativeLib::started());
        // A call after the start has finished must not start anything again either.
        kit::await(NativeLib::sharedStart());
    });
    // One start-up operation, not three.
    EXPECT_EQ(NativeLib::dispatchCount() - before, 1);
}

// Run only by the case below, in a process of its own: hands the library many operations,
// awaits none and returns, so the process exits while they run or wait for a worker.
TEST_F(NativeLibTest, DISABLED_LeavesOperationsRunningAtExit) {
    // Each takes thousands of digests, so they outlast the process's own shutdown.
    std::vector<QCoro::Task<QString>> left;
    // Calling is enough to hand an operation over, so nothing needs awaiting for all 30 to be in
    // the library when the test returns.
    for (int i = 0; i < 30; ++i)
        left.push_back(safetyNumber("alice", {Bytes(32, 'a')}, "bob", {Bytes(32, 'b')}));
}

// An operation still running while the process tears down the crypto library crashed it.
TEST_F(NativeLibTest, ProcessExitsCleanlyWhileOperationsStillRun) {
    // Whether an operation is caught in the middle depends on timing, so one clean exit says less
    // than two.
    for (int run = 0; run < 2; ++run) {
        SCOPED_TRACE(run);
        QProcess child;
        // The child leaves its operations suspended on purpose: under the sanitizers their
        // frames would count as leaks and change its exit code.
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        // Options already set are kept and the new one is joined with a colon: "a=1" becomes
        // "a=1:detect_leaks=0".
        const QString asan = env.value(QStringLiteral("ASAN_OPTIONS"));
        env.insert(QStringLiteral("ASAN_OPTIONS"),
                   asan + (asan.isEmpty() ? "" : ":") + QStringLiteral("detect_leaks=0"));
        child.setProcessEnvironment(env);
        // Starts this same test program again, limited to the disabled case above.
        child.start(QCoreApplication::applicationFilePath(),
                    {QStringLiteral("--gtest_also_run_disabled_tests"),
                     QStringLiteral("--gtest_filter=NativeLibTest.DISABLED_"
                                    "LeavesOperationsRunningAtExit")});
        ASSERT_TRUE(child.waitForFinished(60000));
        // Checked before the exit code, because after a crash the code has no meaning.
        EXPECT_EQ(child.exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(child.exitCode(), 0) << child.readAllStandardOutput().toStdString();
    }
}

} // namespace
