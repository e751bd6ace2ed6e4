/*
 * Runs one account's business seat: start() loads saved state, asks the server for the seat, then
 * starts team sync, the automatic replier, the removal check and the chat subscriptions. Chat
 * events find the shared team group and move customer cases between open and waiting, while team
 * payloads reach the sync through the payload hook. Edits go through write(), which checks the
 * role before the sync gets them. Two vault files hold the team state and this device's own
 * memory. Coroutines may outlive the controller, so they test a QPointer and stopped_ after
 * suspending. A refused session ends in endAccount(), which stops everything and erases the vault.
 */
#include "business/business_controller.h"

#include "api/api_error.h"
#include "chat/chat_errors.h"
#include "chat/payloads.h"
#include "platform/base64.h"
#include "platform/clock.h"
#include "platform/detach.h"
#include "platform/ids.h"
#include "platform/json.h"
#include "storage/argument_error.h"

#include <QTimer>
#include <algorithm>
#include <stdexcept>

namespace {

// Either error code counts as a refusal whatever the HTTP status, and a 401 counts whatever its
// code.
bool isRefusal(const ApiError& e) {
    return e.status() == 401 || e.error() == QLatin1String("invalid_refresh") ||
           e.error() == QLatin1String("unauthorized");
}

// Tolerant reader: a missing key gives an empty list and items that are not strings are skipped,
// so ["a", 3, "b"] yields a and b.
QStringList readTexts(const Json& obj, const char* key) {
    QStringList out;
    if (const Json* a = getArray(obj, key)) {
        for (const auto& item : *a) {
            if (item.is_string())
                out << QString::fromStdString(item.get<std::string>());
        }
    }
    return out;
}

} // namespace

// Builds the id under which an incoming automatic text is remembered, in the sender/id form:
// sender acct7 with text id m1 gives acct7/m1. isAutomatic() compares these strings with message
// ids, so both must keep the same form. Anything but a text object with "auto" set to true and an
// id of its own gives nothing.
std::optional<QString> automaticReplyId(const QString& sender, const Bytes& plaintext) {
    const auto j = parseValue(plaintext);
    if (!j || !j->is_object())
        return std::nullopt;
    if (getString(*j, "type") != QStringLiteral("text") || getBool(*j, "auto") != true)
        return std::nullopt;
    // The time is a placeholder, since only the decoded id is used.
    const auto text = decodeText(plaintext, Time{});
    if (!text || !text->id)
        return std::nullopt;
    return sender + u'/' + *text->id;
}

// Sends team messages into the chosen team group; without one they are dropped.
class BusinessController::GroupTransport final : public TeamTransport {
public:
    explicit GroupTransport(BusinessController& owner)
        : owner_(owner) {}
    QCoro::Task<void> send(TeamMessage message) override {
        // The group is looked up on each send, so when findTeamGroups() switches groups the next
        // message already goes to the new one.
        if (!owner_.teamGroupId_)
            co_return;
        auto sent = owner_.chat_->sendControl(*owner_.teamGroupId_, message.encode());
        co_await sent;
    }

private:
    BusinessController& owner_;
};

// Only stores its arguments. Nothing is loaded, asked or subscribed to until start() runs.
BusinessController::BusinessController(std::unique_ptr<BusinessApi> api,
                                       std::unique_ptr<BusinessChat> chat,
                                       BusinessDirectory& directory, OnRemoved onRemoved,
                                       QString slot, std::unique_ptr<BusinessVault> vault,
                                       const Clock& clock, Timers& timers, Settings settings,
                                       ForceRefresh forceRefresh)
    : api_(std::move(api))
    , chat_(std::move(chat))
    , directory_(directory)
    , onRemoved_(std::move(onRemoved))
    , slot_(std::move(slot))
    , vault_(std::move(vault))
    , clock_(clock)
    , timers_(timers)
    , settings_(settings)
    , forceRefresh_(std::move(forceRefresh)) {}

BusinessController::~BusinessController() {
    stop();
}

// Twelve random bytes are 96 bits, which base64url writes as 16 characters without padding.
QString BusinessController::newId() {
    return b64url(secureRandom(12));
}

