/*
 * Turns call endings into their text names and back through one shared table, so both directions
 * agree.
 */
#include "calls/call_types.h"

#include <array>
#include <utility>

namespace {

constexpr std::array<std::pair<CallEnd, const char*>, 7> kCallEndNames{{
    {CallEnd::hungUp, "hungUp"},
    {CallEnd::declined, "declined"},
    {CallEnd::busy, "busy"},
    {CallEnd::noAnswer, "noAnswer"},
    {CallEnd::failed, "failed"},
    {CallEnd::answeredElsewhere, "answeredElsewhere"},
    {CallEnd::remoteEnded, "remoteEnded"},
}};

} // namespace

QString callEndName(CallEnd end) {
    for (const auto& [value, name] : kCallEndNames)
        if (value == end)
            return QString::fromLatin1(name);
    // Reached only by a value outside the table, such as a number cast to CallEnd.
    return QStringLiteral("hungUp");
}

std::optional<CallEnd> callEndNamed(const QString& name) {
    for (const auto& [value, text] : kCallEndNames)
        if (name == QLatin1String(text))
            return value;
    // Matching is exact, case included: "hungup" gives nullopt.
    return std::nullopt;
}
