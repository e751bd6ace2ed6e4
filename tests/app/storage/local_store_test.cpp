/*
 * Exercises the file-backed store from its key rules up to its write queue. One fixture runs the
 * cases twice, with changes made on the writer thread and on the caller's, and looks at the disk
 * through dir, without going through the store. The second fixture replaces the flush with one
 * held at a gate, so that changes stay queued while reads and lists are checked against them.
 * Tasks are started first and awaited later wherever a case needs changes to overlap. The last
 * case covers the store shared by the whole process.
 */
#include "kit/await.h"
#include "kit/temp_dir.h"
#include "platform/paths.h"
#include "storage/argument_error.h"
#include "storage/local_store.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>
#include <QThread>
#include <QTimer>
#include <atomic>
#include <condition_variable>
#include <filesystem>
#include <functional>
#include <gtest/gtest.h>
#include <mutex>
#include <numeric>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Every behaviour holds whether the changes run on the writer thread or, as the baseline the
// benchmark measures against, on the caller's.
class LocalStoreTest : public ::testing::TestWithParam<FileLocalStore::Writes> {
protected:
    // Declared before the store, which takes its path; members are destroyed in reverse, so the
    // folder also outlives this handle to the store.
    kit::TempDir dir;
    std::shared_ptr<FileLocalStore> store = FileLocalStore::create(dir.path(), {GetParam(), {}});
};

INSTANTIATE_TEST_SUITE_P(Writes, LocalStoreTest,
                         ::testing::Values(FileLocalStore::Writes::onWorker,
                                           FileLocalStore::Writes::onCaller),
                         [](const auto& info) {
                             // Puts the mode into the test name, so a failure tells which thread
                             // made the changes.
                             return info.param == FileLocalStore::Writes::onWorker ? "onWorker"
                                                                                   : "onCaller";
                         });

TEST_P(LocalStoreTest, RefusesEveryMalformedKeyBeforeTouchingDisk) {
    // Covers empty segments, dot segments, blanks, control characters, backslash, colon and a
    // letter outside ASCII. The keys ending in a newline matter on their own: a pattern closed
    // with $ can match just before a final newline and let them through.
    const char* refused[] = {
        "",    "/",         "history/",  "a//b",  "/a",  ".",    "..",  "a/./b", "a/../b",
        "a b", "caf\u00e9", "history\n", "a/b\n", "x\r", "a\\b", "a:b", "\ta",
    };
    for (const char* key : refused) {
        const QString k = QString::fromUtf8(key);
        SCOPED_TRACE(key);
        try {
            // The refusal may come from the call or from the awaited task; both land in the catch
            // below.
            kit::await(store->write(k, "x"));
            ADD_FAILURE() << "accepted";
        } catch (const ArgumentError& e) {
            EXPECT_EQ(e.name(), "key");
            EXPECT_EQ(e.message(), "not a store key");
            EXPECT_EQ(e.value(), k);
        }
        EXPECT_THROW(kit::await(store->read(k)), ArgumentError);
        EXPECT_THROW(kit::await(store->exists(k)), ArgumentError);
        EXPECT_THROW(kit::await(store->remove(k)), ArgumentError);
        EXPECT_THROW(store->pathOf(k), ArgumentError);
        // An empty key is refused for a single file but is legal for list, clear and sub, where it
        // stands for the store's own root.
        if (!k.isEmpty()) {
            EXPECT_THROW(kit::await(store->list(k)), ArgumentError);
            EXPECT_THROW(kit::await(store->clear(k)), ArgumentError);
            EXPECT_THROW(store->sub(k), ArgumentError);
        }
    }
    // Not even the parent folder of a refused key such as "a//b" may have been created.
    EXPECT_TRUE(dir.tree().isEmpty());
}

TEST_P(LocalStoreTest, AcceptsKeysOfLettersDigitsDotUnderscoreDash) {
    // The segments "..x" and "y.." are accepted: dots are refused only when they make up the whole
    // segment, as in "." and "..".
    for (const char* key : {"a", "history/x.bin", "A-b_c.9/..x/y..", "mls-s1/prefs.json"}) {
        SCOPED_TRACE(key);
        kit::await(store->write(key, "v"));
        EXPECT_EQ(kit::await(store->read(key)), QByteArray("v"));
    }
}

