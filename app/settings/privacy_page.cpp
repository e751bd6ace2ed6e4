/*
 * Backs the privacy settings: the findable switch, the reach, timer, receipt and typing settings,
 * and the lists of contacts and blocked people. Getters read the engine on each call, and its
 * changed signal is passed on so that the view asks again. The page's own changing state is the
 * open picker: openReach or openTimer sets it, pickerRows builds its choices, and choose accepts a
 * key from those rows and closes the picker before sending the change. Writes run as detached
 * coroutines and set nothing here in advance.
 */
#include "settings/privacy_page.h"

#include "api/messaging_records.h"
#include "chat/avatar.h"
#include "chat/message_text.h"
#include "l10n/chat/chat_l10n.h"
#include "l10n/discover/discover_l10n.h"
#include "l10n/shell/shell_l10n.h"
#include "platform/detach.h"
#include "settings/settings_account.h"
#include "settings/settings_engine.h"

#include <QCoro/QCoroTask>
#include <algorithm>
#include <stdexcept>

namespace {

using std::chrono::seconds;

// The timer choices in the order shown: off, 1 day, 7 days and 90 days. The empty optional stands
// for off.
const std::optional<seconds> kTimers[] = {std::nullopt, seconds(86400), seconds(604800),
                                          seconds(7776000)};

// Makes the key for a row and, in choose, finds the timer again: 86400 seconds gives
// "timer-choice-86400", no timer gives "timer-choice-off".
QString timerKey(std::optional<seconds> timer) {
    return "timer-choice-" + (timer ? QString::number(timer->count()) : QStringLiteral("off"));
}

} // namespace

// --- findability ----------------------------------------------------------------------------

FindableTileModel::FindableTileModel(SettingsAccount* account, const ShellL10n* texts,
                                     QObject* parent)
    : ServerSwitchModel(texts, parent)
    , account_(account) {}

QString FindableTileModel::title() const {
    return texts().findableTitle();
}

QString FindableTileModel::hint() const {
    return texts().findableHint();
}

QCoro::Task<ServerSwitchModel::Loaded> FindableTileModel::load() {
    // Throwing makes the load fail; returning false instead would look like a real answer that the
    // account is not findable.
    if (!account_)
        throw std::runtime_error("no account");
    auto call = account_->findable();
    const bool findable = co_await call;
    co_return Loaded{findable, true};
}

QCoro::Task<void> FindableTileModel::send(bool value) {
    auto call = account_->setFindable(value);
    co_await call;
}

// --- privacy page ---------------------------------------------------------------------------

QString reachText(const ShellL10n& t, const QString& level, bool messagesRow) {
    // A level other than these falls through to the contacts wording, and so does "following" on a
    // row that is not the messages row.
    if (level == u"everyone")
        return messagesRow ? t.reachEveryoneRequests() : t.reachEveryone();
    if (level == u"following" && messagesRow)
        return t.reachFollowing();
    return messagesRow ? t.reachContactsOnly() : t.reachContacts();
}

PrivacyPageModel::PrivacyPageModel(SettingsEngine* engine, SettingsDiscover* discover,
                                   SettingsAccount* account, const ShellL10n* texts,
                                   const ChatL10n* chat, const DiscoverL10n* discoverTexts,
                                   SettingsSay say, Opens opens, QObject* parent)
    : QObject(parent)
    , engine_(engine)
    , texts_(texts)
    , chat_(chat)
    , discoverTexts_(discoverTexts)
    , say_(std::move(say))
    , opens_(std::move(opens)) {
    // Without an engine the two tiles are not made and there is no signal to follow; the getters
    // then answer with empty, off or zero values.
    if (!engine_)
        return;
    findable_ = new FindableTileModel(account, texts, this);
    searchable_ = new SearchableTileModel(discover, texts, this);
    QObject::connect(engine_->notifier(), SIGNAL(changed()), this, SIGNAL(changed()));
}

PrivacyPageModel::~PrivacyPageModel() = default;

const ShellL10n& PrivacyPageModel::texts() const {
    return shellTextsOr(texts_);
}

const ChatL10n& PrivacyPageModel::chat() const {
    // Built on the first call and kept for the life of the process, so the returned reference
    // stays valid when no texts were given.
    static const std::unique_ptr<ChatL10n> english = lookupChatL10n(Locale(QStringLiteral("en")));
    return chat_ ? *chat_ : *english;
}

const DiscoverL10n& PrivacyPageModel::discoverTexts() const {
    static const std::unique_ptr<DiscoverL10n> english =
        lookupDiscoverL10n(Locale(QStringLiteral("en")));
    return discoverTexts_ ? *discoverTexts_ : *english;
}

QString PrivacyPageModel::title() const {
    return texts().settingsPrivacy();
}

