#include "shell/quillmoor_app_state.h"

#include "accounts/phone_accounts.h"
#include "api/identity_api.h"
#include "linking/desktop_link_screen_model.h"
#include "linking/desktop_linker.h"
#include "linking/link_service.h"
#include "platform/clock.h"
#include "platform/computer_name.h"
#include "platform/detach.h"
#include "shell/device_slot_account.h"
#include "shell/home_shell_state.h"
#include "storage/platform_secure_values.h"
#include "storage/secure_values.h"

#include <QCoro/QCoroTask>
#include <QDebug>
#include <QGuiApplication>
#include <QQuickWindow>
#include <QStandardPaths>

namespace {

// A slot without a session store or device key: nothing restores, linking reports the keyring.
class UnavailableAccount final : public SlotAccount, public LinkService {
public:
    QCoro::Task<std::optional<QString>> storedAccountId() override { co_return std::nullopt; }
    QCoro::Task<bool> restore() override { co_return false; }
    std::optional<QString> sessionAccountId() const override { return std::nullopt; }
    LinkService& linkService() override { return *this; }
    QCoro::Task<QByteArray> publicKey() override {
        throw SecureValuesError(SecureValuesError::Kind::Platform, "no secret store");
    }
    QCoro::Task<LinkCode> linkBegin(QString, QString, QString) override {
        throw LinkFailure(0, QStringLiteral("network"));
    }
    QCoro::Task<std::optional<QString>> linkPoll(QString, QString) override {
        throw LinkFailure(0, QStringLiteral("network"));
    }
    QCoro::Task<void> enroll(QString) override { throw LinkFailure(0, QStringLiteral("network")); }
};

QCoro::Task<std::optional<QString>> noAccount() {
    co_return std::nullopt;
}

} // namespace

QuillmoorAppState::QuillmoorAppState(AppEnvironment env, QObject* parent)
    : QObject(parent)
    , env_(std::move(env)) {
    phones_ = std::make_unique<PhoneAccounts>(*env_.secure, *env_.clock);
}

QuillmoorAppState::~QuillmoorAppState() {
    *alive_ = false;
    disposeLinker();
}

std::unique_ptr<QuillmoorAppState> QuillmoorAppState::forProduction(QQuickWindow&) {
    auto clock = std::make_unique<SystemClock>();
    auto timers = std::make_unique<SystemTimers>();
    auto secure = std::make_unique<PlatformSecureValues>();
    AppEnvironment env;
    env.secure = secure.get();
    env.appData = QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
    env.servers = ServerConfig::load(env.appData);
    env.clock = clock.get();
    env.timers = timers.get();
    env.computerName = computerName();
    std::shared_ptr<IdentityApi> api;
    try {
        api = std::make_shared<IdentityApi>(env.servers.identity, *clock, *timers);
    } catch (const std::exception&) {
        qDebug() << "identity server address refused";
    }
    SecureValues* values = secure.get();
    const QString name = env.computerName;
    env.accountFor = [api, values, name](const QString& slot) -> std::unique_ptr<SlotAccount> {
        if (!api)
            return std::make_unique<UnavailableAccount>();
        return std::make_unique<DeviceSlotAccount>(slot, *values, *api, name);
    };
    auto state = std::make_unique<QuillmoorAppState>(std::move(env));
    state->ownClock_ = std::move(clock);
    state->ownTimers_ = std::move(timers);
    state->ownSecure_ = std::move(secure);
    return state;
}

QString QuillmoorAppState::phaseName() const {
    switch (phase_) {
    case Phase::restoring:
        return QStringLiteral("restoring");
    case Phase::onboarding:
        return QStringLiteral("onboarding");
    case Phase::signedIn:
        return QStringLiteral("signedIn");
    }
    return {};
}

QObject* QuillmoorAppState::linkScreen() const {
    return linkScreen_;
}

QObject* QuillmoorAppState::home() const {
    return home_;
}

void QuillmoorAppState::setPhase(Phase phase) {
    phase_ = phase;
    emit changed();
}