TEST_P(LocalStoreTest, WriteIntoMissingFolderCreatesRealNativeSubfolder) {
    kit::await(store->write("history/a.bin", "one"));
    // The key keeps its forward slash on every platform, while the path is joined from its parts
    // in native form.
    EXPECT_EQ(store->pathOf("history/a.bin"), joinPath(dir.path(), "history", "a.bin"));
    EXPECT_TRUE(QFileInfo(dir.path("history")).isDir());
    EXPECT_EQ(dir.read("history/a.bin"), "one");
    EXPECT_TRUE(QFileInfo(store->pathOf("history/a.bin")).isAbsolute());
}

TEST_P(LocalStoreTest, RelativeRootGivesAbsolutePaths) {
    const QString previous = QDir::currentPath();
    QDir::setCurrent(dir.path());
    const auto relative = FileLocalStore::create("rel");
    // The working directory is put back before pathOf is asked, so the case passes only if the
    // root was made absolute when the store was created. It also belongs to the whole process and
    // would otherwise leak into later cases.
    QDir::setCurrent(previous);
    EXPECT_EQ(relative->pathOf("k"), joinPath(dir.path(), "rel", "k"));
}

TEST_P(LocalStoreTest, WriteReplacesAndReadDeleteExistsBehave) {
    // A missing file reads as nullopt, which keeps it apart from a file that exists without
    // content.
    EXPECT_EQ(kit::await(store->read("k")), std::nullopt);
    EXPECT_FALSE(kit::await(store->exists("k")));
    kit::await(store->remove("k")); // missing is no error
    kit::await(store->write("k", "first"));
    kit::await(store->write("k", "second"));
    EXPECT_EQ(kit::await(store->read("k")), QByteArray("second"));
    EXPECT_TRUE(kit::await(store->exists("k")));
    kit::await(store->write("empty", ""));
    EXPECT_EQ(kit::await(store->read("empty")), QByteArray(""));
    kit::await(store->remove("k"));
    EXPECT_EQ(kit::await(store->read("k")), std::nullopt);
    // The tree has no trace of "k" or of a temporary, only the file that was not removed.
    EXPECT_EQ(dir.tree(), QStringList{"empty"});
}

TEST_P(LocalStoreTest, InterruptedWriteKeepsOldContentAndHidesTemporary) {
    kit::await(store->write("history/a.bin", "old"));
    // Plants what a write cut off halfway leaves behind. Reads and lists must ignore it, and the
    // next write of the same key must replace it and leave no temporary.
    dir.write("history/a.bin.tmp", "half");
    EXPECT_EQ(kit::await(store->read("history/a.bin")), QByteArray("old"));
    EXPECT_EQ(kit::await(store->list("history")), QStringList{"a.bin"});
    kit::await(store->write("history/a.bin", "new"));
    EXPECT_EQ(kit::await(store->read("history/a.bin")), QByteArray("new"));
    EXPECT_FALSE(QFile::exists(dir.path("history/a.bin.tmp")));
}

TEST_P(LocalStoreTest, ListGivesOnlyPlainFilesSortedByCodeUnit) {
    dir.write("f/b.bin", "b");
    dir.write("f/B.bin", "B");
    dir.write("f/a.json", "a");
    dir.write("f/c.tmp", "stale");
    dir.write("f/inner/x", "x");
    dir.write("target.bin", "t");
    ASSERT_TRUE(QFile::link(dir.path("target.bin"), dir.path("f/link.bin")));
    ASSERT_TRUE(QFile::link(dir.path("f/inner"), dir.path("f/dirlink")));
    // Upper case sorts first because code units are compared: B is 66, a is 97, b is 98. The
    // temporary, the inner folder and both symbolic links are left out, even the link whose target
    // is a plain file.
    EXPECT_EQ(kit::await(store->list("f")), (QStringList{"B.bin", "a.json", "b.bin"}));
}