QString PrivacyPageModel::backLabel() const {
    return texts().settingsBack();
}

QVariantMap PrivacyPageModel::labels() const {
    const ShellL10n& t = texts();
    return {{"loadFailed", t.loadFailed()},          {"reachTitle", t.reachTitle()},
            {"contacts", t.contactsTitle()},         {"publicProfile", t.publicProfileSection()},
            {"rules", discoverTexts().rulesTitle()}, {"ads", discoverTexts().adsSettings()},
            {"readReceipts", t.readReceipts()},      {"readReceiptsHint", t.readReceiptsHint()},
            {"typing", t.typingIndicators()},        {"typingHint", t.typingIndicatorsHint()},
            {"defaultTimer", t.defaultTimer()},      {"defaultTimerHint", t.defaultTimerHint()},
            {"blocked", t.blockedPeople()}};
}

QString PrivacyPageModel::levelOf(const QString& field) const {
    const std::optional<Reach> reach = engine_ ? engine_->reach() : std::nullopt;
    // An empty level means that the reach is not known, so no picker row can match it as selected.
    if (!reach)
        return {};
    // A minor's level reads as contacts in each field, whatever the record holds.
    if (reach->minor)
        return QStringLiteral("contacts");
    // A field other than messages and calls is taken as groups; openReach rejects unknown names
    // before they get here.
    return field == u"messages" ? reach->messages
           : field == u"calls"  ? reach->calls
                                : reach->groups;
}

QVariantList PrivacyPageModel::reachRows() const {
    const ShellL10n& t = texts();
    const std::optional<Reach> reach = engine_ ? engine_->reach() : std::nullopt;
    const std::pair<QString, QString> fields[] = {
        {"messages", t.reachMessages()}, {"calls", t.reachCalls()}, {"groups", t.reachGroups()}};
    QVariantList out;
    // Until the reach is known a row shows an ellipsis and is inactive. For a minor it shows the
    // contacts wording and stays inactive.
    for (const auto& [field, title] : fields)
        out << QVariantMap{{"key", "reach-" + field},
                           {"field", field},
                           {"title", title},
                           {"value", reach ? reachText(t, levelOf(field), field == u"messages")
                                           : QStringLiteral("…")},
                           {"active", reach && !reach->minor}};
    return out;
}

QString PrivacyPageModel::reachNote() const {
    const std::optional<Reach> reach = engine_ ? engine_->reach() : std::nullopt;
    return reach && reach->minor ? texts().reachMinor() : texts().reachHint();
}

QString PrivacyPageModel::contactsSubtitle() const {
    return texts().contactsCount(engine_ ? int(engine_->contacts().size()) : 0);
}

QString PrivacyPageModel::blockedSubtitle() const {
    return texts().blockedCount(engine_ ? int(engine_->blocked().size()) : 0);
}

// Without an engine this reads as off, as does the typing switch.
bool PrivacyPageModel::readReceipts() const {
    return engine_ && engine_->sendReadReceipts();
}

bool PrivacyPageModel::typing() const {
    return engine_ && engine_->sendTyping();
}

QString PrivacyPageModel::timerSubtitle() const {
    const std::optional<seconds> timer = engine_ ? engine_->defaultDisappear() : std::nullopt;
    return timer ? disappearText(chat(), timer) : texts().timerOff();
}

QString PrivacyPageModel::pickerTitle() const {
    if (picker_ == u"timer")
        return texts().defaultTimer();
    // The title comes from the reach row with the same field, so the picker and its row carry the
    // same words.
    for (const QVariant& row : reachRows())
        if (row.toMap().value("field").toString() == pickerField_)
            return row.toMap().value("title").toString();
    return {};
}

QVariantList PrivacyPageModel::pickerRows() const {
    QVariantList out;
    if (picker_ == u"reach") {
        const bool messages = pickerField_ == u"messages";
        const QString current = levelOf(pickerField_);
        QStringList levels{"everyone", "following", "contacts"};
        // Following is a choice for messages alone; calls and groups offer everyone and contacts.
        if (!messages)
            levels.removeAll("following");
        for (const QString& level : levels)
            out << QVariantMap{{"key", "reach-choice-" + level},
                               {"label", reachText(texts(), level, messages)},
                               {"selected", level == current}};
    } else if (picker_ == u"timer") {
        const std::optional<seconds> current = engine_ ? engine_->defaultDisappear() : std::nullopt;
        // Two empty optionals compare equal, so "off" is selected when no timer is set. A timer
        // outside the list, such as 3600 seconds, leaves no row selected.
        for (const auto& timer : kTimers)
            out << QVariantMap{{"key", timerKey(timer)},
                               {"label", timer ? disappearText(chat(), timer) : texts().timerOff()},
                               {"selected", timer == current}};
    }
    return out;
}

