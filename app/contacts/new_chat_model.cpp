/*
 * Drives two ways of starting a chat: a screen that lists known people filtered by a query, and a
 * sheet that takes one username or account id. The getters read the engine and the texts afresh at
 * each call, so emitting `changed` is enough to refresh a view. Look-ups and the contact sync run
 * as detached coroutines that hold their model by QPointer and test it after a wait before
 * touching it. On the screen a found account goes straight to open(), while the sheet only emits
 * `finished` and leaves the opening to its listener.
 */
#include "contacts/new_chat_model.h"

#include "chat/avatar.h"
#include "chat/chat_screen_engine.h"
#include "contacts/contact_sync.h"
#include "contacts/device_address_book.h"
#include "contacts/open_chat.h"
#include "contacts/open_chat_with.h"
#include "l10n/chat/chat_l10n.h"
#include "l10n/locale_scope.h"
#include "l10n/toolkit/toolkit_l10n.h"
#include "platform/detach.h"

#include <QDebug>

namespace {

// Stands in the sheet's field in account id mode; it shows a shape rather than words, so it does
// not come from the catalogue.
const QString kIdHint = QStringLiteral("xxxxxxxx-xxxx-xxxx-xxxx-xxxxxxxxxxxx");

// Shared by the screen and the sheet. The models keep the enum and not the text, so an error
// already on show changes language with the rest. Without a default case, a compiler that warns
// about switches can point at a newly added enumerator.
QString lookupErrorText(const ChatL10n& chat, LookupError error) {
    switch (error) {
    case LookupError::none:
        return {};
    case LookupError::failed:
        return chat.lookupFailed();
    case LookupError::nobody:
        return chat.noOneWithUsername();
    }
    return {};
}

} // namespace

// The engine is held by QPointer and tested before use, but the opener is a plain reference and
// has to outlive this model.
NewChatModel::NewChatModel(ChatScreenEngine& engine, BuildContext ctx, ChatOpener& opener,
                           NewChatTargets targets, QObject* parent)
    : QObject(parent)
    , engine_(&engine)
    , ctx_(ctx)
    , opener_(opener)
    , targets_(targets)
    , sync_(contactSync()) {
    connect(&engine, &ChatScreenEngine::changed, this, &NewChatModel::changed);
    rewordOnLanguageChange(ctx_, this, &NewChatModel::changed);
    // Without a contact sync notGranted_ stays false, so the find-contacts tile then depends on
    // targets_.findContacts alone.
    if (!sync_)
        return;
    // Without prompting: a granted book syncs quietly, a closed one lights the tile.
    const auto check = [](QPointer<NewChatModel> self,
                          std::shared_ptr<ContactSync> sync) -> QCoro::Task<void> {
        auto asking = sync->book()->granted();
        const bool granted = co_await std::move(asking);
        // The model may have been destroyed during the wait, hence the test. The sync below does
        // not need it, because the shared pointer in the coroutine keeps the ContactSync alive.
        if (self) {
            self->notGranted_ = !granted;
            emit self->changed();
        }
        if (!granted)
            co_return;
        // A failure of this quiet sync is dropped: the user did not ask for it, so no snack
        // appears, and notGranted_ keeps the answer stored above.
        try {
            auto syncing = sync->sync();
            co_await std::move(syncing);
        } catch (...) {
        }
    };
    // The lambda captures nothing and gets everything as arguments. Arguments are stored in the
    // coroutine's frame, whereas captures would live in the local `check` object, which is gone
    // once the constructor returns.
    detach(this, check(QPointer<NewChatModel>(this), sync_), QStringLiteral("contact check"));
}

QString NewChatModel::findContactsTitle() const {
    return L10nContext::chatL10n(ctx_).findContactsTitle();
}
QString NewChatModel::findContactsBody() const {
    return L10nContext::chatL10n(ctx_).findContactsBody();
}
QString NewChatModel::notNowText() const {
    return L10nContext::chatL10n(ctx_).notNow();
}
QString NewChatModel::allowText() const {
    return L10nContext::chatL10n(ctx_).findContactsAllow();
}

// Only raises the question; permission is not requested until allowFindContacts() is called. Does
// nothing while an earlier run is still going.
void NewChatModel::findContacts() {
    if (sync_ && !finding_)
        emit findContactsAsked();
}

