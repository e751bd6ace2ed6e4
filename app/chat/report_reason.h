#pragma once

#include <QString>

// Why an account is reported, in the order the report screens list them.
enum class ReportReason { harassment, violence, sexual, childSafety, selfHarm, scam, spam, other };

// The word the server takes as "reason".
inline QString reportReasonCode(ReportReason reason) {
    switch (reason) {
    case ReportReason::harassment:
        return QStringLiteral("harassment");
    case ReportReason::violence:
        return QStringLiteral("violence");
    case ReportReason::sexual:
        return QStringLiteral("sexual");
    case ReportReason::childSafety:
        return QStringLiteral("child_safety");
    case ReportReason::selfHarm:
        return QStringLiteral("self_harm");
    case ReportReason::scam:
        return QStringLiteral("scam");
    case ReportReason::spam:
        return QStringLiteral("spam");
    case ReportReason::other:
        return QStringLiteral("other");
    }
    return QStringLiteral("other");
}