SlotAccount& QuillmoorAppState::accountFor(const QString& slot) {
    auto it = accounts_.find(slot);
    if (it == accounts_.end())
        it = accounts_.emplace(slot, env_.accountFor(slot)).first;
    return *it->second;
}

void QuillmoorAppState::start() {
    detach(this, startUp(), QStringLiteral("start-up"));
}

QCoro::Task<void> QuillmoorAppState::startUp() {
    Alive self(this, alive_);
    std::optional<QString> failure;
    // No co_return inside the try block: GCC 12 miscompiles that in a coroutine.
    try {
        // A named reader: GCC 12 destroys converted temporaries of a co_await expression twice.
        PhoneAccounts::LegacyReader legacy = [self]() -> QCoro::Task<std::optional<QString>> {
            if (!self)
                return noAccount();
            return self->accountFor(QStringLiteral("0")).storedAccountId();
        };
        co_await phones_->load(std::move(legacy));
        if (self)
            co_await restore();
    } catch (...) {
        failure = currentExceptionTypeName();
    }
    if (failure) {
        // Nothing stored is touched: the slot can be restored again from the retry button.
        qDebug().noquote() << "restore failed (" + *failure + ")";
        if (self)
            self->toOnboarding(true, true);
    }
}

QCoro::Task<void> QuillmoorAppState::restore() {
    Alive self(this, alive_);
    // Locals outlive the loop and no co_return sits inside it: GCC 12 destroys loop locals of a
    // coroutine twice otherwise.
    QString active;
    bool signedIn = false;
    for (;;) {
        if (!phones_->active()) {
            slot_ = phones_->freeSlot().value_or(QStringLiteral("0"));
            toOnboarding(true);
            break;
        }
        active = *phones_->active();
        slot_ = active;
        signedIn = co_await accountFor(active).restore();
        if (!self)
            break;
        if (signedIn) {
            enter(active);
            break;
        }
        co_await phones_->remove(active);
        if (!self)
            break;
        accounts_.erase(active);
    }
}

void QuillmoorAppState::disposeLinker() {
    if (linker_)
        linker_->dispose();
    linker_ = nullptr;
}

void QuillmoorAppState::toOnboarding(bool, bool restoreRetry) {
    disposeLinker();
    if (linkScreen_)
        linkScreen_->deleteLater();
    // Not a child: a disposed linker frees itself once its loop has stopped.
    auto* linker = new DesktopLinker(accountFor(slot_).linkService(), env_.computerName,
                                     *env_.clock, *env_.timers);
    linker_ = linker;
    Alive self(this, alive_);
    linkScreen_ = new DesktopLinkScreenModel(
        linker,
        [self] {
            if (self)
                detach(self, self->onboarded(), QStringLiteral("linked"));
        },
        [self, restoreRetry] {
            if (!self)
                return;
            if (restoreRetry) {
                self->disposeLinker();
                self->setPhase(Phase::restoring);
                detach(self, self->startUp(), QStringLiteral("restore"));
            } else {
                self->toOnboarding(false);
            }
        },
        restoreRetry, this);
    setPhase(Phase::onboarding);
}

QCoro::Task<void> QuillmoorAppState::onboarded() {
    Alive self(this, alive_);
    const auto accountId = accountFor(slot_).sessionAccountId();
    if (!accountId)
        co_return;
    const QString slot = slot_;
    AccountSlot entry{slot, *accountId, {}, std::nullopt, env_.clock->now()};
    co_await phones_->put(std::move(entry));
    co_await phones_->activate(slot);
    if (self)
        self->enter(slot);
}

void QuillmoorAppState::enter(const QString& slot) {
    slot_ = slot;
    disposeLinker();
    if (linkScreen_)
        linkScreen_->deleteLater();
    if (home_)
        home_->deleteLater();
    const auto entry = phones_->slot(slot);
    home_ = new HomeShellState(slot, entry ? entry->label : QString(), this);
    setPhase(Phase::signedIn);
    // The chat starts here once the chat engine exists; the shell runs without it meanwhile.
    qDebug().noquote() << "chat not started: ChatUnavailable";
}

DesktopLinker* QuillmoorAppState::linker() const {
    return linker_;
}
