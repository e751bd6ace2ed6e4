#pragma once

#include "platform/time.h"

#include <QCoro/QCoroFwd>
#include <QString>
#include <optional>

// The last background step of a slot and how it ended, one small file per slot in the app
// support folder; the notifications page shows it.
struct PushCheck {
    Time at;
    bool ok = false;
    QString step;
    std::optional<QString> error; // the error's type

    // Writes the record (the last one wins); never fails.
    static QCoro::Task<void> record(QString supportFolder, bool ok, QString step,
                                    QString slot = QStringLiteral("0"),
                                    std::optional<QString> error = std::nullopt);
    // The slot's record, its time in local time; none when missing or malformed.
    static QCoro::Task<std::optional<PushCheck>> last(QString supportFolder, QString slot);

    friend bool operator==(const PushCheck&, const PushCheck&) = default;
};
