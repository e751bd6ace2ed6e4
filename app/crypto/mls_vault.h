#pragma once

#include "bridge/mls_device.h"
#include "platform/bytes.h"
#include "platform/serial_queue.h"

#include <QCoro/QCoroTask>
#include <QString>
#include <memory>
#include <optional>
#include <stdexcept>
#include <type_traits>

class LocalStore;
class SecureStateKeyStore;

// The state file exists but cannot become this account's device.
class MlsVaultBroken : public std::runtime_error {
public:
    explicit MlsVaultBroken(QString message);
    const QString& message() const { return message_; }
    // "MlsVaultBroken: " and the message.
    QString text() const;

private:
    QString message_;
};

// What an action on the device gives: F is MlsDevice& -> QCoro::Task<T>.
template <typename F> using taskValue = typename std::invoke_result_t<F&, MlsDevice&>::value_type;

// One account's MLS device, its sealed state file "mls_state.bin" and its vault key. Every
// device operation runs through one queue; a changing one writes the state before the next
// starts. A state write that failed is retried before the next queued operation, which fails
// (without running) while the write keeps failing, so the device never runs ahead of its file.
class MlsVault : public std::enable_shared_from_this<MlsVault> {
public:
    static inline const QString kStateFile = QStringLiteral("mls_state.bin");

    // identity: account id + ":" + device id. Creates the key, device and state file on the
    // first start; restores them afterwards.
    static QCoro::Task<std::shared_ptr<MlsVault>>
    openIn(QString identity, SecureStateKeyStore& keys, std::shared_ptr<LocalStore> store);
    // Deletes the state file, then the key.
    static QCoro::Task<void> destroyIn(SecureStateKeyStore& keys,
                                       std::shared_ptr<LocalStore> store);
    // The identity of the stored device, restored and released without saving anything; nothing
    // without the file or the key. A restore failure raises MlsVaultBroken with the kind's name.
    static QCoro::Task<std::optional<QString>> storedIdentity(SecureStateKeyStore& keys,
                                                              std::shared_ptr<LocalStore> store);

    MlsVault(std::shared_ptr<MlsDevice> device, std::shared_ptr<LocalStore> store, Bytes key);

    // action: MlsDevice& -> QCoro::Task<T>. For operations that leave the device as it is.
    template <typename F> auto read(F action) -> QCoro::Task<taskValue<F>> {
        return queue_.run(
            [this, action = std::move(action)]() mutable -> QCoro::Task<taskValue<F>> {
                co_await saveIfBehind();
                co_return co_await action(*device_);
            });
    }

    // As read, then writes the state; the caller gets the action's result, or the failure of
    // the write (the vault then counts as behind).
    template <typename F> auto change(F action) -> QCoro::Task<taskValue<F>> {
        using T = taskValue<F>;
        return queue_.run(
            [self = shared_from_this(), action = std::move(action)]() mutable -> QCoro::Task<T> {
                co_await self->saveIfBehind();
                if constexpr (std::is_void_v<T>) {
                    co_await action(*self->device_);
                    co_await self->saveMarkingBehind();
                } else {
                    T result = co_await action(*self->device_);
                    co_await self->saveMarkingBehind();
                    co_return result;
                }
            });
    }

    // Sealed bytes under the vault key with the label's UTF-8 as associated data. Not queued.
    QCoro::Task<Bytes> sealData(QString label, Bytes data);
    QCoro::Task<Bytes> openData(QString label, Bytes sealed);

    // True while the last state write failed and no later one succeeded.
    bool behind() const { return behind_; }

private:
    QCoro::Task<void> save();
    QCoro::Task<void> saveIfBehind();
    QCoro::Task<void> saveMarkingBehind();

    std::shared_ptr<MlsDevice> device_;
    std::shared_ptr<LocalStore> store_;
    Bytes key_;
    SerialQueue queue_;
    bool behind_ = false;
};