void PrivacyPageModel::openReach(const QString& field) {
    const std::optional<Reach> reach = engine_ ? engine_->reach() : std::nullopt;
    // The picker stays shut while the reach is unknown and for a minor, whose level is fixed. The
    // field is checked because levelOf would treat a wrong name as groups.
    if (!reach || reach->minor || (field != u"messages" && field != u"calls" && field != u"groups"))
        return;
    picker_ = QStringLiteral("reach");
    pickerField_ = field;
    emit changed();
}

void PrivacyPageModel::openTimer() {
    if (!engine_)
        return;
    picker_ = QStringLiteral("timer");
    pickerField_.clear();
    emit changed();
}

void PrivacyPageModel::dismiss() {
    if (picker_.isEmpty())
        return;
    // pickerField_ is left as it is; only picker_ decides whether a picker is open.
    picker_.clear();
    emit changed();
}

void PrivacyPageModel::choose(const QString& key) {
    // Copied because picker_ is cleared before the branch below needs it.
    const QString picker = picker_;
    bool known = false;
    // Only a key among the rows of the open picker is accepted. With no picker open there are no
    // rows, so a late or repeated choice does nothing.
    for (const QVariant& row : pickerRows())
        known = known || row.toMap().value("key").toString() == key;
    if (!known)
        return;
    // Closed before the change is sent, so the picker does not wait for the engine. pickerField_
    // must survive this, since chooseReach still reads it.
    picker_.clear();
    emit changed();
    if (picker == u"reach") {
        // Cuts the prefix that pickerRows put there: "reach-choice-following" becomes "following".
        chooseReach(key.mid(QStringLiteral("reach-choice-").size()));
    } else {
        // Maps the key back by building each timer's key again: "timer-choice-604800" matches the
        // 7 day entry.
        for (const auto& timer : kTimers)
            if (timerKey(timer) == key)
                chooseTimer(timer);
    }
}

void PrivacyPageModel::chooseReach(const QString& level) {
    // engine_ is not null here, because openReach opens the picker only with an engine. The reach
    // is read again since it may have changed while the picker was open.
    const std::optional<Reach> reach = engine_->reach();
    if (!reach || level == levelOf(pickerField_))
        return;
    // The argument's position picks the field to change: messages first, calls second, groups
    // third.
    const Reach wanted = pickerField_ == u"messages" ? reach->copyWith(level)
                         : pickerField_ == u"calls"
                             ? reach->copyWith(std::nullopt, level)
                             : reach->copyWith(std::nullopt, std::nullopt, level);
    QPointer<PrivacyPageModel> self(this);
    // Engine and value are parameters, not captures, so they stay in the coroutine's frame after
    // the lambda object is gone. The other writes here do the same.
    auto run = [](SettingsEngine* engine, Reach wanted) -> QCoro::Task<void> {
        auto call = engine->setReach(wanted);
        co_await call;
    };
    // The messenger is taken now: the failure is said even after the page went.
    const SettingsSay say = say_;
    // The text is fetched now for the same reason, as the handler must not touch the page.
    const QString failed = texts().somethingWrong();
    detach(this, run(engine_, wanted), QStringLiteral("reach change"),
           [say, failed](const DetachFailure&) {
               if (say)
                   say(failed);
           });
}

// Unlike a reach level, the timer already in use is sent again when chosen. engine_ is set, since
// openTimer needs it to open the picker.
void PrivacyPageModel::chooseTimer(std::optional<seconds> timer) {
    auto run = [](SettingsEngine* engine, std::optional<seconds> timer) -> QCoro::Task<void> {
        auto call = engine->setDefaultDisappear(timer);
        co_await call;
    };
    detach(this, run(engine_, timer), QStringLiteral("default timer"));
}

// The switch moves only when the engine reports the new value, because readReceipts reads it from
// there.
void PrivacyPageModel::setReadReceipts(bool on) {
    if (!engine_)
        return;
    auto run = [](SettingsEngine* engine, bool on) -> QCoro::Task<void> {
        auto call = engine->setSendReadReceipts(on);
        co_await call;
    };
    detach(this, run(engine_, on), QStringLiteral("read receipts"));
}

void PrivacyPageModel::setTyping(bool on) {
    if (!engine_)
        return;
    auto run = [](SettingsEngine* engine, bool on) -> QCoro::Task<void> {
        auto call = engine->setSendTyping(on);
        co_await call;
    };
    detach(this, run(engine_, on), QStringLiteral("typing"));
}

void PrivacyPageModel::openContacts() {
    // Does nothing without an engine or when no callback was given for this page; the three
    // methods below follow the same rule.
    if (engine_ && opens_.contacts)
        opens_.contacts();
}