TEST_P(LocalStoreTest, ListAndClearOfMissingFolderAreNoOps) {
    EXPECT_TRUE(kit::await(store->list("nothing")).isEmpty());
    kit::await(store->clear("nothing"));
    // Neither creating a store nor listing or clearing it may bring its root into being, as the
    // empty tree at the end shows.
    const auto missingRoot = FileLocalStore::create(dir.path("absent"));
    EXPECT_TRUE(kit::await(missingRoot->list()).isEmpty());
    kit::await(missingRoot->clear());
    EXPECT_TRUE(dir.tree().isEmpty());
}

TEST_P(LocalStoreTest, ClearRemovesFolderTreeAndEmptyKeyRemovesRoot) {
    kit::await(store->write("history/a/b.bin", "x"));
    kit::await(store->write("keep.bin", "y"));
    kit::await(store->clear("history"));
    EXPECT_EQ(dir.tree(), QStringList{"keep.bin"});
    const auto inner = FileLocalStore::create(dir.path("inner"));
    kit::await(inner->write("z", "z"));
    // Without a key, clear takes away the root folder itself and not just its content; files
    // beside that root stay.
    kit::await(inner->clear());
    EXPECT_FALSE(QFileInfo::exists(dir.path("inner")));
    EXPECT_EQ(dir.tree(), QStringList{"keep.bin"});
}

TEST_P(LocalStoreTest, SubStoreMapsKeysFoldersAndEmptyPrefix) {
    // An empty prefix gives back the same object, not a second store over the same folder.
    EXPECT_EQ(store->sub("").get(), store.get());
    const auto history = store->sub("history");
    kit::await(history->write("x.bin", "hx"));
    // Data is checked in both directions, written by one store and read by the other, since a
    // sub-store is a view of the same files and holds none of its own.
    EXPECT_EQ(kit::await(store->read("history/x.bin")), QByteArray("hx"));
    kit::await(store->write("history/y.bin", "hy"));
    EXPECT_EQ(kit::await(history->read("y.bin")), QByteArray("hy"));
    EXPECT_TRUE(kit::await(history->exists("y.bin")));
    EXPECT_EQ(kit::await(history->list()), (QStringList{"x.bin", "y.bin"}));
    kit::await(history->write("deep/z.bin", "z"));
    EXPECT_EQ(kit::await(history->list("deep")), QStringList{"z.bin"});
    const auto deeper = history->sub("deep");
    EXPECT_EQ(kit::await(deeper->read("z.bin")), QByteArray("z"));
    EXPECT_EQ(history->sub("").get(), history.get());
    // The sub-store refuses what would slip through once joined.
    EXPECT_THROW(kit::await(history->read("../x")), ArgumentError);
    // Joined to the prefix this would be "history/", so the key has to be checked before the join.
    EXPECT_THROW(kit::await(history->read("")), ArgumentError);
    kit::await(history->remove("x.bin"));
    EXPECT_FALSE(kit::await(store->exists("history/x.bin")));
    kit::await(history->clear());
    EXPECT_FALSE(QFileInfo::exists(dir.path("history")));
}

TEST_P(LocalStoreTest, CreatedFoldersArePrivateAndFilesOwnerOnly) {
    // Two levels are missing here, and both must get private rights, not just the innermost
    // folder.
    const auto root = FileLocalStore::create(dir.path("root/slot"));
    kit::await(root->write("history/a.bin", "x"));
    // Gives the permission bits alone: the mask 07777 drops the file type that st_mode also
    // carries. The comparisons are exact, so rights that are too narrow fail as well.
    const auto mode = [](const QString& p) {
        struct stat st {};
        EXPECT_EQ(::stat(QFile::encodeName(p).constData(), &st), 0);
        return st.st_mode & 07777;
    };
    EXPECT_EQ(mode(dir.path("root")), 0700u);
    EXPECT_EQ(mode(dir.path("root/slot")), 0700u);
    EXPECT_EQ(mode(dir.path("root/slot/history")), 0700u);
    EXPECT_EQ(mode(dir.path("root/slot/history/a.bin")), 0600u);
    // A stale temporary with wide rights does not widen the file it becomes.
    dir.write("root/slot/history/a.bin.tmp", "stale");
    ::chmod(QFile::encodeName(dir.path("root/slot/history/a.bin.tmp")).constData(), 0666);
    // The leftover was given 0666, so 0600 afterwards shows that its rights were not carried over
    // to the new file.
    kit::await(root->write("history/a.bin", "y"));
    EXPECT_EQ(mode(dir.path("root/slot/history/a.bin")), 0600u);
}

