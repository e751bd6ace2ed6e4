/*
 * Loads the account's devices, splits them into phone and computer rows for QML, and runs the
 * sign-out and link flows. Whatever is displayed derives from the loaded list, the loading flag
 * and the device being asked about, and changed() announces each new state. A sign-out suspends on
 * a latch until answer() is called, then revokes the device and reloads. Coroutines hold the page
 * through a QPointer, because it can be destroyed while they wait.
 */
#include "settings/devices_page.h"

#include "accounts/account_actions.h"
#include "l10n/number_format.h"
#include "l10n/shell/shell_l10n.h"
#include "platform/detach.h"
#include "settings/answer_latch.h"
#include "settings/linked_device_watch.h"

#include <QCoro/QCoroSignal>
#include <QCoro/QCoroTask>
#include <QDateTime>
#include <QVariantMap>
#include <algorithm>

namespace {

QString mediumDate(const QString& locale, const Time& time) {
    return l10n::formatMediumDate(locale, toLocalDateTime(time).date());
}

} // namespace

QVariantMap DeviceRow::toMap() const {
    return {{"id", id},
            {"key", key},
            {"icon", icon},
            {"current", current},
            {"title", title},
            {"subtitle", subtitle},
            {"signOutKey", signOutKey},
            {"signOutText", signOutText}};
}

DevicesPage::Deps DevicesPage::depsOf(AccountActions& account) {
    Deps deps;
    // The functions keep a bare pointer, so the account must outlive both the page and its copies
    // of these deps.
    AccountActions* a = &account;
    deps.devices = [a] { return a->devices(); };
    deps.revoke = [a](QString id) { return a->revokeDevice(std::move(id)); };
    return deps;
}

DevicesPage::DevicesPage(Deps deps, const ShellL10n* texts, SettingsSay say, QObject* parent)
    : SettingsPageModel(nullptr, texts, std::move(say), parent)
    , deps_(std::move(deps)) {
    reload();
}

// Wakes a sign-out flow still waiting for its confirmation, with a no, so that it ends instead of
// staying suspended.
DevicesPage::~DevicesPage() {
    if (answer_)
        answer_->answer(false);
}

QString DevicesPage::title() const {
    return texts().settingsDevices();
}

QString DevicesPage::state() const {
    // Checked first, because the list is empty both while loading and after a failure.
    if (loading_)
        return QStringLiteral("loading");
    return devices_ ? QStringLiteral("loaded") : QStringLiteral("failed");
}

QVariantMap DevicesPage::labels() const {
    const ShellL10n& t = texts();
    return {{"hint", t.devicesHint()},
            {"loadFailed", t.loadFailed()},
            {"retry", t.retry()},
            {"linkedComputers", t.linkedComputers()},
            {"linkedComputersHint", t.linkedComputersHint()},
            {"linkComputer", t.linkComputer()},
            {"cancel", t.cancel()}};
}

QList<AccountDevice> DevicesPage::ordered() const {
    QList<AccountDevice> list = devices_.value_or(QList<AccountDevice>());
    // Only the current device is moved; stability keeps the others in place. A, B (current), C
    // becomes B, A, C.
    std::stable_sort(list.begin(), list.end(), [](const AccountDevice& a, const AccountDevice& b) {
        return a.current && !b.current;
    });
    return list;
}

QString DevicesPage::shownName(const AccountDevice& device) const {
    if (!device.name.isEmpty())
        return device.name;
    return device.linked ? texts().unnamedComputer() : texts().unnamedDevice();
}

DeviceRow DevicesPage::rowOf(const AccountDevice& device) const {
    const ShellL10n& t = texts();
    DeviceRow row;
    row.id = device.id;
    row.key = QStringLiteral("device-") + device.id;
    if (device.linked)
        row.icon = computerIconName(device.platform.value_or(QString()));
    else
        row.icon = device.current ? QStringLiteral("phone") : QStringLiteral("phone-android");
    row.current = device.current;
    row.title = shownName(device);
    QStringList parts;
    if (device.current)
        parts << (device.linked ? t.thisComputer() : t.thisDevice());
    // A computer without a platform keeps its empty part: " · Added …".
    if (device.linked)
        parts << platformLabel(device.platform.value_or(QString()));
    if (device.createdAt)
        parts << t.deviceAdded(mediumDate(deps_.localeName, *device.createdAt));
    if (device.linked && device.lastSeenAt)
        parts << t.deviceLastActive(mediumDate(deps_.localeName, *device.lastSeenAt));
    // The parts vary by kind: a phone in use with a creation date has two (this device, added),
    // while another computer with both dates has three (platform, added, last active).
    row.subtitle = parts.join(QStringLiteral(" · "));
    if (!device.current) {
        row.signOutKey = QStringLiteral("device-signout-") + device.id;
        row.signOutText = device.linked ? t.unlinkDevice() : t.signOutDevice();
    }
    return row;
}

QList<DeviceRow> DevicesPage::phones() const {
    QList<DeviceRow> rows;
    for (const AccountDevice& d : ordered())
        if (!d.linked)
            rows << rowOf(d);
    return rows;
}

