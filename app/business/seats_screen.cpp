/*
 * Builds what the seats page and its seat code dialog show, and carries out the changes a user
 * asks for there. The page reads seats out of the controller's list whenever a property is asked
 * for, so nearly every update is just a changed signal. A change goes through run(), which awaits
 * the call, then fetches the list again and only then accepts the next one. The code dialog's
 * model asks for a link, keeps its expiry by the local clock and wakes once a second to count
 * down. Coroutines here hold their models through QPointer and test them after waiting, since a
 * page or dialog can close meanwhile.
 */
#include "business/seats_screen.h"

#include "business/business_controller.h"
#include "business/business_helpers.h"
#include "business/business_hub.h"
#include "chat/topics/topics_screens.h"
#include "l10n/business/business_l10n.h"
#include "l10n/locale_scope.h"
#include "platform/clock.h"
#include "platform/detach.h"
#include "settings/linked_device_watch.h"

#include <QCoro/QCoroTask>
#include <algorithm>
#include <memory>

namespace {

constexpr qsizetype kMaxSeatLabel = 64;

// An agent leaves the switch by break, so the last return serves it and also ends the function on
// a path the compiler accepts.
QString roleHint(const BusinessL10n& t, SeatRole role) {
    switch (role) {
    case SeatRole::owner:
        return t.roleOwnerHint();
    case SeatRole::admin:
        return t.roleAdminHint();
    case SeatRole::agent:
        break;
    }
    return t.roleAgentHint();
}

// The role entry is a word, not shown text: roleStep() and changeRole() take a role as such a word
// and parse it.
QVariantMap roleRow(const BusinessL10n& t, SeatRole role, bool current) {
    return {{QStringLiteral("role"), roleWord(role)},
            {QStringLiteral("title"), roleText(t, role)},
            {QStringLiteral("hint"), roleHint(t, role)},
            {QStringLiteral("current"), current}};
}

QVariantMap question(QString title, QString body, QString ok) {
    return {{QStringLiteral("title"), std::move(title)},
            {QStringLiteral("body"), std::move(body)},
            {QStringLiteral("ok"), std::move(ok)}};
}

} // namespace

bool mayManageSeat(const SeatList& list, const Seat& seat) {
    if (list.myRole == SeatRole::agent)
        return false;
    // By example, an admin looking at the owner's seat gets false, at another admin's seat true;
    // an owner gets true for both.
    return seat.role != SeatRole::owner || list.myRole == SeatRole::owner;
}

QString deviceIconName(const SeatDevice& device) {
    const QString platform = device.platform.value_or(QString());
    // An unlinked device is drawn as a phone whatever platform it names, even "windows". A linked
    // one without a platform goes on to computerIconName() with an empty string.
    if (!device.linked || platform == u"android" || platform == u"ios")
        return QStringLiteral("phone");
    return computerIconName(platform);
}

QString minutesSeconds(std::chrono::seconds left) {
    // Negative time is clamped, so a late call reads "0:00". Minutes are not split into hours: 65
    // s gives "1:05" and 3600 s gives "60:00".
    const auto s = std::max<int64_t>(0, left.count());
    return QString::number(s / 60) + u':' + QString::number(s % 60).rightJustified(2, u'0');
}

// --- the seat code --------------------------------------------------------------------------

SeatCodeModel::SeatCodeModel(BusinessApi& api, Seat seat, const Clock& clock, Timers& timers,
                             BuildContext ctx, QObject* parent)
    : QObject(parent)
    , api_(api)
    , seat_(std::move(seat))
    , clock_(clock)
    , timers_(timers)
    , ctx_(ctx) {
    rewordOnLanguageChange(ctx_, this, [this] { emit changed(); });
    make();
    // The time left and the expired state are computed from the clock when read, and nothing else
    // would tell the dialog that they moved on.
    detach(this, tick(this, &timers_), QStringLiteral("business: seat code clock"));
}

const BusinessL10n& SeatCodeModel::texts() const {
    return BusinessL10nContext::businessL10n(ctx_);
}

