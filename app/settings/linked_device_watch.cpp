/*
 * Finds computers newly linked to the account and shows a dialog for each, leaving out those
 * approved on this device. check() compares the loaded devices with a stored list of seen ids,
 * lets recorded approvals account for some of the new ones, and presents the rest one at a time,
 * waiting for the answered signal between them. Approvals live in a process-wide map keyed by
 * slot, so the link screen can record one without having a watch. A shared alive flag guards the
 * waits against destruction.
 */
#include "settings/linked_device_watch.h"

#include "l10n/shell/shell_l10n.h"
#include "platform/clock.h"
#include "settings/english_texts.h"

#include <QCoro/QCoroSignal>
#include <QCoro/QCoroTask>
#include <QPointer>
#include <map>

namespace {

// Held in memory only, so approvals are lost on exit. It takes no lock: use it from one thread.
std::map<QString, QList<LinkApproval>>& approvals() {
    static std::map<QString, QList<LinkApproval>> map;
    return map;
}

// An approval made at 12:00:00 counts until just before 12:10:00 and covers computers created from
// 11:59:00 on; the minute of slack allows a creation time slightly before the recorded approval.
constexpr std::chrono::seconds kApprovalWindow(600);
constexpr std::chrono::seconds kCreatedBefore(60);

} // namespace

QString computerIconName(const QString& platform) {
    if (platform == u"macos")
        return QStringLiteral("laptop-mac");
    if (platform == u"linux")
        return QStringLiteral("laptop");
    if (platform == u"web")
        return QStringLiteral("globe");
    // Also the answer for an unknown or empty platform.
    return QStringLiteral("laptop-windows");
}

QString platformLabel(const QString& platform) {
    if (platform == u"windows")
        return QStringLiteral("Windows");
    if (platform == u"macos")
        return QStringLiteral("macOS");
    if (platform == u"linux")
        return QStringLiteral("Linux");
    if (platform == u"web")
        return QStringLiteral("Web");
    // An unknown platform is shown as it came, and an empty one stays empty.
    return platform;
}

// Keeps the unseen candidates, then lets each current approval remove at most one: the first with
// the same name and platform, or else the earliest created. With X from 12:01 and Y from 12:00 and
// no match, Y goes; if X matches, X goes although it is later.
QList<AccountDevice> reportedComputers(const QList<AccountDevice>& candidates,
                                       const QStringList& seen,
                                       const QList<LinkApproval>& approvals, Time now) {
    QList<AccountDevice> fresh;
    for (const AccountDevice& device : candidates)
        if (!seen.contains(device.id))
            fresh.append(device);
    for (const LinkApproval& approval : approvals) {
        if (now - approval.at >= kApprovalWindow)
            continue;
        const Time from = approval.at - std::chrono::microseconds(kCreatedBefore);
        qsizetype pick = -1;
        for (qsizetype i = 0; i < fresh.size(); ++i) {
            const AccountDevice& device = fresh[i];
            // Without a creation time a computer cannot be tied to an approval, so it stays
            // reported.
            if (!device.createdAt || device.createdAt->micros < from.micros)
                continue;
            const bool matches = device.name == approval.name &&
                                 device.platform.value_or(QString()) == approval.platform;
            if (matches) {
                pick = i;
                break;
            }
            // Reading the picked device's creation time is sound, because a device without one was
            // skipped above.
            if (pick < 0 || device.createdAt->micros < fresh[pick].createdAt->micros)
                pick = i;
        }
        // One approval accounts for one computer: another linked in the same minute still shows.
        if (pick >= 0)
            fresh.removeAt(pick);
    }
    return fresh;
}

LinkedDeviceWatch::LinkedDeviceWatch(DeviceLoader loader, SecureSeenStore seen, QString slot,
                                     const Clock& clock, Texts texts, QObject* parent)
    : QObject(parent)
    , loader_(std::move(loader))
    , seen_(std::move(seen))
    , slot_(std::move(slot))
    , clock_(clock)
    , texts_(texts ? std::move(texts) : Texts(englishShellTexts)) {}

// Lowers the flag before waking a waiting check(), which then returns without using the watch.
LinkedDeviceWatch::~LinkedDeviceWatch() {
    *alive_ = false;
    if (shown_)
        emit answered(false);
}

void LinkedDeviceWatch::approvedHere(const QString& slot, LinkApproval approval) {
    approvals()[slot].append(std::move(approval));
}

