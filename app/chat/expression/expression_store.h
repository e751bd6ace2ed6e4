#pragma once

#include <QCoro/QCoroFwd>
#include <memory>

class LocalStore;
class MlsVault;

// The account's emoji, GIF and sticker store. Until the expressions land it stays empty.
class ExpressionStore {
public:
    static std::unique_ptr<ExpressionStore> on(std::shared_ptr<LocalStore> store,
                                               std::shared_ptr<MlsVault> vault);
    ExpressionStore(std::shared_ptr<LocalStore> store, std::shared_ptr<MlsVault> vault);
    // Reads the sealed file; any failure leaves the store empty.
    QCoro::Task<void> load();
    bool loaded() const { return loaded_; }
    bool isEmpty() const { return true; }

private:
    std::shared_ptr<LocalStore> store_;
    std::shared_ptr<MlsVault> vault_;
    bool loaded_ = false;
};