// Asks for the permission and syncs in one coroutine, then updates the tile and speaks the
// outcome.
void NewChatModel::allowFindContacts() {
    if (!sync_ || finding_)
        return;
    // Set before the job starts, so that a second call during the permission prompt returns at the
    // guard above.
    finding_ = true;
    emit changed();
    const auto say = sayThrough(this, [this](const QString& text) {
        snack_ = text;
        emit snackChanged();
    });
    const auto job = [](QPointer<NewChatModel> self, std::shared_ptr<ContactSync> sync,
                        std::function<void(const QString&)> say,
                        QPointer<const LocaleScope> words) -> QCoro::Task<void> {
        // Holds three outcomes together with `failed`: an exception, no value when access was
        // denied, or the number found. A count of 0 is still a value, so it reads as found with 0
        // and not as denied.
        std::optional<int> found;
        bool failed = false;
        try {
            auto allowing = sync->allowAndSync();
            found = co_await std::move(allowing);
        } catch (...) {
            qDebug().noquote()
                << QStringLiteral("find contacts failed (%1)").arg(currentExceptionTypeName());
            failed = true;
        }
        // The texts are looked up after the wait through the tracked scope, so they follow a
        // language change made meanwhile and do not need the model, which may be gone.
        BuildContext now;
        now.scope = words.data();
        const ChatL10n& chat = L10nContext::chatL10n(now);
        if (self) {
            // A failure tells nothing about the permission, so the tile keeps its earlier state in
            // that case.
            if (!failed)
                self->notGranted_ = !found;
            self->finding_ = false;
            emit self->changed();
        }
        // `failed` is tested first because `found` is empty after an exception too and would
        // otherwise read as denied. This stands outside the test of `self`, so the message does
        // not depend on the model.
        say(failed  ? chat.lookupFailed()
            : found ? chat.findContactsFound(*found)
                    : chat.findContactsDenied());
    };
    detach(this, job(QPointer<NewChatModel>(this), sync_, say, ctx_.scope),
           QStringLiteral("find contacts"));
}

NewChatModel::~NewChatModel() = default;

QString NewChatModel::error() const {
    return lookupErrorText(L10nContext::chatL10n(ctx_), error_);
}

QString NewChatModel::backTooltip() const {
    return toolkitTexts(ctx_).back();
}

QString NewChatModel::title() const {
    return L10nContext::chatL10n(ctx_).newChat();
}
// Counts all known people, not just those matching the query, so the number stays put while the
// user types.
QString NewChatModel::subtitle() const {
    return engine_ ? L10nContext::chatL10n(ctx_).contactsCount(int(knownPeople(*engine_).size()))
                   : QString();
}
QString NewChatModel::searchHint() const {
    return L10nContext::chatL10n(ctx_).searchPeople();
}
QString NewChatModel::newGroupText() const {
    return L10nContext::chatL10n(ctx_).newGroup();
}
bool NewChatModel::findByUsernameVisible() const {
    return tilesVisible() && engine_ && engine_->hasUsernameLookup();
}
QString NewChatModel::findByUsernameText() const {
    return L10nContext::chatL10n(ctx_).findByUsername();
}
QString NewChatModel::findByUsernameHint() const {
    return L10nContext::chatL10n(ctx_).findByUsernameHint();
}
QString NewChatModel::name() const {
    return usernameOfEntry(query_);
}

// Offers the look-up when the query has the shape of a username and no known person already has
// that name.
bool NewChatModel::lookupVisible() const {
    if (!engine_ || !engine_->hasUsernameLookup() || !isUsernameShape(query_))
        return false;
    const QString n = name();
    for (const QString& a : knownPeople(*engine_)) {
        // The comparison uses the normalised name, so a query of "@Anna" is compared as "anna".
        // Someone without a username has no value here and never equals it.
        if (engine_->usernameOf(a) == n)
            return false;
    }
    return true;
}

QString NewChatModel::lookupText() const {
    return L10nContext::chatL10n(ctx_).lookUpUsername(name());
}
QString NewChatModel::header() const {
    return L10nContext::chatL10n(ctx_).peopleYouChatWith().toUpper();
}

// Tells two kinds of empty list apart: nobody known at all, or people known but none matching the
// query. With rows to show, the text is empty.
QString NewChatModel::emptyText() const {
    if (!engine_)
        return {};
    const ChatL10n& chat = L10nContext::chatL10n(ctx_);
    if (knownPeople(*engine_).isEmpty())
        return chat.noPeopleYet();
    return shown().isEmpty() ? chat.noMatches() : QString();
}

// Keeps the order of knownPeople(). Nothing is cached, so peopleList() and emptyText() each run
// the filter again and agree on the same query.
QStringList NewChatModel::shown() const {
    QStringList out;
    if (!engine_)
        return out;
    const QString q = query_.trimmed();
    for (const QString& a : knownPeople(*engine_)) {
        if (matches(*engine_, a, q))
            out.append(a);
    }
    return out;
}