QList<LinkApproval> LinkedDeviceWatch::approvalsOf(const QString& slot) {
    // Uses find rather than indexing, so a lookup adds no empty entry for the slot.
    const auto it = approvals().find(slot);
    return it == approvals().end() ? QList<LinkApproval>{} : it->second;
}

void LinkedDeviceWatch::forgetApprovals() {
    approvals().clear();
}

QCoro::Task<QList<AccountDevice>> LinkedDeviceWatch::fresh() {
    // Loaded before the seen list is touched: if this throws, the stored ids stay as they were.
    auto loading = loader_();
    const QList<AccountDevice> devices = co_await std::move(loading);
    QList<AccountDevice> candidates;
    QStringList ids;
    for (const AccountDevice& device : devices) {
        if (device.linked && !device.current) {
            candidates.append(device);
            ids.append(device.id);
        }
    }
    auto reading = seen_.load();
    const std::optional<QStringList> old = co_await std::move(reading);
    // Replaces the stored ids with the present ones, so a computer is reported once and a removed
    // one is forgotten. It is done before reporting, whatever the user later answers.
    auto saving = seen_.save(ids);
    co_await std::move(saving);
    // No stored list means a first run: the computers present become the baseline and none is
    // reported. A stored but empty list is different, as every computer is then new.
    if (!old)
        co_return QList<AccountDevice>{};
    const Time now = clock_.now();
    // Approvals past their window are dropped for good.
    QList<LinkApproval>& recorded = approvals()[slot_];
    recorded.removeIf([now](const LinkApproval& a) { return now - a.at >= kApprovalWindow; });
    co_return reportedComputers(candidates, *old, recorded, now);
}

QCoro::Task<void> LinkedDeviceWatch::check(QObject* context, std::function<void()> openDevices) {
    ++checks_;
    openDevices_ = openDevices;
    // A check lasts until its dialogs are closed; a call in that time must not open a second
    // series.
    if (running_)
        co_return;
    QPointer<QObject> shell(context);
    const std::shared_ptr<bool> alive = alive_;
    running_ = true;
    QList<AccountDevice> reported;
    try {
        auto finding = fresh();
        reported = co_await std::move(finding);
    } catch (...) {
        // The next resume tries again.
    }
    if (!*alive)
        co_return;
    // A failed check arrives here too, with an empty list; clearing running_ is what allows the
    // next attempt.
    if (reported.isEmpty() || !shell) {
        running_ = false;
        co_return;
    }
    busy_ = true;
    // A shell that goes takes its dialog with it: the wait ends as a dismissal.
    const QMetaObject::Connection gone = connect(shell, &QObject::destroyed, this, [this] {
        if (shown_)
            emit answered(false);
    });
    for (const AccountDevice& device : reported) {
        // Qt clears a QPointer before destroyed() is emitted, so after the shell goes the loop
        // stops here instead of showing the next computer.
        if (!shell)
            break;
        shown_ = device;
        emit changed();
        // Resumed by answer(), by the loss of the shell or by the destructor; only the last also
        // lowers the alive flag.
        const bool see = co_await qCoro(this, &LinkedDeviceWatch::answered);
        if (!*alive)
            co_return;
        shown_.reset();
        emit changed();
        // Dismissing moves on to the next computer, while asking to see the devices skips the
        // remaining dialogs: with three reported, a yes on the second leaves the third unshown.
        if (see) {
            if (shell && openDevices)
                openDevices();
            break;
        }
    }
    // Otherwise each check would leave another handler on the same shell.
    disconnect(gone);
    busy_ = false;
    running_ = false;
}

void LinkedDeviceWatch::answer(bool seeDevices) {
    // Without a dialog an answer is dropped, as no check waits for it.
    if (shown_)
        emit answered(seeDevices);
}

QString LinkedDeviceWatch::dialogIcon() const {
    return shown_ ? computerIconName(shown_->platform.value_or(QString())) : QString();
}

QString LinkedDeviceWatch::dialogTitle() const {
    return texts_().newComputerTitle();
}

QString LinkedDeviceWatch::dialogBody() const {
    if (!shown_)
        return {};
    const QString name = shown_->name.isEmpty() ? texts_().unnamedComputer() : shown_->name;
    return texts_().newComputerBody(name, platformLabel(shown_->platform.value_or(QString())));
}

QString LinkedDeviceWatch::dismissText() const {
    return texts_().okButton();
}

QString LinkedDeviceWatch::seeText() const {
    return texts_().seeDevices();
}