TEST_P(LocalStoreTest, FileSystemFailuresReachTheCaller) {
    dir.write("blocker", "a file where a folder is wanted");
    // The key itself is well formed, so the failure comes from the file system and keeps its own
    // type instead of turning into an ArgumentError.
    EXPECT_THROW(kit::await(store->write("blocker/x", "x")), std::filesystem::filesystem_error);
    EXPECT_EQ(dir.read("blocker"), "a file where a folder is wanted");
}

// Makes content that differs for each i, so a mix of two writes equals neither. For example,
// payload(27) is "write-27" followed by 4096 times the letter b, as 27 % 26 is 1.
QByteArray payload(int i) {
    return QByteArray("write-") + QByteArray::number(i) + QByteArray(4096, char('a' + i % 26));
}

TEST_P(LocalStoreTest, OverlappingWritesOfOneKeyAllSucceedAndLastWins) {
    const auto other = FileLocalStore::create(dir.path());
    const auto history = store->sub("history");
    std::vector<QCoro::Task<void>> tasks;
    // Reaches one file by three routes: the store, a second store object over the same folder, and
    // a sub-store. No task is awaited inside the loop, so the writes can overlap. The last one, i
    // = 49, goes through the second object because 49 % 3 is 1, so order must hold across objects
    // too.
    for (int i = 0; i < 50; ++i) {
        switch (i % 3) {
        case 0:
            tasks.push_back(store->write("history/k.bin", payload(i)));
            break;
        case 1:
            tasks.push_back(other->write("history/k.bin", payload(i)));
            break;
        default:
            tasks.push_back(history->write("k.bin", payload(i)));
        }
    }
    for (auto& t : tasks)
        kit::await(std::move(t));
    EXPECT_EQ(dir.read("history/k.bin"), payload(49));
    // An exact tree also proves that no temporary was left over.
    EXPECT_EQ(dir.tree(), (QStringList{"history/", "history/k.bin"}));
}

// Runs `writes(store, from)` on two threads at once, each with its own store object over the
// folder, writing payloads from..from+49 of one key; gives the number of writes that failed.
int writeFromTwoThreads(const std::shared_ptr<FileLocalStore>& one,
                        const std::shared_ptr<FileLocalStore>& two,
                        const std::function<void(FileLocalStore&, int)>& writes) {
    std::atomic<int> failures{0};
    auto writer = [&](std::shared_ptr<FileLocalStore> s, int from) {
        // The thread holds its own reference to the store but borrows failures and writes from the
        // enclosing function. That is sound only because both threads are waited for before the
        // function returns.
        return QThread::create([s, from, &failures, &writes] {
            for (int i = from; i < from + 50; ++i) {
                // An exception that left the thread's function would end the whole process, so it
                // is counted here and the loop goes on.
                try {
                    writes(*s, i);
                } catch (...) {
                    ++failures;
                }
            }
        });
    };
    // The ranges 0..49 and 100..149 do not meet, so the content left at the end tells which thread
    // wrote it.
    std::unique_ptr<QThread> a(writer(one, 0));
    std::unique_ptr<QThread> b(writer(two, 100));
    a->start();
    b->start();
    a->wait();
    b->wait();
    return failures.load();
}

TEST_P(LocalStoreTest, WritesOfOneKeyFromTwoThreadsNeverShareTheTemporary) {
    const auto other = FileLocalStore::create(dir.path());
    // The write is made without a task to await, so two threads meet in the store itself.
    auto blocking = [](FileLocalStore& s, int i) { s.writeNow("history/k.bin", payload(i)); };
    EXPECT_EQ(writeFromTwoThreads(store, other, blocking), 0);
    const QByteArray last = dir.read("history/k.bin");
    // Either thread may finish last, but within a thread the order holds, so only the final
    // payload of one of them can remain.
    EXPECT_TRUE(last == payload(49) || last == payload(149));
    EXPECT_EQ(dir.tree(), (QStringList{"history/", "history/k.bin"}));
}

