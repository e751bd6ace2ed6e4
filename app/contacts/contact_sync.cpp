/*
 * Turns the device's address book into the engine's list of matched accounts. A call to sync()
 * starts a run or joins the one in progress, and run() checks the permission, reads the entries,
 * looks their numbers up batch by batch and hands the matches to the target in one go. The shared
 * SyncRun carries the result or the exception back to everyone who waited. allowAndSync() goes the
 * same way, but prompts for the permission first if it is missing.
 */
#include "contacts/contact_sync.h"

#include "contacts/device_address_book.h"
#include "platform/clock.h"
#include "platform/detach.h"

#include <QCoro/QCoroSignal>
#include <QPointer>

ContactSync::ContactSync(Target target, std::shared_ptr<DeviceAddressBook> book, Discover discover,
                         QString region, Clock& clock, QObject* parent)
    : QObject(parent)
    , target_(std::move(target))
    , book_(std::move(book))
    , discover_(std::move(discover))
    , region_(std::move(region))
    , clock_(clock) {}

ContactSync::~ContactSync() = default;

std::shared_ptr<ContactSync> ContactSync::forEngine(ChatEngine& engine,
                                                    std::shared_ptr<DeviceAddressBook> book,
                                                    Discover discover, QString region,
                                                    Clock& clock) {
    QPointer<ChatEngine> e(&engine);
    Target target;
    target.apply = [e](AddressBookMatches matches) -> QCoro::Task<void> {
        if (!e)
            co_return;
        auto applying = e->applyAddressBook(std::move(matches));
        co_await std::move(applying);
    };
    // With the engine gone this reports 0, so a skipped sync then answers 0 as well.
    target.count = [e] { return e ? int(e->phoneContacts().size()) : 0; };
    return std::make_shared<ContactSync>(std::move(target), std::move(book), std::move(discover),
                                         std::move(region), clock);
}

QCoro::Task<int> ContactSync::sync(bool force) {
    std::shared_ptr<SyncRun> run = running_;
    if (!run) {
        run = std::make_shared<SyncRun>();
        // Stored before the run starts: a QCoro task runs at once up to its first suspension, so a
        // skipped run can finish inside the call below. Stored afterwards, that finished run would
        // stay in running_ and answer every later call.
        running_ = run;
        // The sync holds itself while it runs, so dropping the last other reference mid-run
        // never frees what it still reads.
        const auto go = [](QPointer<ContactSync> self, std::shared_ptr<ContactSync> keep,
                           std::shared_ptr<SyncRun> run, bool force) -> QCoro::Task<void> {
            try {
                auto syncing = self->ContactSync::run(force);
                run->result = co_await std::move(syncing);
            } catch (...) {
                run->error = std::current_exception();
            }
            // Set before finished() goes out, and running_ is cleared before it too, so a waiter
            // that calls sync() again on waking starts a new run.
            run->done = true;
            if (self && self->running_ == run)
                self->running_.reset();
            emit run->finished();
        };
        detach(this, go(QPointer<ContactSync>(this), weak_from_this().lock(), run, force),
               QStringLiteral("contact sync"));
    }
    // A run that finished during the call above has already emitted finished(); waiting for the
    // signal now would never end.
    if (!run->done) {
        auto waiting = qCoro(run.get(), &SyncRun::finished);
        co_await std::move(waiting);
    }
    // A failed run throws the same exception to each caller that shared it.
    if (run->error)
        std::rethrow_exception(run->error);
    const int result = run->result;
    co_return result;
}

QCoro::Task<int> ContactSync::run(bool force) {
    // Without force, a run within 21,600 seconds (six hours) of the last one returns the stored
    // count. After a run at 10:00, a call at 15:59 is skipped and one at 16:00 goes ahead.
    const Time now = clock_.now();
    // A clock set back counts as more than the skip's time gone.
    if (!force && last_ && now.micros >= last_->micros &&
        now.micros - last_->micros < std::chrono::microseconds(kSkipFor).count())
        co_return target_.count ? target_.count() : 0;
    auto asking = book_->granted();
    const bool granted = co_await std::move(asking);
    // Leaves last_ alone, so a permission granted later is used by the next call without waiting
    // out the skip.
    if (!granted)
        co_return 0;
    auto reading = book_->read();
    const QList<BookEntry> entries = co_await std::move(reading);
    // Number to the first entry that holds it, in the book's order.
    QStringList numbers;
    QHash<QString, qsizetype> owner;
    for (qsizetype i = 0; i < entries.size(); ++i) {
        for (const QString& n : entries[i].numbers) {
            // A number held by two entries is sent once and keeps the name of the earlier entry.
            if (!owner.contains(n)) {
                owner.insert(n, i);
                numbers.append(n);
            }
        }
    }
    AddressBookMatches matches;
    QHash<QString, qsizetype> at;
    // 2,500 numbers make three requests of 1000, 1000 and 500; no numbers make none, and the
    // target then receives an empty list.
    for (qsizetype from = 0; from < numbers.size(); from += kBatch) {
        const QStringList batch = numbers.mid(from, kBatch);
        auto finding = discover_(region_, batch);
        const QList<DiscoveredContact> found = co_await std::move(finding);
        for (const DiscoveredContact& d : found) {
            // The account's first number that is also in the book supplies the saved name; an
            // account with no such number is dropped.
            const auto held =
                std::find_if(d.numbers.begin(), d.numbers.end(),
                             [&owner](const QString& n) { return owner.contains(n); });
            if (held == d.numbers.end())
                continue;
            const BookEntry& e = entries[owner.value(*held)];
            // An entry without a name is recorded under the number itself.
            AddressBookEntry record{e.name.isEmpty() ? *held : e.name, *held, d.proof};
            // The last record for an account wins.
            if (const auto it = at.constFind(d.accountId); it != at.constEnd()) {
                // Replaced in place, so an account found in two batches under two numbers still
                // counts as one match.
                matches[*it].second = record;
            } else {
                at.insert(d.accountId, matches.size());
                matches.append({d.accountId, record});
            }
        }
    }
    // Reached only after every batch was answered: a lookup that throws leaves the old time, and
    // the next call tries again.
    last_ = clock_.now();
    // Counted before the list is moved into the target.
    const int count = int(matches.size());
    if (target_.apply) {
        auto applying = target_.apply(std::move(matches));
        co_await std::move(applying);
    }
    emit ran();
    co_return count;
}

QCoro::Task<std::optional<int>> ContactSync::allowAndSync() {
    auto asking = book_->granted();
    bool granted = co_await std::move(asking);
    if (!granted) {
        auto prompting = book_->ask();
        granted = co_await std::move(prompting);
    }
    if (!granted)
        co_return std::nullopt;
    // Forced, so a recent sync does not make it skip. The answer can be 0 matches, which differs
    // from the empty answer of a refusal.
    auto syncing = sync(true);
    const int n = co_await std::move(syncing);
    co_return n;
}

std::shared_ptr<ContactSync>& contactSync() {
    static std::shared_ptr<ContactSync> sync;
    return sync;
}
