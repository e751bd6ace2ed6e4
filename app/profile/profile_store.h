#pragma once

#include "platform/bytes.h"
#include "profile/profile.h"

#include <QCoro/QCoroTask>
#include <QMap>
#include <QString>
#include <functional>
#include <memory>
#include <optional>

class LocalStore;

struct StoredProfiles {
    std::optional<Profile> mine;
    QMap<QString, Profile> others;
};

// The own and the received chat profiles of one account in one sealed file, "profiles.bin" in
// the chat folder's "history" store. A file the last load could not read is never overwritten.
class ProfileStore {
public:
    static inline const QString kFile = QStringLiteral("profiles.bin");

    // The vault's seal and open under a label (MlsVault::sealData / openData).
    using Seal = std::function<QCoro::Task<Bytes>(QString label, Bytes data)>;

    ProfileStore(std::shared_ptr<LocalStore> store, Seal seal, Seal open);

    QCoro::Task<StoredProfiles> load();
    // Does nothing while broken; sealing and writing failures reach the caller.
    QCoro::Task<void> save(std::optional<Profile> mine, QMap<QString, Profile> others);

    bool broken() const { return broken_; }

private:
    std::shared_ptr<LocalStore> store_;
    Seal seal_;
    Seal open_;
    bool broken_ = false;
};