// Link and expiry must be cleared together, because expired() reads the expiry as soon as there is
// a link.
void SeatCodeModel::make() {
    link_.reset();
    expiry_.reset();
    error_ = nullptr;
    // Makes a request still under way stale: if attempt 1 is pending and make() runs again, its
    // answer finds 2 here and is dropped.
    ++attempt_;
    // Sent before the request so that the dialog shows "making" while it waits.
    emit changed();
    detach(this, fetch(this, &api_, seat_.id, attempt_), QStringLiteral("business: seat code"));
}

// Static and given copies of the seat id and attempt number, so nothing is read from the model
// until it is known to be alive.
QCoro::Task<void> SeatCodeModel::fetch(QPointer<SeatCodeModel> self, BusinessApi* api, QString seat,
                                       int attempt) {
    std::exception_ptr failure;
    std::optional<SeatLink> link;
    try {
        auto creating = api->createSeatLink(std::move(seat));
        link = co_await std::move(creating);
    } catch (...) {
        // Kept instead of handled here, because a failure must pass the same test for a closed
        // dialog or newer attempt as a link does.
        failure = std::current_exception();
    }
    // A closed dialog, or a newer attempt, drops the answer.
    if (!self || self->attempt_ != attempt)
        co_return;
    if (failure) {
        self->error_ = failure;
    } else {
        // Validity counts from the moment the answer arrives, by this device's own clock. It has
        // to be read from the link before the next line moves the link away.
        self->expiry_ = self->clock_.now() + link->expiresIn;
        self->link_ = std::move(link);
    }
    emit self->changed();
}

QCoro::Task<void> SeatCodeModel::tick(QPointer<SeatCodeModel> self, Timers* timers) {
    // Tested on each round as well as after the sleep, since a slot called by changed may have
    // destroyed the model.
    while (self) {
        auto sleeping = timers->sleep(std::chrono::seconds(1));
        co_await std::move(sleeping);
        if (!self)
            co_return;
        emit self->changed();
    }
}

// Zero without a link, but negative once the expiry has passed; callers that need a floor must
// apply it, as minutesSeconds() does.
std::chrono::seconds SeatCodeModel::left() const {
    if (!expiry_)
        return std::chrono::seconds(0);
    return std::chrono::duration_cast<std::chrono::seconds>(*expiry_ - clock_.now());
}

bool SeatCodeModel::expired() const {
    // False while no link exists, so waiting for one does not count as expired. The exact moment
    // of expiry already does.
    return link_ && (*expiry_ - clock_.now()).count() <= 0;
}

QString SeatCodeModel::title() const {
    return texts().seatCodeTitle(seat_.label);
}

QString SeatCodeModel::state() const {
    // Must come before the link test: a failed attempt has no link either and would otherwise read
    // as "making" forever.
    if (error_)
        return QStringLiteral("error");
    if (!link_)
        return QStringLiteral("making");
    if (expired())
        return QStringLiteral("expired");
    return QStringLiteral("code");
}

QString SeatCodeModel::errorText() const {
    return error_ ? seatErrorText(texts(), error_) : QString();
}

QString SeatCodeModel::expiredText() const {
    return texts().seatCodeExpired();
}

QString SeatCodeModel::leftText() const {
    if (!link_ || expired() || error_)
        return {};
    // Counted down from the whole seconds still to come: 180 s read "2:59" just after creation.
    const auto micros = (*expiry_ - clock_.now()).count();
    // Taking off one microsecond before dividing rounds a full second down: 180,000,000 gives 179,
    // or "2:59", and 179,000,000 gives 178. In the last second the text is "0:00" until the code
    // expires.
    const auto whole = std::chrono::seconds((micros - 1) / 1'000'000);
    return texts().seatCodeLeft(minutesSeconds(whole));
}

QString SeatCodeModel::steps() const {
    return texts().seatCodeSteps();
}

bool SeatCodeModel::canRenew() const {
    // False while a request is running, so renewing is offered only after a failure or an expiry.
    return error_ || expired();
}

QString SeatCodeModel::renewText() const {
    return texts().seatCodeNew();
}

QString SeatCodeModel::doneText() const {
    return texts().done();
}

QString SeatCodeModel::qrText() const {
    // An expired link stays stored, but the state is no longer "code", so the QR text empties on
    // the next tick. The state "code" also guarantees that there is a link to read.
    return state() == u"code" ? link_->code : QString();
}

