/*
 * Turns the exception of a failed business write into localized text, and words roles, times and
 * weekdays for the screens. Both error functions first recover an ApiError from the captured
 * exception and then compare its code, so a failure of another type ends in the generic text.
 * guard captures what a write throws and hands it to the screen's callback, which can pass it on
 * to either of them.
 */
#include "business/business_helpers.h"

#include "api/api_error.h"
#include "creator/creator_format.h"
#include "l10n/business/business_l10n.h"

#include <QCoro/QCoroTask>
#include <QObject>

namespace {

// An exception_ptr can be inspected only by rethrowing it, so this throws and catches locally; a
// null pointer or a foreign exception type gives nullopt.
std::optional<ApiError> apiErrorOf(std::exception_ptr error) {
    try {
        if (error)
            std::rethrow_exception(error);
    } catch (const ApiError& e) {
        return e;
    } catch (...) {
    }
    return std::nullopt;
}

} // namespace

QString sayText(const BusinessL10n& texts, std::exception_ptr error) {
    if (const auto e = apiErrorOf(error)) {
        if (e->error() == QLatin1String("not_seat_admin"))
            return texts.errorNotAdmin();
        if (e->error() == QLatin1String("network"))
            return texts.errorOffline();
    }
    return texts.errorGeneric();
}

QString seatErrorText(const BusinessL10n& texts, std::exception_ptr error) {
    const auto e = apiErrorOf(error);
    if (!e)
        return texts.errorGeneric();
    const QString& code = e->error();
    if (code == QLatin1String("not_seat_admin"))
        return texts.errorNotAdmin();
    if (code == QLatin1String("owner_only"))
        return texts.errorOwnerOnly();
    if (code == QLatin1String("owner_required"))
        return texts.errorOwnerRequired();
    if (code == QLatin1String("seat_full"))
        return texts.joinSeatFull();
    if (code == QLatin1String("linking_off"))
        return texts.joinOff();
    // Tested by status because no code above matched: a 429 that carries seat_full still reads as
    // a full seat.
    if (e->status() == 429)
        return texts.joinTryLater();
    if (code == QLatin1String("network"))
        return texts.errorOffline();
    return texts.errorGeneric();
}

QString roleText(const BusinessL10n& texts, SeatRole role) {
    switch (role) {
    case SeatRole::owner:
        return texts.roleOwner();
    case SeatRole::admin:
        return texts.roleAdmin();
    case SeatRole::agent:
        break;
    }
    return texts.roleAgent();
}

QCoro::Task<void> guard(QPointer<QObject> context, BusinessSay say, QCoro::Task<void> action) {
    std::exception_ptr failure;
    try {
        co_await std::move(action);
    } catch (...) {
        failure = std::current_exception();
    }
    // The context can be destroyed while the write is awaited, and a callback may hold a bare
    // pointer to it, so it is tested before the call.
    if (failure && context && say)
        say(failure);
}

QString businessDateTime(const QString& localeName, Time time) {
    return creator::whenTextFor(localeName, time);
}

QString weekdayName(const QString& localeName, int weekday) {
    return creator::weekdayTextFor(localeName, weekday);
}
