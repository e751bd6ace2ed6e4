#pragma once

#include <QCoro/QCoroFwd>
#include <QString>
#include <chrono>
#include <exception>
#include <memory>
#include <optional>

class Timers;

// The right to open the engine of one chat folder, for the whole process: two engines never
// write one folder. A lease is held while its handle lives; folders are compared by their cleaned
// absolute path.
class FolderLease {
public:
    FolderLease(FolderLease&& other) noexcept;
    FolderLease& operator=(FolderLease&& other) noexcept;
    FolderLease(const FolderLease&) = delete;
    FolderLease& operator=(const FolderLease&) = delete;
    ~FolderLease();

    // None while another handle holds the folder.
    static std::optional<FolderLease> tryTake(const QString& folder);
    // Waits for the folder, looking again every 100 ms; none once `timeout` has passed.
    static QCoro::Task<std::optional<FolderLease>> take(QString folder, Timers& timers,
                                                        std::chrono::milliseconds timeout);
    static bool held(const QString& folder);

    const QString& folder() const { return key_; }
    // Gives the folder back now; the handle then holds nothing.
    void release();

private:
    explicit FolderLease(QString key);

    QString key_;
};

// A wait for a lease that ran out.
class LeaseTimeout : public std::exception {
public:
    const char* what() const noexcept override { return "LeaseTimeout"; }
};