// --- the page ---------------------------------------------------------------------------------

SeatsScreenModel::SeatsScreenModel(BuildContext ctx, const Clock& clock, Timers& timers,
                                   OpenAudit openAudit, QObject* parent)
    : QObject(parent)
    , ctx_(ctx)
    , clock_(clock)
    , timers_(timers)
    , openAudit_(std::move(openAudit))
    , watch_(new BusinessWatch(this)) {
    // The page's properties come from the watched controller, so its changes are passed on as the
    // page's own.
    connect(watch_, &BusinessWatch::changed, this, &SeatsScreenModel::changed);
    rewordOnLanguageChange(ctx_, this, [this] { emit changed(); });
    reload();
}

const BusinessL10n& SeatsScreenModel::texts() const {
    return BusinessL10nContext::businessL10n(ctx_);
}

// Null without a controller or without an active seat. Callers ask again each time rather than
// keep the pointer, as either can go away while a request runs.
BusinessController* SeatsScreenModel::seat() const {
    BusinessController* c = watch_->current();
    return c && c->activeSeat() ? c : nullptr;
}

// The result points into the controller's list, which a reload replaces. Use it at once and copy
// what an action needs, as rename() does with the id.
const Seat* SeatsScreenModel::findSeat(const QString& seatId) const {
    const BusinessController* c = seat();
    if (!c || !c->seats())
        return nullptr;
    for (const Seat& s : c->seats()->seats)
        if (s.id == seatId)
            return &s;
    return nullptr;
}

void SeatsScreenModel::say(const QString& text) {
    // The message has its own signal, so the frequent changed signals do not announce an old one
    // again, while the same text said twice is announced twice.
    snack_ = text;
    emit snackChanged();
}

QString SeatsScreenModel::title() const {
    return texts().seatsTitle();
}

QString SeatsScreenModel::backTooltip() const {
    return backText(ctx_);
}

bool SeatsScreenModel::manage() const {
    const BusinessController* c = seat();
    // Also false until a list has arrived, because the own role is known only from the list.
    return c && c->seats() && c->seats()->myRole != SeatRole::agent;
}

bool SeatsScreenModel::hasList() const {
    const BusinessController* c = seat();
    return c && c->seats();
}

QString SeatsScreenModel::loadError() const {
    // With a list in place a failed reload stays silent and the older list remains on show.
    if (hasList() || !loadError_)
        return {};
    return seatErrorText(texts(), loadError_);
}

QString SeatsScreenModel::organisation() const {
    const BusinessController* c = seat();
    return c && c->seats() ? c->seats()->organisation.name : QString();
}

QString SeatsScreenModel::readOnly() const {
    // The list is tested too, since manage() is false before loading and the note would appear too
    // early.
    return hasList() && !manage() ? texts().seatsReadOnly() : QString();
}

