#include "discover/discover_api.h"

#include <QCoro/QCoroTask>

DiscoverApi::DiscoverApi(QString baseAddress, TokenSource tokens)
    : base_(std::move(baseAddress))
    , tokens_(std::move(tokens)) {}

QCoro::Task<void> DiscoverApi::actAs(std::optional<QString> profileId) {
    actedAs << profileId.value_or(QString());
    profile_ = std::move(profileId);
    co_return;
}