// Notes the thread before the write and compares it after the co_await. The coroutine keeps
// references to the store and the counter, so the caller must await it while both are alive, as
// the case below does at once.
QCoro::Task<void> writeAndCheckThread(FileLocalStore& s, int i, std::atomic<int>& strayResumes) {
    QThread* const self = QThread::currentThread();
    auto writing = s.write("history/k.bin", payload(i));
    co_await std::move(writing);
    if (QThread::currentThread() != self)
        ++strayResumes;
}

// A task may be completed by the writer thread, but the code after the co_await must run where the
// write was asked for, or callers would touch their own state from a foreign thread.
TEST_P(LocalStoreTest, AwaitedWritesFromTwoThreadsResumeEachOnItsOwnThread) {
    const auto other = FileLocalStore::create(dir.path(), {GetParam(), {}});
    std::atomic<int> strayResumes{0};
    auto awaited = [&strayResumes](FileLocalStore& s, int i) {
        kit::await(writeAndCheckThread(s, i, strayResumes));
    };
    EXPECT_EQ(writeFromTwoThreads(store, other, awaited), 0);
    EXPECT_EQ(strayResumes.load(), 0);
    const QByteArray last = dir.read("history/k.bin");
    EXPECT_TRUE(last == payload(49) || last == payload(149));
    EXPECT_EQ(dir.tree(), (QStringList{"history/", "history/k.bin"}));
}

// Holds the writer inside the flush of every write until the case opens it, so that changes
// stay queued for as long as a case needs; the bound only keeps a broken run from hanging.
class Gate {
public:
    // The flag is set under the mutex, so a thread between its check and its sleep cannot miss the
    // wake-up. The gate never closes again, and later passes go straight through.
    void open() {
        std::lock_guard guard(mutex_);
        open_ = true;
        opened_.notify_all();
    }
    void pass() {
        std::unique_lock lock(mutex_);
        // The predicate covers spurious wake-ups and a gate opened before the call. The result is
        // not used: once the bound has run out, the flush simply goes on.
        opened_.wait_for(lock, std::chrono::seconds(10), [this] { return open_; });
    }

private:
    std::mutex mutex_;
    std::condition_variable opened_;
    bool open_ = false;
};

// Runs the callback once the task has succeeded; if the task throws, the callback is skipped and
// the exception reaches whoever awaits the result. The task is taken by value so that it lives in
// the coroutine's frame until it is done.
QCoro::Task<void> then(QCoro::Task<void> task, std::function<void()> after) {
    co_await std::move(task);
    after();
}

// Gives the cases a store on the writer thread whose flushes wait at the gate, are counted, and
// can be made to fail by number. The held flush reaches back into the fixture, so no queued change
// may outlive it.
class FileStoreQueueTest : public ::testing::Test {
protected:
    void TearDown() override {
        // The gate opens first, since drain would otherwise wait for a flush that is being held.
        // Draining here, before the members are destroyed, matters because the flush uses them
        // through its captured this.
        gate.open();
        FileLocalStore::drain();
    }

    FileLocalStore::Flush heldFlush() {
        return [this](int fd) {
            // Flushes are numbered from 1, so a failingFlush of 0 fails none. The count rises
            // before the gate, which lets a case see that the writer has arrived there while it is
            // still held.
            const int n = ++flushes;
            gate.pass();
            if (n == failingFlush)
                throw std::filesystem::filesystem_error("sync temporary",
                                                        std::make_error_code(std::errc::io_error));
            // The real flush still happens, and errno is turned into the exception type that the
            // failure cases expect.
            if (::fsync(fd) != 0)
                throw std::filesystem::filesystem_error(
                    "sync temporary", std::error_code(errno, std::generic_category()));
        };
    }

    kit::TempDir dir;
    Gate gate;
    std::atomic<int> flushes{0};
    std::atomic<int> failingFlush{0};
    // Declared last, because the flush handed over here works on the gate and the counters above.
    std::shared_ptr<FileLocalStore> store =
        FileLocalStore::create(dir.path(), {FileLocalStore::Writes::onWorker, heldFlush()});
};

