#include "chat/expression/expression_store.h"

#include <QCoro/QCoroTask>

std::unique_ptr<ExpressionStore> ExpressionStore::on(std::shared_ptr<LocalStore> store,
                                                     std::shared_ptr<MlsVault> vault) {
    return std::make_unique<ExpressionStore>(std::move(store), std::move(vault));
}

ExpressionStore::ExpressionStore(std::shared_ptr<LocalStore> store, std::shared_ptr<MlsVault> vault)
    : store_(std::move(store))
    , vault_(std::move(vault)) {}

QCoro::Task<void> ExpressionStore::load() {
    loaded_ = true;
    co_return;
}
