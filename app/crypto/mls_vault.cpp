/*
 * Opens, saves and deletes an account's MLS device, whose state lies in a local file sealed under
 * a key kept in a separate store. openIn decides from the presence of file and key whether to
 * create, restore or give up. Afterwards the queued read and change operations call saveIfBehind
 * before the action, and change calls saveMarkingBehind after it; behind_ links the two. The
 * static functions use the key store by reference across waits, so it must outlive their tasks.
 */
#include "crypto/mls_vault.h"

#include "bridge/native_errors.h"
#include "bridge/native_lib.h"
#include "crypto/secure_state_key_store.h"
#include "platform/ids.h"
#include "storage/local_store.h"

// The base is built from message before the member takes it over by move; bases are initialised
// first.
MlsVaultBroken::MlsVaultBroken(QString message)
    : std::runtime_error(("MlsVaultBroken: " + message).toStdString())
    , message_(std::move(message)) {}

QString MlsVaultBroken::text() const {
    return QStringLiteral("MlsVaultBroken: ") + message_;
}

namespace {

// 32 bytes of the secure random source.
Bytes randomKey() {
    return secureRandom(32);
}

// Turns a failed restore into MlsVaultBroken; exceptions of other types pass through unchanged.
QCoro::Task<std::shared_ptr<MlsDevice>> restoreOrBroken(Bytes state, Bytes key) {
    try {
        co_return co_await MlsDevice::restore(state, key);
    } catch (const MlsFailure& f) {
        throw MlsVaultBroken(mlsFailureKindName(f.kind()));
    }
}

} // namespace

MlsVault::MlsVault(std::shared_ptr<MlsDevice> device, std::shared_ptr<LocalStore> store, Bytes key)
    : device_(std::move(device))
    , store_(std::move(store))
    , key_(std::move(key)) {}

QCoro::Task<std::shared_ptr<MlsVault>> MlsVault::openIn(QString identity, SecureStateKeyStore& keys,
                                                        std::shared_ptr<LocalStore> store) {
    std::optional<Bytes> key = co_await keys.read();
    const std::optional<Bytes> state = co_await store->read(kStateFile);
    if (!state) {
        // A key without a state is reused, and a new one is stored before the state is written. A
        // start broken off in between thus leaves a lone key, which the next start accepts; the
        // reverse order could leave a state that nothing can open.
        if (!key) {
            key = randomKey();
            co_await keys.write(*key);
        }
        std::shared_ptr<MlsDevice> device = co_await MlsDevice::create(identity);
        auto vault = std::make_shared<MlsVault>(std::move(device), store, *key);
        co_await vault->save();
        co_return vault;
    }
    if (!key)
        throw MlsVaultBroken(QStringLiteral("state present but its key is gone"));
    std::shared_ptr<MlsDevice> device = co_await restoreOrBroken(*state, *key);
    const QString stored = co_await device->identity();
    // The identity can be compared only after restoring, since it is read from the device itself.
    if (stored != identity)
        throw MlsVaultBroken(QStringLiteral("state belongs to another device identity"));
    co_return std::make_shared<MlsVault>(std::move(device), store, *key);
}

QCoro::Task<void> MlsVault::destroyIn(SecureStateKeyStore& keys,
                                      std::shared_ptr<LocalStore> store) {
    // The file goes first: if removing the key then fails, openIn finds a lone key and starts
    // afresh instead of raising MlsVaultBroken.
    co_await store->remove(kStateFile);
    co_await keys.remove();
}

QCoro::Task<std::optional<QString>> MlsVault::storedIdentity(SecureStateKeyStore& keys,
                                                             std::shared_ptr<LocalStore> store) {
    const std::optional<Bytes> state = co_await store->read(kStateFile);
    if (!state)
        co_return std::nullopt;
    const std::optional<Bytes> key = co_await keys.read();
    // A missing key counts as nothing stored here, whereas openIn raises MlsVaultBroken for the
    // same case.
    if (!key)
        co_return std::nullopt;
    std::shared_ptr<MlsDevice> device = co_await restoreOrBroken(*state, *key);
    co_return co_await device->identity();
}

QCoro::Task<void> MlsVault::save() {
    const Bytes state = co_await device_->exportState(key_);
    co_await store_->write(kStateFile, state);
}

QCoro::Task<void> MlsVault::saveIfBehind() {
    if (!behind_)
        co_return;
    // If the write fails again, the exception leaves behind_ true and keeps the waiting action
    // from running.
    co_await save();
    behind_ = false;
}

QCoro::Task<void> MlsVault::saveMarkingBehind() {
    try {
        co_await save();
    } catch (...) {
        // The device has already changed while the file still holds the older state; the flag
        // makes the next queued operation write first.
        behind_ = true;
        throw;
    }
    behind_ = false;
}

QCoro::Task<Bytes> MlsVault::sealData(QString label, Bytes data) {
    // The label is bound to the sealed bytes, so openData needs the very label that was used here.
    const Bytes ad = label.toUtf8();
    co_return co_await sealBytes(key_, ad, data);
}

QCoro::Task<Bytes> MlsVault::openData(QString label, Bytes sealed) {
    const Bytes ad = label.toUtf8();
    co_return co_await openBytes(key_, ad, sealed);
}
