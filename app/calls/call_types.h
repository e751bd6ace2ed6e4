#pragma once

#include <QString>
#include <optional>

enum class CallState { ringingOut, ringingIn, connecting, active, ended };
// The value names are stored in the call log: never rename one.
enum class CallEnd { hungUp, declined, busy, noAnswer, failed, answeredElsewhere, remoteEnded };
enum class GroupCallState { ringing, joining, active, ended };

QString callEndName(CallEnd end);
std::optional<CallEnd> callEndNamed(const QString& name);