QList<DeviceRow> DevicesPage::computers() const {
    QList<DeviceRow> rows;
    for (const AccountDevice& d : ordered())
        if (d.linked)
            rows << rowOf(d);
    return rows;
}

QVariantList DevicesPage::phoneRows() const {
    QVariantList rows;
    for (const DeviceRow& r : phones())
        rows << r.toMap();
    return rows;
}

QVariantList DevicesPage::computerRows() const {
    QVariantList rows;
    for (const DeviceRow& r : computers())
        rows << r.toMap();
    return rows;
}

bool DevicesPage::showLink() const {
    if (!devices_)
        return false;
    // none_of is true for an empty list, so an account without devices still gets the link row;
    // while loading or after a failure it is hidden above.
    return std::none_of(devices_->begin(), devices_->end(),
                        [](const AccountDevice& d) { return d.current && d.linked; });
}

QString DevicesPage::confirmText() const {
    if (!asking_)
        return {};
    const QString name = shownName(*asking_);
    return asking_->linked ? texts().unlinkConfirm(name) : texts().signOutDeviceConfirm(name);
}

QString DevicesPage::confirmButton() const {
    if (!asking_)
        return {};
    return asking_->linked ? texts().unlinkDevice() : texts().signOutDevice();
}

// Drops the old list at once, so the page goes back to "loading" and a failed load cannot leave
// outdated rows behind.
void DevicesPage::reload() {
    loading_ = true;
    devices_.reset();
    // Numbers this load so that a slower, earlier one can be recognised when it finishes.
    const int round = ++round_;
    emit changed();
    // Without a loader the list stays empty, which state() reports as "failed".
    if (!deps_.devices) {
        loading_ = false;
        emit changed();
        return;
    }
    QPointer<DevicesPage> self(this);
    // Captures nothing and takes all it needs as parameters: those are copied into the coroutine
    // frame, while captures would die with the lambda when reload() returns.
    auto run = [](QPointer<DevicesPage> self, Deps deps, int round) -> QCoro::Task<void> {
        std::optional<QList<AccountDevice>> devices;
        try {
            auto loading = deps.devices();
            devices = co_await std::move(loading);
        } catch (...) {
        }
        // If load 1 finishes after load 2 has begun, round_ is 2 and the result of load 1 is
        // dropped; load 2 will clear the loading flag itself.
        if (!self || self->round_ != round)
            co_return;
        self->loading_ = false;
        // After an exception this is still empty, which turns the state into "failed".
        self->devices_ = devices;
        emit self->changed();
    };
    detach(this, run(self, deps_, round), QStringLiteral("devices"));
}

void DevicesPage::retry() {
    reload();
}

void DevicesPage::signOut(const QString& id) {
    detach(this, signOutFlow(id), QStringLiteral("device sign-out"));
}

void DevicesPage::answer(bool yes) {
    if (!asking_)
        return;
    // Cleared before the latch is answered, so the dialog closes first and a second answer returns
    // early.
    asking_.reset();
    emit changed();
    if (answer_)
        answer_->answer(yes);
}

QCoro::Task<void> DevicesPage::signOutFlow(QString id) {
    // One confirmation at a time, and only against a loaded list.
    if (asking_ || !devices_)
        co_return;
    const auto found = std::find_if(devices_->begin(), devices_->end(),
                                    [&](const AccountDevice& d) { return d.id == id; });
    // An id that has left the list, or that of the device in use, is ignored without a message.
    if (found == devices_->end() || found->current)
        co_return;
    // Copied now, as asking_ is below: a reload during the wait resets devices_ and would leave
    // the iterator dangling.
    const bool linked = found->linked;
    QPointer<DevicesPage> self(this);
    asking_ = *found;
    answer_ = std::make_shared<AnswerLatch>();
    emit changed();
    auto answering = AnswerLatch::wait(answer_);
    const bool yes = co_await std::move(answering);
    // Both tests count: the destructor answers no while the QPointer may still be set, since
    // QObject clears it later in destruction.
    if (!self || !yes)
        co_return;
    answer_.reset();
    bool done = false;
    try {
        // Inside the try, so a throw from making the call is handled like a failed request.
        auto revoking = deps_.revoke(id);
        co_await std::move(revoking);
        done = true;
    } catch (...) {
    }
    if (!self)
        co_return;
    const ShellL10n& t = texts();
    say(!done ? t.somethingWrong() : linked ? t.deviceUnlinked() : t.deviceSignedOut());
    // The list shows the server's view whether or not the request went through.
    reload();
}

void DevicesPage::link() {
    detach(this, linkFlow(), QStringLiteral("link computer"));
}

QCoro::Task<void> DevicesPage::linkFlow() {
    if (!deps_.openLink)
        co_return;
    QPointer<DevicesPage> self(this);
    auto showing = deps_.openLink();
    co_await std::move(showing);
    // The link screen returns no result here, so the list is read again even if nothing was
    // linked.
    if (self)
        reload();
}