QVariantList SeatsScreenModel::seats() const {
    const BusinessController* c = seat();
    if (!c || !c->seats())
        return {};
    const SeatList& list = *c->seats();
    const BusinessL10n& t = texts();
    QVariantList out;
    for (const Seat& s : list.seats) {
        // Decides both the seat's menu and whether its devices can be removed.
        const bool managed = mayManageSeat(list, s);
        QVariantList menu;
        if (managed) {
            const auto entry = [](const char* value, QString text, bool danger) {
                return QVariantMap{{QStringLiteral("value"), QString::fromLatin1(value)},
                                   {QStringLiteral("text"), std::move(text)},
                                   {QStringLiteral("danger"), danger}};
            };
            // Offered for a seat with no device or one device; from two on the entry is gone.
            if (s.devices.size() < 2)
                menu << entry("code", t.showSeatCode(), false);
            // An owner's seat gets neither this entry nor the removal below, even for the owner,
            // whose menu there is the code, if offered, and renaming.
            if (s.role != SeatRole::owner)
                menu << entry("role", t.changeRole(), false);
            menu << entry("rename", t.renameSeat(), false);
            if (s.role != SeatRole::owner)
                menu << entry("remove", t.removeSeat(), true);
        }
        QVariantList devices;
        for (const SeatDevice& d : s.devices) {
            // The device in use is never removable from here, whatever the role, and its title
            // says that it is this one.
            devices << QVariantMap{
                {QStringLiteral("id"), d.id},
                {QStringLiteral("key"), QStringLiteral("device-remove-") + d.id},
                {QStringLiteral("title"),
                 d.current ? d.name + QStringLiteral(" (") + t.thisDevice() + u')' : d.name},
                {QStringLiteral("subtitle"),
                 d.lastSeen ? t.lastSeen(businessDateTime(t.localeName(), *d.lastSeen))
                            : QString()},
                {QStringLiteral("icon"), deviceIconName(d)},
                {QStringLiteral("removable"), managed && !d.current}};
        }
        const bool own = s.id == list.mySeatId;
        out << QVariantMap{
            {QStringLiteral("id"), s.id},
            {QStringLiteral("key"), QStringLiteral("seat-") + s.id},
            {QStringLiteral("menuKey"), QStringLiteral("seat-menu-") + s.id},
            {QStringLiteral("title"),
             own ? s.label + QStringLiteral(" (") + t.seatYou() + u')' : s.label},
            {QStringLiteral("role"), roleText(t, s.role)},
            {QStringLiteral("menu"), menu},
            {QStringLiteral("noDevices"), s.devices.isEmpty() ? t.seatNoDevices() : QString()},
            {QStringLiteral("devices"), devices}};
    }
    return out;
}

QVariantMap SeatsScreenModel::textMap() const {
    // The label limit travels with the words, so the dialog and labelOk() work from the same
    // number.
    const BusinessL10n& t = texts();
    return {{QStringLiteral("audit"), t.auditTitle()},
            {QStringLiteral("add"), t.addSeat()},
            {QStringLiteral("more"), t.more()},
            {QStringLiteral("removeDevice"), t.removeDevice()},
            {QStringLiteral("cancel"), t.cancel()},
            {QStringLiteral("save"), t.save()},
            {QStringLiteral("rename"), t.renameSeat()},
            {QStringLiteral("changeRole"), t.changeRole()},
            {QStringLiteral("seatName"), t.seatName()},
            {QStringLiteral("labelHint"), t.seatLabelHint()},
            {QStringLiteral("roleHeading"), t.seatRole()},
            {QStringLiteral("maxLabel"), int(kMaxSeatLabel)}};
}

void SeatsScreenModel::reload() {
    // The controller is picked now and keeps being the target, even if the page turns to another
    // one before the answer comes. Being busy does not hold a reload back.
    detach(this, reloading(this, seat()), QStringLiteral("business: seats"));
}

QCoro::Task<void> SeatsScreenModel::reloading(QPointer<SeatsScreenModel> self,
                                              QPointer<BusinessController> controller) {
    // Without a seat nothing is loaded and no error is recorded.
    if (!controller)
        co_return;
    try {
        auto fetching = controller->api().seats();
        SeatList list = co_await std::move(fetching);
        // Done even when the page has closed, since the list belongs to the controller and not to
        // the page.
        if (controller)
            controller->useSeats(std::move(list));
        if (self) {
            self->loadError_ = nullptr;
            emit self->changed();
        }
    } catch (...) {
        if (self) {
            // The exception ends here, so running() can await a reload without its failure looking
            // like a failure of the action.
            self->loadError_ = std::current_exception();
            emit self->changed();
        }
    }
}

void SeatsScreenModel::openAudit() {
    if (openAudit_ && manage())
        openAudit_();
}

void SeatsScreenModel::run(std::function<QCoro::Task<void>(BusinessController&)> action,
                           QString what, std::function<void()> after) {
    BusinessController* c = seat();
    if (busy_ || !c)
        return;
    // Set before the coroutine starts, so a second tap is refused from this point until running()
    // clears it.
    busy_ = true;
    emit changed();
    detach(this, running(this, c, std::move(action), std::move(after)), std::move(what));
}