QVariantList NewChatModel::peopleList() const {
    QVariantList out;
    if (!engine_)
        return out;
    const ChatScreenEngine& e = *engine_;
    for (const QString& a : shown()) {
        const QString display = e.displayNameOf(a);
        QString sub;
        // The second line is the phone number for someone in the phone contacts, otherwise the
        // handle.
        if (e.inPhoneContacts(a)) {
            sub = e.phoneOf(a).value_or(QString());
        } else {
            sub = e.handleOf(a);
            // A handle that already serves as the display name would appear twice, so the
            // profile's about text takes its place, or nothing without one. With name and handle
            // both "anna", the row reads "anna" above the about text.
            if (sub == display) {
                const auto p = e.profileOf(a);
                sub = p ? p->about().value_or(QString()) : QString();
            }
        }
        const auto p = e.profileOf(a);
        out.append(QVariantMap{
            {QStringLiteral("accountId"), a},
            {QStringLiteral("name"), display},
            {QStringLiteral("subtitle"), sub},
            {QStringLiteral("initials"), avatarLetters(a, p ? &*p : nullptr)},
            {QStringLiteral("fill"), avatarFill(a)},
            {QStringLiteral("photo"), avatarPhoto(p ? &*p : nullptr)},
        });
    }
    return out;
}

// The old error belonged to the old text, so it goes with it. A look-up already running keeps the
// name it was started with.
void NewChatModel::setQuery(const QString& text) {
    query_ = text;
    error_ = LookupError::none;
    emit changed();
}

// Looks the typed name up and opens the account found. The visibility test is repeated here, so a
// call from the view cannot start a look-up that the screen does not offer.
void NewChatModel::lookUp() {
    if (!engine_ || lookingUp_ || !lookupVisible())
        return;
    // Taken before the wait, as the query may be edited while the answer is on its way.
    const QString username = name();
    error_ = LookupError::none;
    lookingUp_ = true;
    emit changed();
    const auto job = [](QPointer<NewChatModel> self, QPointer<ChatScreenEngine> engine,
                        QString username) -> QCoro::Task<void> {
        std::optional<QString> account;
        bool failed = false;
        try {
            // A QCoro task begins running when it is called, so this line is reached straight from
            // lookUp(), where the engine was tested.
            auto asking = engine->lookupUsername(username);
            account = co_await std::move(asking);
        } catch (...) {
            qDebug().noquote()
                << QStringLiteral("username lookup failed (%1)").arg(currentExceptionTypeName());
            failed = true;
        }
        if (!self)
            co_return;
        // An exception also leaves `account` empty, so `failed` has to be tested before the case
        // of nobody having the name.
        if (failed)
            self->error_ = LookupError::failed;
        else if (!account)
            self->error_ = LookupError::nobody;
        // Cleared on success and failure alike, and before open(), so the view is no longer busy
        // when the chat starts opening.
        self->lookingUp_ = false;
        emit self->changed();
        if (account)
            self->open(*account, username);
    };
    detach(this, job(QPointer<NewChatModel>(this), engine_, username),
           QStringLiteral("username lookup"));
}

void NewChatModel::openPerson(const QString& accountId) {
    open(accountId, std::nullopt);
}

// Common end of a tap on a person and of a successful look-up; only the look-up passes a username
// along.
void NewChatModel::open(const QString& accountId, std::optional<QString> username) {
    if (!engine_)
        return;
    // Worded now because the failure handler below runs later, perhaps without this model and its
    // context.
    const QString generic = L10nContext::chatL10n(ctx_).errorGeneric();
    const auto say = sayThrough(this, [this](const QString& text) {
        snack_ = text;
        emit snackChanged();
    });
    // Takes no pointer to the model, so the opening goes on when the screen closes. The engine and
    // opener come as references and have to live until it ends.
    const auto job = [](std::function<void(const QString&)> say, ChatScreenEngine& engine,
                        ChatOpener& opener, QString locale, QString account,
                        std::optional<QString> username) -> QCoro::Task<void> {
        auto opening = openChatWith(engine, opener, locale, account, true, username);
        const OpenOutcome out = co_await std::move(opening);
        // Success is silent; only an outcome that carries an error text is spoken.
        if (out.error)
            say(*out.error);
    };
    // The handler only speaks, which is safe after the screen went: no context.
    detach(
        nullptr,
        job(say, *engine_, opener_, L10nContext::chatL10n(ctx_).localeName(), accountId, username),
        QStringLiteral("open chat"), [say, generic](const DetachFailure&) { say(generic); });
}

// --- the sheet --------------------------------------------------------------------------------

