#pragma once

#include "storage/secure_values.h"

#include <QMap>
#include <QString>
#include <map>
#include <ostream>
#include <vector>

namespace kit {

// An in-memory secret store that records every operation, in order, and fails on demand.
class FakeSecureValues final : public SecureValues {
public:
    enum class Op { Read, Write, Remove };
    enum class FailWith { Platform, Other };
    struct Call {
        Op op;
        QString key;
        friend bool operator==(const Call&, const Call&) = default;
    };

    QCoro::Task<std::optional<QString>> read(QString key) override;
    QCoro::Task<void> write(QString key, QString value) override;
    QCoro::Task<void> remove(QString key) override;

    // The next `count` operations of kind `op` throw SecureValuesError of the given kind and leave
    // the values as they were. Failed operations are recorded too.
    void failNext(Op op, int count = 1, FailWith kind = FailWith::Platform);

    // Puts a value in place without recording an operation, as if an earlier run had stored it.
    void seed(const QString& key, const QString& value);

    const std::vector<Call>& calls() const { return calls_; }
    void clearCalls() { calls_.clear(); }
    QMap<QString, QString> dump() const { return values_; }

private:
    struct Pending {
        int count = 0;
        FailWith kind = FailWith::Platform;
    };
    void enter(Op op, const QString& key);

    QMap<QString, QString> values_;
    std::vector<Call> calls_;
    std::map<Op, Pending> failures_;
};

void PrintTo(FakeSecureValues::Op op, std::ostream* os);
void PrintTo(const FakeSecureValues::Call& call, std::ostream* os);

} // namespace kit