QCoro::Task<void>
SeatsScreenModel::running(QPointer<SeatsScreenModel> self, QPointer<BusinessController> controller,
                          std::function<QCoro::Task<void>(BusinessController&)> action,
                          std::function<void()> after) {
    std::exception_ptr failure;
    if (!controller)
        co_return;
    try {
        // The action is a coroutine lambda whose captures live in the function object, not in its
        // own frame. The by-value parameter keeps that object alive until the await ends; passing
        // it by reference would leave the captures dangling.
        auto acting = action(*controller);
        co_await std::move(acting);
    } catch (...) {
        failure = std::current_exception();
    }
    // The reload comes while still busy, so the next action starts from a refreshed list. After a
    // failure the old list is kept and only the message appears.
    if (!failure) {
        auto again = reloading(self, controller);
        co_await std::move(again);
    }
    if (!self)
        co_return;
    if (failure)
        self->say(seatErrorText(self->texts(), failure));
    self->busy_ = false;
    emit self->changed();
    // Last, with busy already cleared, so the callback may start another action. The one from
    // add() holds a bare this, which is why it must stay behind the test for a closed page.
    if (!failure && after)
        after();
}

QVariantList SeatsScreenModel::addRoles() const {
    const BusinessL10n& t = texts();
    // The agent row is marked as current, which matches add(), where a word other than "admin"
    // also ends up as agent.
    return {roleRow(t, SeatRole::agent, true), roleRow(t, SeatRole::admin, false)};
}

bool SeatsScreenModel::labelOk(const QString& label) const {
    const QString trimmed = label.trimmed();
    // QString counts UTF-16 units, so a character outside the basic plane, such as most emoji,
    // takes two of the 64.
    return !trimmed.isEmpty() && trimmed.size() <= kMaxSeatLabel;
}

void SeatsScreenModel::add(const QString& label, const QString& role) {
    if (!labelOk(label) || !manage())
        return;
    const QString trimmed = label.trimmed();
    const SeatRole chosen = role == u"admin" ? SeatRole::admin : SeatRole::agent;
    // Shared by the two closures below: the action stores the created seat, and the callback reads
    // it after the reload. Plain captures would give each its own copy.
    auto created = std::make_shared<std::optional<Seat>>();
    run(
        [trimmed, chosen, created](BusinessController& c) -> QCoro::Task<void> {
            auto adding = c.api().addSeat(trimmed, chosen);
            *created = co_await std::move(adding);
        },
        QStringLiteral("business: add seat"),
        [this, created] {
            // Looked up again, because the controller or its active seat may have gone during the
            // request; then neither the message nor the code dialog appears.
            BusinessController* c = seat();
            if (!*created || !c)
                return;
            say(texts().seatAdded((*created)->label));
            // Its first device can be linked at once.
            emit codeAsked(new SeatCodeModel(c->api(), **created, clock_, timers_, ctx_, this));
        });
}

QString SeatsScreenModel::seatLabel(const QString& seatId) const {
    const Seat* s = findSeat(seatId);
    return s ? s->label : QString();
}

void SeatsScreenModel::rename(const QString& seatId, const QString& label) {
    const Seat* s = findSeat(seatId);
    const QString trimmed = label.trimmed();
    // Compared after trimming, so adding spaces around the present name sends nothing.
    if (!s || trimmed.isEmpty() || trimmed.size() > kMaxSeatLabel || trimmed == s->label)
        return;
    run(
        [id = s->id, trimmed](BusinessController& c) -> QCoro::Task<void> {
            // Only the label is given; the empty role marks this as a rename, just as changeRole()
            // leaves the label empty.
            auto changing = c.api().changeSeat(id, trimmed, std::nullopt);
            co_await std::move(changing);
        },
        QStringLiteral("business: rename seat"));
}

QVariantList SeatsScreenModel::roleOptions(const QString& seatId) const {
    const BusinessController* c = seat();
    const Seat* s = findSeat(seatId);
    if (!c || !s)
        return {};
    const BusinessL10n& t = texts();
    QVariantList out;
    // A found seat implies a loaded list, so the list needs no test of its own here. The owner row
    // is left out for an admin.
    if (c->seats()->myRole == SeatRole::owner)
        out << roleRow(t, SeatRole::owner, s->role == SeatRole::owner);
    out << roleRow(t, SeatRole::admin, s->role == SeatRole::admin);
    out << roleRow(t, SeatRole::agent, s->role == SeatRole::agent);
    return out;
}