QCoro::Task<void> BusinessController::start() {
    QPointer<BusinessController> self(this);
    // Installed before the first suspension, so payloads that arrive while the files load already
    // pass through onPayload(). The lambda holds a bare this, which is why stop(), also run by the
    // destructor, has to remove it.
    chat_->setPayloadHook([this](const QString& c, const QString& s, const QString& d,
                                 const Bytes& p) { return onPayload(c, s, d, p); });
    auto loading = loadLocal();
    co_await loading;
    // A fresh process has read nothing yet: the remembered seat must be there before "me" is
    // asked, or a lost answer leaves the device without its seat.
    auto reading = directory_.load();
    co_await reading;
    if (!self || stopped_)
        co_return;
    const auto remembered = directory_.of(slot_);
    std::optional<ApiError> failure;
    // Two levels: the outer value says whether the server answered, the inner one whether it named
    // a seat. "Answered, no seat" and "no answer" must not be mixed up, because the first can end
    // the account and the second falls back on the remembered seat.
    std::optional<std::optional<BusinessInfo>> answer;
    try {
        auto asking = withRefresh<std::optional<BusinessInfo>>([this] { return api_->me(); });
        answer = co_await asking;
    } catch (const ApiError& e) {
        // Copied out because C++ forbids co_await inside a catch block; the handling that has to
        // wait follows below.
        failure = e;
    }
    if (!self || stopped_)
        co_return;
    if (answer) {
        if (!*answer && remembered) {
            // The server no longer knows the seat this device held.
            auto ending = endAccount(*remembered);
            co_await ending;
            co_return;
        }
        business_ = *answer;
        auto setting = directory_.set(slot_, business_);
        co_await setting;
    } else if (failure) {
        // Only a refusal ends the account here. Any other API error, such as a 500, gives false,
        // and the seat remembered in the directory is used instead.
        auto testing = refused(*failure);
        const bool acted = co_await testing;
        if (acted || !self)
            co_return;
        if (!business_)
            business_ = directory_.of(slot_);
    }
    if (!self || stopped_)
        co_return;
    notify();
    if (!activeSeat())
        co_return;
    // Comes before the seat refresh, so that sync_ exists when useSeats() wants to hand it the
    // seat table.
    startTeam();
    detach(this, refreshSeats(), QStringLiteral("business: refresh seats"));
    // Awaited, so pending device removals have been tried once before the team group is looked for
    // or created.
    auto reconciling = reconcileRemovals();
    co_await reconciling;
    if (!self || stopped_ || !activeSeat())
        co_return;
    detach(this, refreshLoop(self), QStringLiteral("business: removal check"));
    subscriptions_ << connect(chat_.get(), &BusinessChat::changed, this,
                              &BusinessController::onChat);
    subscriptions_ << connect(chat_.get(), &BusinessChat::arrived, this,
                              &BusinessController::onArrival);
    // Called once by hand to take a baseline: it notes the last message of each case thread
    // without changing a status, so only later replies count.
    onChat();
    detach(this, ensureTeamGroup(), QStringLiteral("business: team group"));
}

// Restores what saveTeam() and saveDevice() wrote. A file that is absent or does not parse leaves
// its fields at their defaults.
QCoro::Task<void> BusinessController::loadLocal() {
    try {
        auto readingTeam = vault_->load(QStringLiteral("team"));
        if (const auto bytes = co_await readingTeam) {
            if (const auto j = parseValue(*bytes))
                team_ = TeamState::fromJson(*j);
        }
        auto readingDevice = vault_->load(QStringLiteral("device"));
        if (const auto bytes = co_await readingDevice) {
            const auto j = parseValue(*bytes);
            if (j && j->is_object()) {
                for (const auto& id : readTexts(*j, "acted_on"))
                    actedOn_.insert(id);
                for (const auto& id : readTexts(*j, "greeted"))
                    greeted_.insert(id);
                // Goes through recordAutomatic() rather than into the set directly, because the
                // order list has to be rebuilt too; saveDevice() trims by that order.
                for (const auto& id : readTexts(*j, "automatic"))
                    recordAutomatic(id);
                teamGroupId_ = getString(*j, "team_group");
            }
        }
    } catch (...) {
        // What was read before the failure stays.
    }
}

// Takes a function and not a task, because a task runs once and the retry needs a new request. A
// 401 leads to one forced refresh and a second call, whose error goes to the caller. A 500 is
// rethrown at once, as is any error when no refresh function was given.
template <typename T>
QCoro::Task<T> BusinessController::withRefresh(std::function<QCoro::Task<T>()> call) {
    try {
        auto once = call();
        co_return co_await once;
    } catch (const ApiError& e) {
        // A refused refresh token ends the session at once; a 401 may be a token that
        // expired in flight or a skewed clock, so it earns one forced refresh and one retry.
        if (!forceRefresh_ || e.error() == QLatin1String("invalid_refresh") || !isRefusal(e))
            throw;
    }
    // Placed after the try statement because awaiting is not allowed in the handler. Control gets
    // here only when the handler chose not to rethrow.
    auto refreshing = forceRefresh_();
    co_await refreshing;
    auto again = call();
    co_return co_await again;
}

