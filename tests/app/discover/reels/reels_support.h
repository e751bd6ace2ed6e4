#pragma once

// What the reels tests share: the English catalogue and a client that always has a token.
#include "discover/discover_api.h"
#include "l10n/discover/discover_l10n.h"

#include <QCoro/QCoroTask>
#include <memory>

namespace reels_support {

inline const DiscoverL10n& english() {
    static const std::unique_ptr<DiscoverL10n> texts =
        lookupDiscoverL10n(Locale(QStringLiteral("en")));
    return *texts;
}

// A client of the Discover service behind `origin` (a proxy's address).
inline std::unique_ptr<DiscoverApi> client(const QString& origin) {
    return std::make_unique<DiscoverApi>(
        origin + QStringLiteral("/discover"),
        []() -> QCoro::Task<std::optional<QString>> { co_return QStringLiteral("tok"); });
}

} // namespace reels_support
