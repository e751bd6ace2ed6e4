#pragma once

#include "linking/link_service.h"
#include "shell/app_environment.h"

#include <memory>
#include <optional>

class DeviceKey;
class IdentityApi;
class SecureValues;
struct Session;

// A slot over the OS secret store, its device key and the identity server. The restore keeps a
// stored session as it is; the refresh and device re-login come with the session manager.
class DeviceSlotAccount final : public SlotAccount, public LinkService {
public:
    DeviceSlotAccount(QString slot, SecureValues& values, IdentityApi& api, QString deviceName);
    ~DeviceSlotAccount() override;

    QCoro::Task<std::optional<QString>> storedAccountId() override;
    QCoro::Task<bool> restore() override;
    std::optional<QString> sessionAccountId() const override;
    LinkService& linkService() override { return *this; }

    QCoro::Task<QByteArray> publicKey() override;
    QCoro::Task<LinkCode> linkBegin(QString deviceName, QString platform,
                                    QString keyDigest) override;
    QCoro::Task<std::optional<QString>> linkPoll(QString linkId, QString pollToken) override;
    QCoro::Task<void> enroll(QString enrollmentToken) override;

private:
    DeviceKey& key();

    QString slot_;
    SecureValues& values_;
    IdentityApi& api_;
    QString deviceName_;
    std::shared_ptr<DeviceKey> key_;
    std::optional<QString> accountId_;
};
