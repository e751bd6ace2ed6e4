/*
 * Joins this device to a business seat from a scanned code. The scanner passes each text it reads
 * to onCode, which parses it and starts at most one join at a time. The join claims the seat with
 * a digest of the device key, enrolls with the token it gets back, and ends in the joined signal
 * or an error text. After a failure the scanner may bring another code, but the same text again is
 * ignored.
 */
#include "business/join_business.h"

#include "api/api_error.h"
#include "chat/topics/topics_screens.h"
#include "l10n/business/business_l10n.h"
#include "l10n/locale_scope.h"
#include "l10n/shell/shell_l10n.h"
#include "platform/computer_name.h"
#include "platform/detach.h"
#include "platform/harness.h"
#include "scanner/camera_scanner.h"
#include "scanner/frame_source.h"
#include "session/identity_device.h"

#include <QCoro/QCoroTask>
#include <QCryptographicHash>

SeatDeviceName seatDeviceName() {
    if (callsHere())
        return {QStringLiteral("Android phone"), QStringLiteral("android")};
    return {computerName(), QStringLiteral("windows")};
}

// The first match wins, so status 410 reads as expired whatever the code says. A 429 is looked at
// after the named codes, and what remains gets the general text.
QString joinErrorText(const BusinessL10n& texts, const ApiError& error) {
    const QString& code = error.error();
    if (code == u"link_expired" || error.status() == 410)
        return texts.joinExpired();
    if (code == u"seat_full")
        return texts.joinSeatFull();
    if (code == u"linking_off" || code == u"business_off")
        return texts.joinOff();
    if (error.status() == 429)
        return texts.joinTryLater();
    return texts.joinFailed();
}

JoiningDevice::~JoiningDevice() = default;

QCoro::Task<Bytes> IdentityJoiningDevice::publicKey() {
    co_return co_await device_.publicKey();
}

QCoro::Task<void> IdentityJoiningDevice::enroll(QString enrollmentToken) {
    co_await device_.enroll(std::move(enrollmentToken));
}

// Each step needs the one before: the claim carries the SHA-256 digest of the public key, and
// enrolling needs the claim's token. A failure passes to the caller as an exception, and a claim
// already made is not undone here. The api and device are references and must last until the task
// ends.
QCoro::Task<QString> joinSeat(BusinessApi& api, SeatCode code, JoiningDevice& device) {
    const SeatDeviceName self = seatDeviceName();
    auto reading = device.publicKey();
    const Bytes key = co_await std::move(reading);
    const Bytes digest = QCryptographicHash::hash(key, QCryptographicHash::Sha256);
    auto claiming = api.claimSeatLink(self.name, digest, code.linkId, self.platform, code.secret);
    const SeatClaim claim = co_await std::move(claiming);
    auto enrolling = device.enroll(claim.enrollmentToken);
    co_await std::move(enrolling);
    co_return claim.accountId;
}

JoinBusinessScreenModel::JoinBusinessScreenModel(std::unique_ptr<JoiningDevice> device,
                                                 ApiFactory makeApi,
                                                 std::unique_ptr<FrameSource> frames,
                                                 BuildContext ctx, QObject* parent)
    : QObject(parent)
    , device_(std::move(device))
    , makeApi_(std::move(makeApi))
    , ctx_(ctx) {
    const QString noCamera = L10nContext::shellL10n(ctx_).linkNoCamera();
    // The callback holds a plain this, which works because the model owns the scanner.
    scanner_ = std::make_unique<CameraScanner>(
        std::move(frames), [this](const QString& text) { onCode(text); }, noCamera);
    rewordOnLanguageChange(ctx_, this, [this] { emit changed(); });
}

JoinBusinessScreenModel::~JoinBusinessScreenModel() = default;

const BusinessL10n& JoinBusinessScreenModel::texts() const {
    return BusinessL10nContext::businessL10n(ctx_);
}

QString JoinBusinessScreenModel::title() const {
    return texts().joinScanTitle();
}

QString JoinBusinessScreenModel::hint() const {
    return texts().joinBusinessHint();
}

QString JoinBusinessScreenModel::backTooltip() const {
    return backText(ctx_);
}

QString JoinBusinessScreenModel::joiningText() const {
    return texts().joining();
}

QObject* JoinBusinessScreenModel::scannerObject() const {
    return scanner_.get();
}

void JoinBusinessScreenModel::onCode(const QString& text) {
    // A camera resting on one code can report it again and again. A text that was refused or
    // failed is skipped until a different one has been read.
    if (busy_ || (lastCode_ && *lastCode_ == text))
        return;
    const std::optional<SeatCode> code = parseSeatCode(text);
    if (!code) {
        lastCode_ = text;
        error_ = texts().joinNotACode();
        emit changed();
        return;
    }
    // Set before the join starts, so texts read meanwhile are ignored.
    busy_ = true;
    error_.clear();
    emit changed();
    detach(this, join(this, text, *code), QStringLiteral("business: join"));
}

QCoro::Task<void> JoinBusinessScreenModel::join(QPointer<JoinBusinessScreenModel> self,
                                                QString text, SeatCode code) {
    // Runs before the first wait, while the model that started the join still exists; hence no
    // check of self here.
    std::unique_ptr<BusinessApi> api = self->makeApi_();
    // The handlers just record the outcome. The wording needs the model, which may have gone
    // during the wait, so it is chosen after the check below.
    std::optional<ApiError> refused;
    bool failed = false;
    try {
        auto joining = joinSeat(*api, std::move(code), *self->device_);
        co_await std::move(joining);
    } catch (const ApiError& e) {
        refused = e;
    } catch (...) {
        // Any other failure (a reply without an account, the key store) ends the join too; only
        // its type is logged, never its text, which may hold the secret.
        failed = true;
        qDebug("business: join failed (%s)", qPrintable(currentExceptionTypeName()));
    }
    if (!self)
        co_return;
    if (!refused && !failed) {
        // busy_ stays set after success, so no further code is taken. Nothing touches the model
        // after the signal, as a listener may close the page.
        emit self->joined();
        co_return;
    }
    self->busy_ = false;
    // Remembered so that a camera still pointed at the failed code does not start the join again
    // at once.
    self->lastCode_ = text;
    self->error_ = refused ? joinErrorText(self->texts(), *refused) : self->texts().joinFailed();
    emit self->changed();
}