TEST_F(FileStoreQueueTest, SlowFlushLeavesTheCallersTimersOnTime) {
    bool written = false;
    auto writing = then(store->write("prefs.json", "v"), [&] { written = true; });
    // Empty means that the timer has not fired; a held false means that it fired while the write
    // was still open. A plain bool could not tell the two apart.
    std::optional<bool> writtenWhenTimerFired;
    QTimer::singleShot(0, [&] { writtenWhenTimerFired = written; });
    ASSERT_TRUE(kit::eventually([&] { return writtenWhenTimerFired.has_value(); }));
    EXPECT_FALSE(*writtenWhenTimerFired);
    // One counted flush shows that the write has reached the writer and is waiting there, so the
    // next check does not merely look too early.
    ASSERT_TRUE(kit::eventually([&] { return flushes == 1; }));
    EXPECT_FALSE(written);
    gate.open();
    kit::await(std::move(writing));
    EXPECT_TRUE(written);
    EXPECT_EQ(dir.read("prefs.json"), "v");
}

TEST_F(FileStoreQueueTest, ChangesOfOneKeyFinishInOrderAndReadsSeeTheLastOneMade) {
    dir.write("history/k.bin", "on disk");
    // This store has no held flush and made none of the changes, yet its reads must see them:
    // pending changes are known to all stores over the folder, not just to the object that queued
    // them.
    const auto other = FileLocalStore::create(dir.path());
    std::vector<int> finished;
    std::vector<QCoro::Task<void>> tasks;
    // Each callback records its number when its change completes, which gives the order of
    // completion.
    auto note = [&](int i) { return [&finished, i] { finished.push_back(i); }; };
    for (int i = 0; i < 20; ++i) {
        tasks.push_back(then(store->write("history/k.bin", payload(i)), note(i)));
        // Answered while the gate is shut, so the value must come from the queued write and not
        // from the file.
        EXPECT_EQ(kit::await(store->read("history/k.bin")), payload(i));
        EXPECT_EQ(kit::await(other->read("history/k.bin")), payload(i));
    }
    // After twenty queued writes the file still has its first content, which proves that the reads
    // above did not wait for the disk.
    EXPECT_EQ(dir.read("history/k.bin"), "on disk");
    tasks.push_back(then(store->remove("history/k.bin"), note(20)));
    // A queued removal hides the file from read, exists and list alike, although it is still on
    // disk.
    EXPECT_EQ(kit::await(store->read("history/k.bin")), std::nullopt);
    EXPECT_FALSE(kit::await(store->exists("history/k.bin")));
    EXPECT_TRUE(kit::await(store->list("history")).isEmpty());
    tasks.push_back(then(store->write("history/k.bin", payload(21)), note(21)));
    EXPECT_EQ(kit::await(store->read("history/k.bin")), payload(21));
    EXPECT_TRUE(kit::await(store->exists("history/k.bin")));
    EXPECT_EQ(kit::await(store->list("history")), QStringList{"k.bin"});
    EXPECT_TRUE(finished.empty());

    gate.open();
    for (auto& t : tasks)
        kit::await(std::move(t));
    // Twenty writes, one removal and one more write make 22 changes, expected to finish as 0 to
    // 21.
    std::vector<int> inOrder(22);
    std::iota(inOrder.begin(), inOrder.end(), 0);
    EXPECT_EQ(finished, inOrder);
    EXPECT_EQ(dir.read("history/k.bin"), payload(21));
    EXPECT_EQ(kit::await(store->read("history/k.bin")), payload(21));
    EXPECT_EQ(dir.tree(), (QStringList{"history/", "history/k.bin"}));
}