// Returns true only if this call ended the account. The seat comes from business_ or, before the
// server has answered, from the directory; with neither there is nothing to end.
QCoro::Task<bool> BusinessController::refused(ApiError error) {
    if (!isRefusal(error))
        co_return false;
    auto seat = business_ ? business_ : directory_.of(slot_);
    if (!seat || ended_)
        co_return false;
    auto ending = endAccount(*seat);
    co_await ending;
    co_return true;
}

QCoro::Task<void> BusinessController::endAccount(BusinessInfo seat) {
    if (ended_)
        co_return;
    // Set before the first suspension, so a second refusal that arrives during the erase finds it
    // and returns instead of ending the account twice.
    ended_ = BusinessEnd::removed;
    // Hook and subscriptions go first, so that chat events start no further saves while the vault
    // is being erased.
    stop();
    try {
        auto erasing = vault_->erase();
        co_await erasing;
    } catch (...) {
        // The account is wiped next anyway.
    }
    auto dropping = directory_.set(slot_, std::nullopt);
    co_await dropping;
    // Listeners are told only after the directory has dropped the seat. The removal callback runs
    // last and is awaited.
    notify();
    if (onRemoved_) {
        auto told = onRemoved_(seat.name);
        co_await told;
    }
}

// Can be called repeatedly. It cancels no running coroutine: sleeping ones wake as usual, see
// stopped_ and return. The flag is never cleared here, so a stopped controller stays stopped.
void BusinessController::stop() {
    if (stopped_)
        return;
    stopped_ = true;
    for (const auto& c : subscriptions_)
        disconnect(c);
    subscriptions_.clear();
    if (chat_)
        chat_->setPayloadHook(std::nullopt);
}

// Goes further than stop() by cutting the listeners of changed as well. stop() leaves them
// connected, because endAccount() still notifies them afterwards.
void BusinessController::dispose() {
    stop();
    disconnect(this, &BusinessController::changed, nullptr, nullptr);
}

// Sleeps first, since start() has just done one check. The guarded pointer is a parameter, so it
// lives in the coroutine frame and can be tested after the controller is gone.
QCoro::Task<void> BusinessController::refreshLoop(QPointer<BusinessController> self) {
    while (self && !self->stopped_ && self->activeSeat()) {
        Timers& timers = self->timers_;
        auto sleeping = timers.sleep(self->settings_.refreshEvery);
        co_await sleeping;
        if (!self || self->stopped_ || !self->activeSeat())
            co_return;
        auto reconciling = self->reconcileRemovals();
        co_await reconciling;
    }
}

// No value means the seat list has not been loaded. A seat missing from a loaded list counts as an
// agent, the role canManage() gives no management rights.
std::optional<SeatRole> BusinessController::roleOfSeat(const QString& seat) const {
    if (!seats_)
        return std::nullopt;
    for (const auto& s : seats_->seats) {
        if (s.id == seat)
            return s.role;
    }
    return SeatRole::agent;
}

// Unlike roleOfSeat(), an unknown device gets no fallback role: the result is empty both before
// the list is loaded and when no seat holds the device.
std::optional<SeatTable::DeviceSeat> BusinessController::roleOfDevice(const QString& device) const {
    if (!seats_)
        return std::nullopt;
    for (const auto& s : seats_->seats) {
        for (const auto& d : s.devices) {
            if (d.id == device)
                return SeatTable::DeviceSeat{s.id, s.role};
        }
    }
    return std::nullopt;
}

bool BusinessController::canManage() const {
    return business_ && business_->role != SeatRole::agent;
}

// Empty when the list is not loaded and also when the seat is not in it.
QString BusinessController::seatLabel(const QString& seat) const {
    if (seats_) {
        for (const auto& s : seats_->seats) {
            if (s.id == seat)
                return s.label;
        }
    }
    return {};
}

// Customer cases are the visible one-to-one threads. A thread whose only member is this account is
// left out too, as it has no customer.
QList<BusinessThread> BusinessController::caseThreads() const {
    QList<BusinessThread> out;
    const QString me = chat_->accountId();
    for (const auto& t : chat_->threads()) {
        if (t.group || teamGroups_.contains(t.id))
            continue;
        if (std::any_of(t.members.begin(), t.members.end(),
                        [&](const QString& m) { return m != me; }))
            out << t;
    }
    return out;
}

