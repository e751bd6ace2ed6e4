#pragma once

// Joining a seat of a business from its scanned seat code: the new slot's device claims the
// link, enrols on the business account, and the page closes once it did.

#include "business/business_api.h"
#include "l10n/catalogue.h"

#include <QCoro/QCoroFwd>
#include <QObject>
#include <QPointer>
#include <QString>
#include <functional>
#include <memory>
#include <optional>

class ApiError;
class BusinessL10n;
class CameraScanner;
class FrameSource;
class IdentityDevice;

// The name and platform word a joining device gives of itself.
struct SeatDeviceName {
    QString name;
    QString platform;
    friend bool operator==(const SeatDeviceName&, const SeatDeviceName&) = default;
};
// The computer's name and "windows"; under the test harness an Android phone.
SeatDeviceName seatDeviceName();

// The join page's text of a refused or failed claim.
QString joinErrorText(const BusinessL10n& texts, const ApiError& error);

// What joining needs of the new slot's device.
class JoiningDevice {
public:
    virtual ~JoiningDevice();
    // The DER public key of the device's signing key.
    virtual QCoro::Task<Bytes> publicKey() = 0;
    // Enrols on the account that issued the token with that key and signs the slot in.
    virtual QCoro::Task<void> enroll(QString enrollmentToken) = 0;
};

class IdentityJoiningDevice final : public JoiningDevice {
public:
    explicit IdentityJoiningDevice(IdentityDevice& device)
        : device_(device) {}
    QCoro::Task<Bytes> publicKey() override;
    QCoro::Task<void> enroll(QString enrollmentToken) override;

private:
    IdentityDevice& device_;
};

// Claims the link with the digest of the key that then enrols; the business's account id.
// Nothing is undone on a failure: a claimed link is used up.
QCoro::Task<QString> joinSeat(BusinessApi& api, SeatCode code, JoiningDevice& device);

class JoinBusinessScreenModel final : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString title READ title NOTIFY changed)
    Q_PROPERTY(QString hint READ hint NOTIFY changed)
    Q_PROPERTY(QString backTooltip READ backTooltip NOTIFY changed)
    Q_PROPERTY(bool busy READ busy NOTIFY changed)
    Q_PROPERTY(QString joiningText READ joiningText NOTIFY changed)
    // Empty while there is nothing to say.
    Q_PROPERTY(QString error READ error NOTIFY changed)
    Q_PROPERTY(QObject* scanner READ scannerObject CONSTANT)
public:
    // A fresh client per attempt, against the identity server, without a token.
    using ApiFactory = std::function<std::unique_ptr<BusinessApi>()>;

    JoinBusinessScreenModel(std::unique_ptr<JoiningDevice> device, ApiFactory makeApi,
                            std::unique_ptr<FrameSource> frames, BuildContext ctx,
                            QObject* parent = nullptr);
    ~JoinBusinessScreenModel() override;

    QString title() const;
    QString hint() const;
    QString backTooltip() const;
    bool busy() const { return busy_; }
    QString joiningText() const;
    QString error() const { return error_; }
    QObject* scannerObject() const;

    // Each scanned text, again and again while a code stays in view.
    Q_INVOKABLE void onCode(const QString& text);

signals:
    void changed();
    // The join succeeded: the page closes with true.
    void joined();

private:
    const BusinessL10n& texts() const;
    static QCoro::Task<void> join(QPointer<JoinBusinessScreenModel> self, QString text,
                                  SeatCode code);

    std::unique_ptr<JoiningDevice> device_;
    ApiFactory makeApi_;
    BuildContext ctx_;
    std::unique_ptr<CameraScanner> scanner_;
    bool busy_ = false;
    QString error_;
    std::optional<QString> lastCode_;
};