TEST_F(FileStoreQueueTest, ListsAndReadsSeePendingWritesAndClears) {
    dir.write("f/on-disk.bin", "d");
    dir.write("f/inner/deep.bin", "d");
    dir.write("keep.bin", "k");
    std::vector<QCoro::Task<void>> tasks;
    tasks.push_back(store->write("f/new.bin", "n"));
    // The list merges the file on disk with the one still queued and keeps the result sorted.
    EXPECT_EQ(kit::await(store->list("f")), (QStringList{"new.bin", "on-disk.bin"}));
    // A pending write below f must not appear in the root's list, neither as a file nor through
    // its folder.
    EXPECT_EQ(kit::await(store->list()), QStringList{"keep.bin"});
    tasks.push_back(store->clear("f"));
    // The queued clear covers files on disk, the write queued before it and nested folders, while
    // keep.bin outside the folder stays readable.
    EXPECT_TRUE(kit::await(store->list("f")).isEmpty());
    EXPECT_TRUE(kit::await(store->list("f/inner")).isEmpty());
    EXPECT_EQ(kit::await(store->read("f/on-disk.bin")), std::nullopt);
    EXPECT_EQ(kit::await(store->read("f/new.bin")), std::nullopt);
    EXPECT_FALSE(kit::await(store->exists("f/inner/deep.bin")));
    EXPECT_EQ(kit::await(store->read("keep.bin")), QByteArray("k"));
    tasks.push_back(store->write("f/after.bin", "a"));
    // A write queued after the clear is visible again, so the position in the queue decides and
    // not just the presence of a clear.
    EXPECT_EQ(kit::await(store->list("f")), QStringList{"after.bin"});
    EXPECT_EQ(kit::await(store->read("f/after.bin")), QByteArray("a"));

    gate.open();
    for (auto& t : tasks)
        kit::await(std::move(t));
    // The disk ends up as the reads had foretold: the clear removed new.bin, and only the later
    // write is left in f.
    EXPECT_EQ(dir.tree(), (QStringList{"f/", "f/after.bin", "keep.bin"}));
    EXPECT_EQ(kit::await(store->list("f")), QStringList{"after.bin"});
}

TEST_F(FileStoreQueueTest, FailedFlushFailsOnlyItsOwnWriteAndKeepsTheFileBefore) {
    // Opened at the start because this case is about failures, not about holding; the gate stays
    // open for the flushes that follow.
    gate.open();
    kit::await(store->write("k", "old"));
    // Three writes queued together; the middle one's flush fails.
    failingFlush = 3;
    // The write of "old" was flush 1, so these are flushes 2, 3 and 4, and number 3 belongs to
    // "two". The write of "lost" further down is then flush 5. An added write would shift these
    // numbers.
    auto first = store->write("k", "one");
    auto failing = store->write("k", "two");
    auto third = store->write("k", "three");
    kit::await(std::move(first));
    // The error belongs to the task of the failing write alone; the writes queued before and after
    // it still succeed.
    EXPECT_THROW(kit::await(std::move(failing)), std::filesystem::filesystem_error);
    kit::await(std::move(third));
    EXPECT_EQ(kit::await(store->read("k")), QByteArray("three"));
    // A failing last write leaves the file as it was, and no temporary behind.
    failingFlush = 5;
    EXPECT_THROW(kit::await(store->write("k", "lost")), std::filesystem::filesystem_error);
    EXPECT_EQ(kit::await(store->read("k")), QByteArray("three"));
    EXPECT_EQ(dir.tree(), QStringList{"k"});
}

TEST_F(FileStoreQueueTest, QueuedChangesOutliveTheStoreObjectAndItsTasks) {
    auto awaited = store->write("awaited.bin", "a");
    { auto dropped = store->write("dropped/x.bin", "d"); }
    // The last handle held here goes away while the gate still keeps the writes back, so they have
    // to finish without it.
    store.reset();
    gate.open();
    kit::await(std::move(awaited));
    // Nobody holds the task of the second write any more, so draining the queue is the way to know
    // that it is on disk.
    FileLocalStore::drain();
    EXPECT_EQ(dir.read("awaited.bin"), "a");
    EXPECT_EQ(dir.read("dropped/x.bin"), "d");
}

TEST(AppStoreTest, OneObjectPerProcessInTheTestDataFolder) {
    // Switched on before the store is asked for, so that its root is the test location and not the
    // user's real data folder.
    QStandardPaths::setTestModeEnabled(true);
    const auto a = appStore();
    const auto b = appStore();
    EXPECT_EQ(a.get(), b.get());
    EXPECT_EQ(a->root(), QDir::toNativeSeparators(QDir::cleanPath(
                             QStandardPaths::writableLocation(QStandardPaths::AppDataLocation))));
    EXPECT_TRUE(QFileInfo(a->root()).isDir());
}

} // namespace
