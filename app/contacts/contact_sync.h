#pragma once

#include "api/identity_records.h"
#include "chat/chat_engine.h"

#include <QCoro/QCoroTask>
#include <QObject>
#include <QString>
#include <QStringList>
#include <exception>
#include <functional>
#include <memory>
#include <optional>

class Clock;
class DeviceAddressBook;

// One sync as its callers share it: whoever comes while it runs waits for finished().
class SyncRun : public QObject {
    Q_OBJECT
public:
    bool done = false;
    int result = 0;
    std::exception_ptr error;

signals:
    void finished();
};

// Contact discovery for one account: the address book's numbers go to the identity server in
// batches, and the accounts found, under the names the user saved, become the engine's address
// book. One sync runs at a time; a caller during a run gets that run's answer.
class ContactSync : public QObject, public std::enable_shared_from_this<ContactSync> {
    Q_OBJECT
public:
    using Discover =
        std::function<QCoro::Task<QList<DiscoveredContact>>(QString region, QStringList numbers)>;
    // Where the matches go: the engine's address book and its current count.
    struct Target {
        std::function<QCoro::Task<void>(AddressBookMatches)> apply;
        std::function<int()> count;
    };

    static constexpr int kBatch = 1000;
    static constexpr std::chrono::seconds kSkipFor{21'600};

    ContactSync(Target target, std::shared_ptr<DeviceAddressBook> book, Discover discover,
                QString region, Clock& clock, QObject* parent = nullptr);
    ~ContactSync() override;
    // Over a running engine: once the engine goes, a sync still running applies nothing.
    static std::shared_ptr<ContactSync> forEngine(ChatEngine& engine,
                                                  std::shared_ptr<DeviceAddressBook> book,
                                                  Discover discover, QString region, Clock& clock);

    // The number of accounts matched.
    QCoro::Task<int> sync(bool force = false);
    // None when the permission was refused.
    QCoro::Task<std::optional<int>> allowAndSync();
    const std::shared_ptr<DeviceAddressBook>& book() const { return book_; }

signals:
    void ran();

private:
    QCoro::Task<int> run(bool force);

    Target target_;
    std::shared_ptr<DeviceAddressBook> book_;
    Discover discover_;
    QString region_;
    Clock& clock_;
    std::optional<Time> last_;
    std::shared_ptr<SyncRun> running_;
};

// The contact sync of the running account's chat; empty while there is none.
std::shared_ptr<ContactSync>& contactSync();