CaseInfo BusinessController::caseOf(const QString& thread) const {
    return InboxView(team_).caseOf(thread);
}

bool BusinessController::isAutomatic(const ChatMessage& message) const {
    return automatic_.contains(message.id);
}

// Never asks the server. Entries stay after reachOf() forgets its lookup, so the answer can be
// older than reachLife; it also serves as the fallback when a new lookup fails.
std::optional<BusinessReach> BusinessController::knownReach(const QString& account) const {
    const auto it = reachCache_.constFind(account);
    if (it == reachCache_.cend())
        return std::nullopt;
    return *it;
}

// Callers asking about the same account share one task, whether it is still running or already
// finished. A success is shared for reachLife and then asked again; a failure is dropped on the
// next turn, so the following question makes a new request. The own account is never looked up.
QCoro::Task<std::optional<BusinessReach>> BusinessController::reachOf(QString account) {
    if (account == chat_->accountId())
        co_return std::nullopt;
    if (!reachLookups_.contains(account)) {
        QPointer<BusinessController> self(this);
        // Pointer and account are parameters, not captures: captures live in the lambda object,
        // which is gone once this block ends, while parameters are kept in the coroutine frame.
        auto lookup = [](QPointer<BusinessController> self,
                         QString account) -> QCoro::Task<std::optional<BusinessReach>> {
            try {
                auto asking = self->api_->reach(account);
                BusinessReach reach = co_await asking;
                if (!self)
                    co_return reach;
                self->reachCache_.insert(account, reach);
                self->notify();
                // Kept for its life, so repeated questions share one answer.
                auto forget = [](QPointer<BusinessController> self, QString account,
                                 std::chrono::microseconds life) -> QCoro::Task<void> {
                    auto sleeping = self->timers_.sleep(life);
                    co_await sleeping;
                    if (self)
                        self->reachLookups_.remove(account);
                };
                detach(self, forget(self, account, self->settings_.reachLife),
                       QStringLiteral("business: reach cache"));
                co_return reach;
            } catch (...) {
                if (!self)
                    co_return std::nullopt;
                // Removal waits for the next event loop turn. QCoro tasks start running at once,
                // so a lookup that fails without suspending gets here before the insert below;
                // removing immediately would find nothing and the failed task would then stay in
                // the map.
                QTimer::singleShot(0, self, [self, account] {
                    if (self)
                        self->reachLookups_.remove(account);
                });
                co_return self->knownReach(account);
            }
        };
        reachLookups_.insert(account,
                             SharedTask<std::optional<BusinessReach>>(lookup(self, account)));
    }
    // A copy of the shared task, so the map entry may be removed while this caller is still
    // waiting.
    auto shared = reachLookups_.value(account);
    auto result = shared.result();
    co_return co_await result;
}

QCoro::Task<int> BusinessController::staffDevices(QString conversation, QString account) {
    auto counting = chat_->devicesIn(std::move(conversation), std::move(account));
    co_return co_await counting;
}

// Replaces the whole list. The sync gets its own table linking each device to its seat and role;
// without a sync the list is only stored, and startTeam() calls this again once there is one.
void BusinessController::useSeats(SeatList seats) {
    seats_ = std::move(seats);
    if (sync_) {
        SeatTable table;
        for (const auto& s : seats_->seats) {
            table.addSeat(s.id, s.role);
            for (const auto& d : s.devices)
                table.addDevice(d.id, s.id);
        }
        detach(this, sync_->useSeats(std::move(table)), QStringLiteral("business: seat filter"));
    }
    notify();
}

QCoro::Task<void> BusinessController::refreshSeats() {
    if (!activeSeat())
        co_return;
    QPointer<BusinessController> self(this);
    std::optional<ApiError> failure;
    try {
        auto asking = withRefresh<SeatList>([this] { return api_->seats(); });
        SeatList list = co_await asking;
        if (self && !stopped_)
            useSeats(std::move(list));
    } catch (const ApiError& e) {
        failure = e;
    }
    if (failure && self) {
        auto testing = refused(*failure);
        co_await testing;
    }
}

