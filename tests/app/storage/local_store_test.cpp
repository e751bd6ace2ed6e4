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
#include <filesystem>
#include <gtest/gtest.h>
#include <sys/stat.h>

namespace {

class LocalStoreTest : public ::testing::Test {
protected:
    kit::TempDir dir;
    std::shared_ptr<FileLocalStore> store = FileLocalStore::create(dir.path());
};

TEST_F(LocalStoreTest, RefusesEveryMalformedKeyBeforeTouchingDisk) {
    const char* refused[] = {
        "",    "/",         "history/",  "a//b",  "/a",  ".",    "..",  "a/./b", "a/../b",
        "a b", "caf\u00e9", "history\n", "a/b\n", "x\r", "a\\b", "a:b", "\ta",
    };
    for (const char* key : refused) {
        const QString k = QString::fromUtf8(key);
        SCOPED_TRACE(key);
        try {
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
        if (!k.isEmpty()) {
            EXPECT_THROW(kit::await(store->list(k)), ArgumentError);
            EXPECT_THROW(kit::await(store->clear(k)), ArgumentError);
            EXPECT_THROW(store->sub(k), ArgumentError);
        }
    }
    EXPECT_TRUE(dir.tree().isEmpty());
}

TEST_F(LocalStoreTest, AcceptsKeysOfLettersDigitsDotUnderscoreDash) {
    for (const char* key : {"a", "history/x.bin", "A-b_c.9/..x/y..", "mls-s1/prefs.json"}) {
        SCOPED_TRACE(key);
        kit::await(store->write(key, "v"));
        EXPECT_EQ(kit::await(store->read(key)), QByteArray("v"));
    }
}

TEST_F(LocalStoreTest, WriteIntoMissingFolderCreatesRealNativeSubfolder) {
    kit::await(store->write("history/a.bin", "one"));
    EXPECT_EQ(store->pathOf("history/a.bin"), joinPath(dir.path(), "history", "a.bin"));
    EXPECT_TRUE(QFileInfo(dir.path("history")).isDir());
    EXPECT_EQ(dir.read("history/a.bin"), "one");
    EXPECT_TRUE(QFileInfo(store->pathOf("history/a.bin")).isAbsolute());
}

TEST_F(LocalStoreTest, RelativeRootGivesAbsolutePaths) {
    const QString previous = QDir::currentPath();
    QDir::setCurrent(dir.path());
    const auto relative = FileLocalStore::create("rel");
    QDir::setCurrent(previous);
    EXPECT_EQ(relative->pathOf("k"), joinPath(dir.path(), "rel", "k"));
}

TEST_F(LocalStoreTest, WriteReplacesAndReadDeleteExistsBehave) {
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
    EXPECT_EQ(dir.tree(), QStringList{"empty"});
}

TEST_F(LocalStoreTest, InterruptedWriteKeepsOldContentAndHidesTemporary) {
    kit::await(store->write("history/a.bin", "old"));
    dir.write("history/a.bin.tmp", "half");
    EXPECT_EQ(kit::await(store->read("history/a.bin")), QByteArray("old"));
    EXPECT_EQ(kit::await(store->list("history")), QStringList{"a.bin"});
    kit::await(store->write("history/a.bin", "new"));
    EXPECT_EQ(kit::await(store->read("history/a.bin")), QByteArray("new"));
    EXPECT_FALSE(QFile::exists(dir.path("history/a.bin.tmp")));
}

TEST_F(LocalStoreTest, ListGivesOnlyPlainFilesSortedByCodeUnit) {
    dir.write("f/b.bin", "b");
    dir.write("f/B.bin", "B");
    dir.write("f/a.json", "a");
    dir.write("f/c.tmp", "stale");
    dir.write("f/inner/x", "x");
    dir.write("target.bin", "t");
    ASSERT_TRUE(QFile::link(dir.path("target.bin"), dir.path("f/link.bin")));
    ASSERT_TRUE(QFile::link(dir.path("f/inner"), dir.path("f/dirlink")));
    EXPECT_EQ(kit::await(store->list("f")), (QStringList{"B.bin", "a.json", "b.bin"}));
}

TEST_F(LocalStoreTest, ListAndClearOfMissingFolderAreNoOps) {
    EXPECT_TRUE(kit::await(store->list("nothing")).isEmpty());
    kit::await(store->clear("nothing"));
    const auto missingRoot = FileLocalStore::create(dir.path("absent"));
    EXPECT_TRUE(kit::await(missingRoot->list()).isEmpty());
    kit::await(missingRoot->clear());
    EXPECT_TRUE(dir.tree().isEmpty());
}

TEST_F(LocalStoreTest, ClearRemovesFolderTreeAndEmptyKeyRemovesRoot) {
    kit::await(store->write("history/a/b.bin", "x"));
    kit::await(store->write("keep.bin", "y"));
    kit::await(store->clear("history"));
    EXPECT_EQ(dir.tree(), QStringList{"keep.bin"});
    const auto inner = FileLocalStore::create(dir.path("inner"));
    kit::await(inner->write("z", "z"));
    kit::await(inner->clear());
    EXPECT_FALSE(QFileInfo::exists(dir.path("inner")));
    EXPECT_EQ(dir.tree(), QStringList{"keep.bin"});
}

TEST_F(LocalStoreTest, SubStoreMapsKeysFoldersAndEmptyPrefix) {
    EXPECT_EQ(store->sub("").get(), store.get());
    const auto history = store->sub("history");
    kit::await(history->write("x.bin", "hx"));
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
    EXPECT_THROW(kit::await(history->read("")), ArgumentError);
    kit::await(history->remove("x.bin"));
    EXPECT_FALSE(kit::await(store->exists("history/x.bin")));
    kit::await(history->clear());
    EXPECT_FALSE(QFileInfo::exists(dir.path("history")));
}

TEST_F(LocalStoreTest, CreatedFoldersArePrivateAndFilesOwnerOnly) {
    const auto root = FileLocalStore::create(dir.path("root/slot"));
    kit::await(root->write("history/a.bin", "x"));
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
    kit::await(root->write("history/a.bin", "y"));
    EXPECT_EQ(mode(dir.path("root/slot/history/a.bin")), 0600u);
}

TEST_F(LocalStoreTest, FileSystemFailuresReachTheCaller) {
    dir.write("blocker", "a file where a folder is wanted");
    EXPECT_THROW(kit::await(store->write("blocker/x", "x")), std::filesystem::filesystem_error);
    EXPECT_EQ(dir.read("blocker"), "a file where a folder is wanted");
}

QByteArray payload(int i) {
    return QByteArray("write-") + QByteArray::number(i) + QByteArray(4096, char('a' + i % 26));
}

TEST_F(LocalStoreTest, OverlappingWritesOfOneKeyAllSucceedAndLastWins) {
    const auto other = FileLocalStore::create(dir.path());
    const auto history = store->sub("history");
    std::vector<QCoro::Task<void>> tasks;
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
    EXPECT_EQ(dir.tree(), (QStringList{"history/", "history/k.bin"}));
}

TEST_F(LocalStoreTest, WritesOfOneKeyFromTwoThreadsNeverShareTheTemporary) {
    const auto other = FileLocalStore::create(dir.path());
    std::atomic<int> failures{0};
    auto writer = [&](std::shared_ptr<FileLocalStore> s, int from) {
        return QThread::create([s, from, &failures] {
            for (int i = from; i < from + 50; ++i) {
                try {
                    s->writeNow("history/k.bin", payload(i));
                } catch (...) {
                    ++failures;
                }
            }
        });
    };
    std::unique_ptr<QThread> a(writer(store, 0));
    std::unique_ptr<QThread> b(writer(other, 100));
    a->start();
    b->start();
    a->wait();
    b->wait();
    EXPECT_EQ(failures.load(), 0);
    const QByteArray last = dir.read("history/k.bin");
    EXPECT_TRUE(last == payload(49) || last == payload(149));
    EXPECT_EQ(dir.tree(), (QStringList{"history/", "history/k.bin"}));
}

TEST(AppStoreTest, OneObjectPerProcessInTheTestDataFolder) {
    QStandardPaths::setTestModeEnabled(true);
    const auto a = appStore();
    const auto b = appStore();
    EXPECT_EQ(a.get(), b.get());
    EXPECT_EQ(a->root(), QDir::toNativeSeparators(QDir::cleanPath(
                             QStandardPaths::writableLocation(QStandardPaths::AppDataLocation))));
    EXPECT_TRUE(QFileInfo(a->root()).isDir());
}

} // namespace
