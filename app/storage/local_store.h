#pragma once

#include "platform/bytes.h"

#include <QCoro/QCoroTask>
#include <QString>
#include <QStringList>
#include <functional>
#include <memory>
#include <optional>

// A small key/value store of whole files. A key is one or more parts joined by "/", each part
// of ASCII letters, digits, ".", "_" and "-" and neither "." nor "..". A folder key is the empty
// text (the store's own folder) or a key. Refused keys raise ArgumentError("key",
// "not a store key", key) before anything is touched.
class LocalStore : public std::enable_shared_from_this<LocalStore> {
public:
    virtual ~LocalStore();

    // Nothing when the file does not exist.
    virtual QCoro::Task<std::optional<Bytes>> read(QString key) = 0;
    // Replaces the file atomically, creating missing folders.
    virtual QCoro::Task<void> write(QString key, Bytes data) = 0;
    // A missing file is no error.
    virtual QCoro::Task<void> remove(QString key) = 0;
    virtual QCoro::Task<bool> exists(QString key) = 0;
    // Names of the plain files directly in the folder, without ".tmp" leftovers, sorted;
    // empty when the folder does not exist.
    virtual QCoro::Task<QStringList> list(QString folder = {}) = 0;
    // Deletes the folder and everything below it; the empty folder key is the root itself.
    virtual QCoro::Task<void> clear(QString folder = {}) = 0;

    // The store seen under a prefix; the empty prefix gives this very object.
    std::shared_ptr<LocalStore> sub(const QString& prefix);

    static bool isStoreKey(const QString& key);
    // Throws ArgumentError unless key is a store key.
    static void checkKey(const QString& key);
    // Throws ArgumentError unless folder is empty or a store key.
    static void checkFolder(const QString& folder);
};

// The store over a root folder. Keys map to files below it through native path joins.
//
// Writes, removals and clears run, one after another in the order they were made, on one writer
// thread shared by every store of the process, so the flush to disk never holds up the caller.
// Reads, checks and listings run on the caller's thread and already see every change made before
// them, finished or not. A task's result comes back on the thread that awaited it, whose event
// loop must run; a failed change fails its own task. Changes do not depend on the store object:
// destroying it loses none, and the writer finishes every queued change when the process exits
// normally (drain() waits for them sooner).
class FileLocalStore final : public LocalStore {
public:
    enum class Writes {
        onWorker,
        // Every change on the caller's thread, as the store once worked: the baseline the
        // benchmark compares with. Changes made this way skip the writer's queue.
        onCaller,
    };
    // Brings a written temporary's bytes to disk (fsync by default) before it replaces the file;
    // throws on failure. Tests slow it down or make it fail.
    using Flush = std::function<void(int fd)>;
    struct Options {
        Writes writes = Writes::onWorker;
        Flush flush;
    };

    // Relative roots are taken from the current folder at construction.
    explicit FileLocalStore(const QString& root);
    FileLocalStore(const QString& root, Options options);
    static std::shared_ptr<FileLocalStore> create(const QString& root);
    static std::shared_ptr<FileLocalStore> create(const QString& root, Options options);

    // Blocks until every change queued so far, by any store of the process, is done.
    static void drain();

    const QString& root() const { return root_; }
    // The absolute native path of a key's file.
    QString pathOf(const QString& key) const;

    QCoro::Task<std::optional<Bytes>> read(QString key) override;
    QCoro::Task<void> write(QString key, Bytes data) override;
    QCoro::Task<void> remove(QString key) override;
    QCoro::Task<bool> exists(QString key) override;
    QCoro::Task<QStringList> list(QString folder = {}) override;
    QCoro::Task<void> clear(QString folder = {}) override;

    // The same operations without a coroutine frame, for callers on worker threads. The changes
    // block until done (queued behind earlier ones unless the store writes on the caller).
    std::optional<Bytes> readNow(const QString& key) const;
    void writeNow(const QString& key, const Bytes& data) const;
    void removeNow(const QString& key) const;
    bool existsNow(const QString& key) const;
    QStringList listNow(const QString& folder) const;
    void clearNow(const QString& folder) const;

private:
    QString folderPath(const QString& folder) const;

    QString root_;
    Options options_;
};

// The process-wide store over the app's per-user data folder, made (and its folder created)
// on first use. Tests root their own FileLocalStore in a temporary folder instead.
std::shared_ptr<FileLocalStore> appStore();
