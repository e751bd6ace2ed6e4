/*
 * Keeps secrets in a map and passes reads, writes and removals through enter, which logs the call
 * and may throw before the map is touched. Seeding goes straight to the map, past the log and the
 * scripted failures. The printers render a logged call as the operation's name with its key in
 * brackets.
 */
#include "kit/fake_secure_values.h"

#include "kit/printers.h"

using Fake = kit::FakeSecureValues;

void Fake::enter(Op op, const QString& key) {
    calls_.push_back(Call{op, key});
    auto it = failures_.find(op);
    // A used-up entry stays in the map with count 0, so without the second test it would drop to
    // -1 and keep failing.
    if (it == failures_.end() || it->second.count == 0)
        return;
    --it->second.count;
    if (it->second.kind == FailWith::Platform)
        throw SecureValuesError(SecureValuesError::Kind::Platform, "secret store unavailable");
    throw SecureValuesError(SecureValuesError::Kind::Other, "secret store failed");
}

QCoro::Task<std::optional<QString>> Fake::read(QString key) {
    enter(Op::Read, key);
    const auto it = values_.constFind(key);
    if (it == values_.constEnd())
        co_return std::nullopt;
    co_return *it;
}

QCoro::Task<void> Fake::write(QString key, QString value) {
    enter(Op::Write, key);
    values_.insert(key, value);
    co_return;
}

QCoro::Task<void> Fake::remove(QString key) {
    enter(Op::Remove, key);
    values_.remove(key);
    co_return;
}

void Fake::failNext(Op op, int count, FailWith kind) {
    // Replaces what was pending for this operation: 2 and then 1 leaves one failure, and 0
    // cancels.
    failures_[op] = Pending{count, kind};
}

void Fake::seed(const QString& key, const QString& value) {
    values_.insert(key, value);
}

void kit::PrintTo(FakeSecureValues::Op op, std::ostream* os) {
    switch (op) {
    case FakeSecureValues::Op::Read:
        *os << "read";
        return;
    case FakeSecureValues::Op::Write:
        *os << "write";
        return;
    case FakeSecureValues::Op::Remove:
        *os << "remove";
        return;
    }
}

void kit::PrintTo(const FakeSecureValues::Call& call, std::ostream* os) {
    PrintTo(call.op, os);
    *os << '(';
    ::PrintTo(call.key, os);
    *os << ')';
}