// Brings the engine's devices in line with the server's removal list. Ids are remembered in
// actedOn_, so each removal is handled once even though the server may go on listing it.
QCoro::Task<void> BusinessController::reconcileRemovals() {
    if (!activeSeat() || stopped_)
        co_return;
    QPointer<BusinessController> self(this);
    QStringList removed;
    std::optional<ApiError> failure;
    try {
        auto asking = withRefresh<QStringList>([this] { return api_->deviceRemovals(); });
        removed = co_await asking;
    } catch (const ApiError& e) {
        failure = e;
    }
    if (failure) {
        if (self) {
            auto testing = refused(*failure);
            co_await testing;
        }
        co_return;
    }
    if (!self)
        co_return;
    QStringList fresh;
    for (const auto& id : removed) {
        // Skips this device, ids already handled and repeats. On device A with C already handled,
        // the list A, B, B, C leaves only B.
        if (id != chat_->deviceId() && !actedOn_.contains(id) && !fresh.contains(id))
            fresh << id;
    }
    if (fresh.isEmpty())
        co_return;
    try {
        auto reconciling = chat_->reconcileDevices();
        co_await reconciling;
    } catch (...) {
        // Nothing recorded: the next check tries again.
        co_return;
    }
    if (!self)
        co_return;
    // Recorded only after the engine has succeeded, then saved, so a restart does not repeat the
    // work.
    for (const auto& id : fresh)
        actedOn_.insert(id);
    auto saving = saveDevice();
    co_await saving;
    // Removed devices change which devices belong to a seat, so the seat list is fetched again.
    if (self)
        detach(this, refreshSeats(), QStringLiteral("business: refresh seats"));
}

// Needs business_ to be set, as the seat id is read from it. The order follows the dependencies:
// the sync is given the transport and the replier is given the sync.
void BusinessController::startTeam() {
    transport_ = std::make_unique<GroupTransport>(*this);
    sync_ = std::make_unique<TeamSync>(
        team_, business_->seatId, chat_->deviceId(), *transport_,
        TeamSync::Callbacks{[this] { notify(); }, [this] { return saveTeam(); }});
    replier_ = std::make_unique<AutoReplier>(
        [this](QString thread, QString text) { return sendAutomatic(thread, text); }, *sync_,
        clock_, timers_, settings_.replyDelay);
    if (seats_)
        useSeats(*seats_);
}

// A team group is a group whose members are all this one account. The check for an empty list
// matters because all_of is true for no elements, which would let a group without known members
// pass.
bool BusinessController::isTeamCandidate(const BusinessThread& t) const {
    const QString me = chat_->accountId();
    return t.group && !t.members.isEmpty() &&
           std::all_of(t.members.begin(), t.members.end(),
                       [&](const QString& m) { return m == me; });
}

// Collects the candidates, hides them and settles on one. Runs on every chat change, so it must do
// nothing new when nothing has changed.
void BusinessController::findTeamGroups() {
    for (const auto& t : chat_->threads()) {
        if (isTeamCandidate(t)) {
            teamGroups_.insert(t.id);
            // Hiding can emit changed and so enter this method again through onChat(). The id is
            // therefore already in teamGroups_, and the loop walks a list returned by value that
            // the nested run cannot alter.
            chat_->hide(t.id);
        }
    }
    // threads() leaves hidden conversations out, so the remembered group is looked up by id, which
    // finds hidden ones too.
    if (teamGroupId_) {
        if (chat_->thread(*teamGroupId_))
            teamGroups_.insert(*teamGroupId_);
        chat_->hide(*teamGroupId_);
    }
    QStringList ready;
    for (const auto& id : std::as_const(teamGroups_)) {
        const auto t = chat_->thread(id);
        if (t && t->ready)
            ready << id;
    }
    if (ready.isEmpty())
        return;
    // Each device takes the smallest id by plain string comparison, so devices that see the same
    // ready groups agree without talking: from b7 and a3 all pick a3.
    std::sort(ready.begin(), ready.end(),
              [](const QString& a, const QString& b) { return a.compare(b) < 0; });
    const QString chosen = ready.front();
    if (teamGroupId_ == chosen)
        return;
    const bool hadPrevious = teamGroupId_.has_value();
    teamGroupId_ = chosen;
    saveDeviceLater();
    if (!greeted_.contains(chosen)) {
        // Marked before the greeting starts, because the next chat change may come while it is
        // still running.
        greeted_.insert(chosen);
        detach(this, greet(chosen, hadPrevious), QStringLiteral("business: greet team group"));
    }
}

QCoro::Task<void> BusinessController::greet(QString group, bool hadPrevious) {
    QPointer<BusinessController> self(this);
    // The greeted mark is saved before anything is sent, so a restart in between does not greet
    // the group again.
    auto saving = saveDevice();
    co_await saving;
    if (!self || !sync_)
        co_return;
    auto hello = sync_->hello();
    co_await hello;
    if (!self || !sync_)
        co_return;
    // A snapshot is sent only if there is something to pass on: the team has moved from another
    // group, or this device already holds entries. A new device with empty state just says hello.
    if (hadPrevious || team_.size() > 0) {
        auto snapshot = sync_->sendSnapshot();
        co_await snapshot;
    }
}