void PrivacyPageModel::openBlocked() {
    if (engine_ && opens_.blocked)
        opens_.blocked();
}

void PrivacyPageModel::openCommunityRules() {
    if (engine_ && opens_.communityRules)
        opens_.communityRules();
}

void PrivacyPageModel::openAds() {
    if (engine_ && opens_.ads)
        opens_.ads();
}

// --- contacts and blocked -------------------------------------------------------------------

QString nameSortKey(const QString& shownName) {
    // Skips the invisible direction marks U+200E and U+200F and the isolates U+2066 to U+2069,
    // which would otherwise decide the order. "Anna" wrapped in U+2068 and U+2069 gives "anna",
    // the same key as the plain name.
    QString key;
    key.reserve(shownName.size());
    for (const QChar c : shownName) {
        const char16_t u = c.unicode();
        if ((u >= 0x2066 && u <= 0x2069) || u == 0x200E || u == 0x200F)
            continue;
        key.append(c);
    }
    return key.toLower();
}

PeopleListModel::PeopleListModel(Kind kind, SettingsEngine* engine, const ShellL10n* texts,
                                 SettingsSay say, QObject* parent)
    : QObject(parent)
    , kind_(kind)
    , engine_(engine)
    , texts_(texts)
    , say_(std::move(say)) {
    // Has the view read the rows again after an engine change; this is also how a removed or
    // unblocked person leaves the list.
    if (engine_)
        QObject::connect(engine_->notifier(), SIGNAL(changed()), this, SIGNAL(changed()));
}

PeopleListModel::~PeopleListModel() = default;

QString PeopleListModel::title() const {
    const ShellL10n& t = shellTextsOr(texts_);
    return kind_ == Kind::contacts ? t.contactsTitle() : t.blockedPeople();
}

QString PeopleListModel::backLabel() const {
    return shellTextsOr(texts_).settingsBack();
}

QString PeopleListModel::emptyText() const {
    const ShellL10n& t = shellTextsOr(texts_);
    return kind_ == Kind::contacts ? t.noContacts() : t.noneBlocked();
}

QString PeopleListModel::actionLabel() const {
    const ShellL10n& t = shellTextsOr(texts_);
    return kind_ == Kind::contacts ? t.removeContactButton() : t.unblockButton();
}

QVariantList PeopleListModel::rows() const {
    if (!engine_)
        return {};
    // Holds the sort key beside the name, so that it is worked out once per person and not in each
    // comparison.
    struct Person {
        QString id, name, key;
    };
    QList<Person> people;
    for (const QString& id : kind_ == Kind::contacts ? engine_->contacts() : engine_->blocked()) {
        const QString name = engine_->displayNameOf(id);
        people.append({id, name, nameSortKey(name)});
    }
    // Stable, so people with equal keys keep the engine's order. Keys compare by character code
    // and not by the locale's rules, so "é" comes after "z".
    std::stable_sort(people.begin(), people.end(),
                     [](const Person& a, const Person& b) { return a.key < b.key; });
    const QString prefix =
        kind_ == Kind::contacts ? QStringLiteral("contact-remove-") : QStringLiteral("unblock-");
    QVariantList out;
    // The initial is taken from the key because the name may begin with an invisible mark. A name
    // made only of such marks has an empty key and gets no initial.
    for (const Person& p : people)
        out << QVariantMap{{"id", p.id},
                           {"name", p.name},
                           {"actionKey", prefix + p.id},
                           {"initials", p.key.isEmpty() ? QString() : p.key.left(1).toUpper()},
                           {"fill", avatarFill(p.id)}};
    return out;
}

void PeopleListModel::act(const QString& accountId) {
    if (!engine_)
        return;
    QPointer<PeopleListModel> self(this);
    // The list's kind decides what the row's button does: unblock here, remove the contact below.
    // The row is not taken out in either case; it goes when the engine's list no longer holds the
    // id.
    if (kind_ == Kind::blocked) {
        auto run = [](SettingsEngine* engine, QString id) -> QCoro::Task<void> {
            auto call = engine->unblock(id);
            co_await call;
        };
        // A failed unblock says nothing: the row simply stays.
        detach(this, run(engine_, accountId), QStringLiteral("unblock"),
               [](const DetachFailure&) {});
        return;
    }
    auto run = [](SettingsEngine* engine, QString id) -> QCoro::Task<void> {
        auto call = engine->removeContact(id);
        co_await call;
    };
    detach(this, run(engine_, accountId), QStringLiteral("contact removal"),
           [self](const DetachFailure&) {
               // Unlike a failed reach change, this failure is told only while the list still
               // exists, since the callback and the texts are read from it.
               if (self && self->say_)
                   self->say_(shellTextsOr(self->texts_).somethingWrong());
           });
}