NewChatSheetModel::NewChatSheetModel(ChatScreenEngine* lookup, BuildContext ctx,
                                     std::optional<QString> title, std::optional<QString> action,
                                     QObject* parent)
    : QObject(parent)
    , lookup_(lookup)
    , ctx_(ctx)
    , title_(std::move(title))
    , action_(std::move(action))
    , hasLookup_(lookup && lookup->hasUsernameLookup())
    , byUsername_(hasLookup_) {
    rewordOnLanguageChange(ctx_, this, &NewChatSheetModel::changed);
}

QString NewChatSheetModel::error() const {
    return lookupErrorText(L10nContext::chatL10n(ctx_), error_);
}

// A title given by the caller stays as it was passed in, even after a language change; only the
// default is read anew. The action text in startText() works the same way.
QString NewChatSheetModel::title() const {
    return title_.value_or(L10nContext::chatL10n(ctx_).newChat());
}
QString NewChatSheetModel::closeText() const {
    return L10nContext::chatL10n(ctx_).close();
}
QString NewChatSheetModel::fieldLabel() const {
    const ChatL10n& chat = L10nContext::chatL10n(ctx_);
    return byUsername_ ? chat.usernameLabel() : chat.accountIdLabel();
}
QString NewChatSheetModel::fieldHint() const {
    return byUsername_ ? L10nContext::chatL10n(ctx_).usernameHint() : kIdHint;
}
QString NewChatSheetModel::help() const {
    const ChatL10n& chat = L10nContext::chatL10n(ctx_);
    return byUsername_ ? chat.usernameHelp() : chat.accountIdHelp();
}
QString NewChatSheetModel::modeText() const {
    const ChatL10n& chat = L10nContext::chatL10n(ctx_);
    return byUsername_ ? chat.useAccountIdInstead() : chat.useUsernameInstead();
}
QString NewChatSheetModel::startText() const {
    if (busy_)
        return L10nContext::chatL10n(ctx_).lookingUp();
    return action_.value_or(L10nContext::chatL10n(ctx_).startChat());
}
// Also the guard of start(): the text must fit the current mode, and a look-up in progress blocks
// a second one.
bool NewChatSheetModel::startEnabled() const {
    if (busy_)
        return false;
    return byUsername_ ? isUsernameShape(text_) : isAccountIdShape(text_);
}

void NewChatSheetModel::setText(const QString& text) {
    text_ = text;
    error_ = LookupError::none;
    emit changed();
}

// Without a look-up the sheet stays in account id mode. hasLookup_ is fixed at construction, which
// lets modeVisible be a CONSTANT property.
void NewChatSheetModel::switchMode() {
    if (!hasLookup_)
        return;
    byUsername_ = !byUsername_;
    // Text typed for one mode is not valid input for the other, so the field starts empty.
    text_.clear();
    error_ = LookupError::none;
    emit changed();
}

// open_ never returns to true, so a sheet gives at most one result. A look-up still waiting sees
// the flag and ends without emitting.
void NewChatSheetModel::close() {
    open_ = false;
    emit closed();
}

void NewChatSheetModel::start() {
    if (!startEnabled() || !open_)
        return;
    if (!byUsername_) {
        open_ = false;
        // An account id needs no look-up, so the result is given at once, trimmed and lower-cased.
        // The empty handle tells the listener that no username is known.
        emit finished(text_.trimmed().toLower(), QString());
        return;
    }
    const QString name = usernameOfEntry(text_);
    busy_ = true;
    error_ = LookupError::none;
    emit changed();
    const auto job = [](QPointer<NewChatSheetModel> self, QPointer<ChatScreenEngine> lookup,
                        QString name) -> QCoro::Task<void> {
        std::optional<QString> account;
        bool failed = false;
        try {
            auto asking = lookup->lookupUsername(name);
            account = co_await std::move(asking);
        } catch (...) {
            qDebug().noquote()
                << QStringLiteral("username lookup failed (%1)").arg(currentExceptionTypeName());
            failed = true;
        }
        // The sheet can be closed while its object still exists, so testing the pointer alone
        // would let a late answer emit `finished` after `closed`.
        if (!self || !self->open_)
            co_return;
        self->busy_ = false;
        if (failed) {
            self->error_ = LookupError::failed;
        } else if (!account) {
            self->error_ = LookupError::nobody;
        } else {
            // The sheet counts as done before the listener hears of it, so a start() called from a
            // slot does nothing. `finished` comes last because its listener may delete the sheet,
            // and the return skips the shared `changed` below.
            self->open_ = false;
            emit self->changed();
            emit self->finished(*account, name);
            co_return;
        }
        emit self->changed();
    };
    detach(this, job(QPointer<NewChatSheetModel>(this), lookup_, name),
           QStringLiteral("username lookup"));
}