QCoro::Task<void> BusinessController::ensureTeamGroup() {
    QPointer<BusinessController> self(this);
    findTeamGroups();
    if (teamGroupId_ || !activeSeat())
        co_return;
    // An owner goes on at once, other roles first wait teamWait. This gives the owner's group time
    // to show up and makes it less likely that several devices each create one.
    if (business_->role != SeatRole::owner) {
        auto waiting = timers_.sleep(settings_.teamWait);
        co_await waiting;
    }
    if (!self || stopped_ || !activeSeat())
        co_return;
    findTeamGroups();
    // A group that is known but not yet ready also prevents creation; findTeamGroups() picks it
    // once it becomes ready.
    if (teamGroupId_ || !teamGroups_.isEmpty())
        co_return;
    try {
        auto creating = chat_->createTeamGroup();
        const QString id = co_await creating;
        if (!self)
            co_return;
        chat_->hide(id);
        teamGroups_.insert(id);
        // Counts as greeted because the announcement and the snapshot follow right here; a later
        // choice of this group then starts no second greeting.
        greeted_.insert(id);
        teamGroupId_ = id;
        auto saving = saveDevice();
        co_await saving;
        if (!self)
            co_return;
        auto announcing = chat_->sendControl(id, TeamMessage{TeamMessage::Op::team, {}}.encode());
        co_await announcing;
        if (!self || !sync_)
            co_return;
        auto snapshot = sync_->sendSnapshot();
        co_await snapshot;
        if (self)
            notify();
    } catch (...) {
        // Another device may create one; it is adopted once it shows up.
    }
}

// Runs inside the engine's payload hook, so slow work is detached. Team messages are consumed even
// when they are ignored, which keeps them out of the chat. Whatever does not decode as a team
// message returns false and stays an ordinary payload.
bool BusinessController::onPayload(const QString& conversation, const QString& sender,
                                   const QString& device, const Bytes& plaintext) {
    std::optional<TeamMessage> message;
    if (TeamMessage::looksLike(plaintext))
        message = TeamMessage::decode(plaintext);
    if (!message) {
        peekAutomatic(sender, plaintext);
        return false;
    }
    // Team state is shared only among this account's own devices, so a team message from any other
    // account is swallowed without effect.
    if (sender != chat_->accountId())
        return true;
    const auto t = chat_->thread(conversation);
    // The group itself is checked as well: a single outside member is enough for the message to be
    // dropped.
    if (!t || !isTeamCandidate(*t) || !activeSeat() || !sync_)
        return true;
    chat_->hide(conversation);
    teamGroups_.insert(conversation);
    // The sender device goes along because the seat table given to the sync links devices to seats
    // and roles.
    detach(this, sync_->receive(std::move(*message), device),
           QStringLiteral("business: team message"));
    return true;
}

void BusinessController::peekAutomatic(const QString& sender, const Bytes& plaintext) {
    const auto id = automaticReplyId(sender, plaintext);
    if (!id || automatic_.contains(*id))
        return;
    // Anyone can set "auto" on a text: only this account and businesses are believed.
    const auto known = knownReach(sender);
    // A cached reach with a name identifies a business, so the mark can be set without a request.
    // A sender not known as one takes the slower path through reachOf().
    if (sender == chat_->accountId() || (known && known->name)) {
        recordAutomatic(*id);
        saveDeviceLater();
        notify();
        return;
    }
    QPointer<BusinessController> self(this);
    auto check = [](QPointer<BusinessController> self, QString sender,
                    QString id) -> QCoro::Task<void> {
        auto asking = self->reachOf(sender);
        const auto reach = co_await asking;
        // Checked again after the wait, since the same id may have been recorded in the meantime.
        if (!self || !reach || !reach->name || self->automatic_.contains(id))
            co_return;
        self->recordAutomatic(id);
        self->saveDeviceLater();
        self->notify();
    };
    detach(this, check(self, sender, *id), QStringLiteral("business: automatic mark"));
}

// Set and list always grow together: the set answers isAutomatic() quickly, the list keeps the
// order for trimming. Saving is left to the caller, because loadLocal() uses this as well.
void BusinessController::recordAutomatic(const QString& id) {
    if (automatic_.contains(id))
        return;
    automatic_.insert(id);
    automaticOrder_ << id;
    // Later, not inside the engine's payload hook: the bubbles mark the reply on the next turn.
    QMetaObject::invokeMethod(this, &BusinessController::notify, Qt::QueuedConnection);
}