QString SeatsScreenModel::roleStep(const QString& seatId, const QString& role) const {
    const Seat* s = findSeat(seatId);
    const auto chosen = parseRole(role);
    // "none" also covers a seat that has left the list and a word that is no role, so an outdated
    // dialog sends nothing.
    if (!s || !chosen || *chosen == s->role)
        return QStringLiteral("none");
    return *chosen == SeatRole::owner ? QStringLiteral("confirm") : QStringLiteral("send");
}

void SeatsScreenModel::changeRole(const QString& seatId, const QString& role) {
    // Both "send" and "confirm" go through: this method does not ask, so the caller has to put the
    // owner question first. Passing this test also means the word parses, which the dereference
    // below relies on.
    if (roleStep(seatId, role) == u"none")
        return;
    run(
        [seatId, chosen = *parseRole(role)](BusinessController& c) -> QCoro::Task<void> {
            auto changing = c.api().changeSeat(seatId, std::nullopt, chosen);
            co_await std::move(changing);
        },
        QStringLiteral("business: seat role"));
}

QVariantMap SeatsScreenModel::removeSeatQuestion(const QString& seatId) const {
    const BusinessL10n& t = texts();
    return question(t.removeSeatTitle(seatLabel(seatId)), t.removeSeatBody(), t.remove());
}

QVariantMap SeatsScreenModel::removeDeviceQuestion(const QString& seatId,
                                                   const QString& deviceId) const {
    // Stays empty if the seat or device is no longer in the list; the question is then built
    // without a name.
    QString name;
    if (const Seat* s = findSeat(seatId))
        for (const SeatDevice& d : s->devices)
            if (d.id == deviceId)
                name = d.name;
    const BusinessL10n& t = texts();
    return question(t.removeDeviceTitle(name), t.removeDeviceBody(), t.remove());
}

QVariantMap SeatsScreenModel::makeOwnerQuestion(const QString& seatId) const {
    const BusinessL10n& t = texts();
    return question(t.makeOwnerTitle(seatLabel(seatId)), t.makeOwnerBody(), t.makeOwner());
}

void SeatsScreenModel::removeSeat(const QString& seatId) {
    run(
        [seatId](BusinessController& c) -> QCoro::Task<void> {
            // The reference may dangle after the await if the controller is destroyed meanwhile,
            // so a guarded pointer is taken before it.
            QPointer<BusinessController> controller(&c);
            auto removing = c.api().removeSeat(seatId);
            co_await std::move(removing);
            if (!controller)
                co_return;
            // Reached only when the server call did not throw, and finished before run() fetches
            // the list again.
            auto reconciling = controller->reconcileRemovals();
            co_await std::move(reconciling);
        },
        QStringLiteral("business: remove seat"));
}

void SeatsScreenModel::removeDevice(const QString& seatId, const QString& deviceId) {
    run(
        [seatId, deviceId](BusinessController& c) -> QCoro::Task<void> {
            // Guarded for the same reason as in removeSeat(): the controller is needed again after
            // the wait.
            QPointer<BusinessController> controller(&c);
            auto removing = c.api().removeSeatDevice(seatId, deviceId);
            co_await std::move(removing);
            if (!controller)
                co_return;
            auto reconciling = controller->reconcileRemovals();
            co_await std::move(reconciling);
        },
        QStringLiteral("business: remove device"));
}

QObject* SeatsScreenModel::seatCode(const QString& seatId) {
    BusinessController* c = seat();
    const Seat* s = findSeat(seatId);
    if (!c || !s)
        return nullptr;
    // The model gets its own copy of the seat, so a reload under the open dialog does not pull the
    // seat away. As a child of the page it goes at the latest with the page.
    return new SeatCodeModel(c->api(), *s, clock_, timers_, ctx_, this);
}

void SeatsScreenModel::codeClosed(QObject* code) {
    // Only a code model made by this page is deleted; null or a foreign object is left alone.
    // Deletion waits for the event loop, so a handler still using the model can finish, and its
    // coroutines then find their pointer null and end.
    if (auto* model = qobject_cast<SeatCodeModel*>(code); model && model->parent() == this)
        model->deleteLater();
    // Runs whatever was passed in, so a device linked while the code was showing turns up in the
    // list.
    reload();
}