void BusinessController::onArrival(const ChatMessage& message) {
    if (!activeSeat() || stopped_ || message.system || message.sender == chat_->accountId())
        return;
    // A customer's first messages sit in a request, which the thread list leaves out until the
    // business answers; remembering them here makes that answer a reply the case sees.
    if (const auto t = chat_->thread(message.conversationId);
        t && !t->group && !teamGroups_.contains(t->id))
        lastSeen_.insert(t->id, message.id);
    detach(this, handleArrival(message), QStringLiteral("business: customer message"));
}

// Takes the message by value, since the signal's reference does not last beyond the first
// suspension. A new customer message reopens a case that is waiting or in any other state, and
// only then is the replier asked.
QCoro::Task<void> BusinessController::handleArrival(ChatMessage message) {
    QPointer<BusinessController> self(this);
    const auto t = chat_->thread(message.conversationId);
    if (!t || t->group || teamGroups_.contains(t->id))
        co_return;
    if (caseOf(t->id).status != CaseStatus::open) {
        auto opening = setStatus(t->id, CaseStatus::open);
        co_await opening;
        if (!self)
            co_return;
    }
    const auto history = chat_->messages(t->id);
    // True if anything but a system message ever went out in this thread. Automatic replies are
    // not excluded, so an earlier one counts as an answer.
    const bool answered = std::any_of(history.begin(), history.end(),
                                      [](const ChatMessage& m) { return m.out && !m.system; });
    if (!replier_)
        co_return;
    auto replying = replier_->onCustomerMessage(t->id, answered);
    co_await replying;
}

// Finds replies by comparing the last message of each case with the one seen before. If m1 was
// seen and the last is now m2, sent from here, an open case becomes waiting.
void BusinessController::onChat() {
    if (!activeSeat() || stopped_)
        return;
    findTeamGroups();
    for (const auto& t : caseThreads()) {
        const auto history = chat_->messages(t.id);
        // Searches from the end of the history and passes over system messages, so a notice after
        // a reply does not hide the reply.
        const auto last = std::find_if(history.rbegin(), history.rend(),
                                       [](const ChatMessage& m) { return !m.system; });
        if (last == history.rend())
            continue;
        const auto seen = lastSeen_.constFind(t.id);
        if (seen != lastSeen_.cend() && *seen == last->id)
            continue;
        const bool known = seen != lastSeen_.cend();
        // Stored before the tests below, so each last message is judged once, whichever way the
        // tests turn out.
        lastSeen_.insert(t.id, last->id);
        // Only a reply sent from this very device moves the case; an echo of another device
        // carries the sender's prefix, and the first sight of a thread changes nothing.
        if (!known || !last->out || last->id.contains(u'/') || automatic_.contains(last->id))
            continue;
        if (caseOf(t.id).status == CaseStatus::open)
            detach(this, setStatus(t.id, CaseStatus::waiting),
                   QStringLiteral("business: case waiting"));
    }
}

// The one path for changes to team state made through this class. All keys are checked before any
// is written, so one forbidden key rejects the whole batch. The 403 is raised locally, without a
// request, in the form callers know from the server.
QCoro::Task<void> BusinessController::write(std::vector<std::pair<QString, Json>> values) {
    if (!sync_ || !business_)
        throw StateError(QStringLiteral("not a business seat"));
    for (const auto& [key, value] : values) {
        if (!mayWrite(business_->role, key))
            throw ApiError(403, QStringLiteral("not_seat_admin"));
    }
    auto writing = sync_->write(std::move(values));
    co_await writing;
}

// Labels are trimmed, emptied of blanks and repeats, and sorted, so the same set always gives the
// same value: " vip ", "b", "vip" becomes b, vip. Upper and lower case stay distinct.
QCoro::Task<void> BusinessController::setLabels(QString thread, QStringList labels) {
    QStringList clean;
    for (const auto& l : labels) {
        const QString t = l.trimmed();
        if (!t.isEmpty() && !clean.contains(t))
            clean << t;
    }
    std::sort(clean.begin(), clean.end(),
              [](const QString& a, const QString& b) { return a.compare(b) < 0; });
    auto w = write({{TeamKeys::labels(thread), textList(clean)}});
    co_await w;
}

QCoro::Task<void> BusinessController::setPriority(QString thread, CasePriority priority) {
    auto w = write({{TeamKeys::priority(thread), priorityWord(priority)}});
    co_await w;
}

// No seat writes a JSON null, which takes the assignment away.
QCoro::Task<void> BusinessController::assign(QString thread, std::optional<QString> seat) {
    Json value = seat ? Json(*seat) : Json(nullptr);
    auto w = write({{TeamKeys::assignee(thread), std::move(value)}});
    co_await w;
}

QCoro::Task<void> BusinessController::setStatus(QString thread, CaseStatus status) {
    auto w = write({{TeamKeys::status(thread), statusWord(status)}});
    co_await w;
}

QCoro::Task<void> BusinessController::addNote(QString thread, QString text) {
    // Checked here although write() does it too, because the seat id is read from business_ before
    // write() runs.
    if (!business_)
        throw StateError(QStringLiteral("not a business seat"));
    Json value = Json::object();
    value["text"] = text.trimmed();
    value["seat"] = business_->seatId;
    value["at"] = isoUtc(clock_.now().toUtc());
    // Each note has a key of its own, so notes added at the same time on two devices do not
    // overwrite each other.
    auto w = write({{TeamKeys::note(thread, newId()), std::move(value)}});
    co_await w;
}

// Deleting is a write of null, so it passes the same role check and reaches the other devices like
// any other change.
QCoro::Task<void> BusinessController::deleteNote(QString thread, QString note) {
    auto w = write({{TeamKeys::note(thread, note), nullptr}});
    co_await w;
}

// With an id the existing reply is replaced as a whole; without one a new id makes a new entry.
QCoro::Task<void> BusinessController::saveReply(std::optional<QString> id, QString title,
                                                QString text) {
    Json value = Json::object();
    value["title"] = title.trimmed();
    value["text"] = text.trimmed();
    auto w = write({{TeamKeys::reply(id.value_or(newId())), std::move(value)}});
    co_await w;
}

QCoro::Task<void> BusinessController::deleteReply(QString id) {
    auto w = write({{TeamKeys::reply(id), nullptr}});
    co_await w;
}

// Opening hours, away text and welcome text each sit under one fixed key, so saving replaces the
// earlier value for the whole team.
QCoro::Task<void> BusinessController::setHours(OpeningHours hours) {
    auto w = write({{QStringLiteral("settings/hours"), hours.toJson()}});
    co_await w;
}

QCoro::Task<void> BusinessController::setAway(AutoText text) {
    auto w = write({{QStringLiteral("settings/away"), text.toJson()}});
    co_await w;
}

QCoro::Task<void> BusinessController::setWelcome(AutoText text) {
    auto w = write({{QStringLiteral("settings/welcome"), text.toJson()}});
    co_await w;
}

// The function the replier sends through. The id of the sent message is recorded so that onChat()
// does not take the reply for a staff answer and set the case to waiting.
QCoro::Task<void> BusinessController::sendAutomatic(QString thread, QString text) {
    QPointer<BusinessController> self(this);
    auto sending = chat_->sendAutomatic(std::move(thread), std::move(text));
    const QString id = co_await sending;
    if (!self)
        co_return;
    recordAutomatic(id);
    auto saving = saveDevice();
    co_await saving;
    if (self)
        notify();
}

// Given to the sync as its save callback. The state is turned into bytes before the task suspends,
// so changes made during the save wait for the next one.
QCoro::Task<void> BusinessController::saveTeam() {
    auto saving = vault_->save(QStringLiteral("team"), dumpCompact(team_.toJson()));
    co_await saving;
}

// Writes the whole device file under the keys loadLocal() reads. The sets have no fixed order, so
// they are sorted to give the same bytes for the same content.
QCoro::Task<void> BusinessController::saveDevice() {
    QStringList acted(actedOn_.begin(), actedOn_.end());
    acted.sort();
    QStringList greeted(greeted_.begin(), greeted_.end());
    greeted.sort();
    Json j = Json::object();
    j["acted_on"] = textList(acted);
    j["greeted"] = textList(greeted);
    // Keeps the newest ids only. With a limit of 3 and five ids, mid(2) keeps the last three; with
    // two ids max gives 0 and both stay. The list in memory is not shortened.
    j["automatic"] = textList(
        automaticOrder_.mid(std::max<qsizetype>(0, automaticOrder_.size() - kKeptAutomaticIds)));
    j["team_group"] = teamGroupId_ ? Json(*teamGroupId_) : Json(nullptr);
    auto saving = vault_->save(QStringLiteral("device"), dumpCompact(j));
    co_await saving;
}

// For callers that cannot wait, such as the payload hook.
void BusinessController::saveDeviceLater() {
    detach(this, saveDevice(), QStringLiteral("business: save device file"));
}
