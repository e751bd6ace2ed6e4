/*
 * Collects the members of a new group, asks for its name and creates it. The picks live in order_,
 * in the order they were made, with the username of each in handles_; people added by username who
 * are not yet known are kept in extra_, so the list can show them. toggle() and addPerson() change
 * the picks, next() asks for the name, and create() sends both to the engine and shows the new
 * conversation. A refused or failed creation leaves the picks in place.
 */
#include "contacts/new_group_model.h"

#include "api/api_error.h"
#include "chat/avatar.h"
#include "chat/chat_screen_engine.h"
#include "contacts/open_chat.h"
#include "contacts/open_chat_with.h"
#include "l10n/chat/chat_l10n.h"
#include "l10n/locale_scope.h"
#include "l10n/toolkit/toolkit_l10n.h"
#include "platform/detach.h"

#include <QDebug>

NewGroupModel::NewGroupModel(ChatScreenEngine& engine, BuildContext ctx, ChatOpener& opener,
                             QObject* parent)
    : QObject(parent)
    , engine_(&engine)
    , ctx_(ctx)
    , opener_(opener) {
    connect(&engine, &ChatScreenEngine::changed, this, &NewGroupModel::changed);
    rewordOnLanguageChange(ctx_, this, &NewGroupModel::changed);
}

NewGroupModel::~NewGroupModel() = default;

QString NewGroupModel::title() const {
    return L10nContext::chatL10n(ctx_).newGroup();
}

// Counts the picks themselves, so people hidden by the current query are included.
QString NewGroupModel::subtitle() const {
    return L10nContext::chatL10n(ctx_).selectedCount(int(order_.size()));
}

QString NewGroupModel::backTooltip() const {
    return toolkitTexts(ctx_).back();
}

// Follows order_ and ignores the query, so a picked person can be removed here even when the
// search hides their row.
QVariantList NewGroupModel::selectedList() const {
    QVariantList out;
    if (!engine_)
        return out;
    const ChatL10n& chat = L10nContext::chatL10n(ctx_);
    for (const QString& a : order_) {
        const auto p = engine_->profileOf(a);
        const QString name = engine_->displayNameOf(a);
        out.append(QVariantMap{
            {QStringLiteral("accountId"), a},
            {QStringLiteral("name"), name},
            {QStringLiteral("initials"), avatarLetters(a, p ? &*p : nullptr)},
            {QStringLiteral("fill"), avatarFill(a)},
            {QStringLiteral("photo"), avatarPhoto(p ? &*p : nullptr)},
            {QStringLiteral("removeLabel"), chat.removeName(name)},
        });
    }
    return out;
}

QString NewGroupModel::searchHint() const {
    return L10nContext::chatL10n(ctx_).searchPeople();
}

bool NewGroupModel::addByUsernameVisible() const {
    return engine_ && engine_->hasUsernameLookup();
}

QString NewGroupModel::addByUsernameText() const {
    return L10nContext::chatL10n(ctx_).addByUsername();
}

// Added people come first, then the known ones. The test against extra_ prevents a double row once
// an added person becomes known: with c added and a and c known, the result is c, a.
QStringList NewGroupModel::candidates() const {
    QStringList out = extra_;
    if (!engine_)
        return out;
    for (const QString& a : knownPeople(*engine_))
        if (!extra_.contains(a))
            out.append(a);
    return out;
}

QStringList NewGroupModel::shown() const {
    QStringList out;
    if (!engine_)
        return out;
    const QString q = query_.trimmed();
    for (const QString& a : candidates())
        if (matches(*engine_, a, q))
            out.append(a);
    return out;
}

// Looks at the candidates before filtering, so a query without matches gives no text here.
QString NewGroupModel::emptyText() const {
    return candidates().isEmpty() ? L10nContext::chatL10n(ctx_).noPeopleYet() : QString();
}

QVariantList NewGroupModel::peopleList() const {
    QVariantList out;
    if (!engine_)
        return out;
    for (const QString& a : shown()) {
        const auto p = engine_->profileOf(a);
        const QString name = engine_->displayNameOf(a);
        const QString handle = engine_->handleOf(a);
        out.append(QVariantMap{
            {QStringLiteral("accountId"), a},
            {QStringLiteral("name"), name},
            // A name that is the handle itself is not said twice.
            {QStringLiteral("subtitle"), handle == name ? QString() : handle},
            {QStringLiteral("initials"), avatarLetters(a, p ? &*p : nullptr)},
            {QStringLiteral("fill"), avatarFill(a)},
            {QStringLiteral("photo"), avatarPhoto(p ? &*p : nullptr)},
            {QStringLiteral("checked"), order_.contains(a)},
        });
    }
    return out;
}

QString NewGroupModel::nextText() const {
    return L10nContext::chatL10n(ctx_).next();
}
QString NewGroupModel::nextArrow() const {
    return forwardArrow(ctx_);
}
QString NewGroupModel::nameLabel() const {
    return L10nContext::chatL10n(ctx_).groupName();
}
QString NewGroupModel::nameHint() const {
    return L10nContext::chatL10n(ctx_).groupNameHint();
}
QString NewGroupModel::nameNote() const {
    return L10nContext::chatL10n(ctx_).groupNameEncrypted();
}
QString NewGroupModel::createText() const {
    return L10nContext::chatL10n(ctx_).createGroup();
}
QString NewGroupModel::cancelText() const {
    return L10nContext::chatL10n(ctx_).cancel();
}

void NewGroupModel::setQuery(const QString& text) {
    if (text == query_)
        return;
    query_ = text;
    emit changed();
}

// removeOne() reports whether the person was picked, so it serves as both the test and the
// removal. Picking someone again puts them last: from a, b, toggling a twice gives b, a.
void NewGroupModel::toggle(const QString& accountId) {
    if (!engine_ || accountId.isEmpty())
        return;
    if (order_.removeOne(accountId)) {
        handles_.remove(accountId);
    } else {
        order_.append(accountId);
        // handles_ gets an entry for each pick and loses it with the pick; an empty string stands
        // for no username.
        handles_.insert(accountId, engine_->usernameOf(accountId).value_or(QString()));
    }
    emit changed();
}

// Unlike toggle(), this never removes a pick: adding the same person twice leaves one entry and
// the handle stored first.
void NewGroupModel::addPerson(const QString& accountId, const QString& handle) {
    if (!engine_ || accountId.isEmpty())
        return;
    // The engine learns the name before `changed` goes out, so rows read after the signal can use
    // it. An empty handle has nothing to remember.
    if (!handle.isEmpty())
        engine_->rememberName(accountId, handle);
    // Someone the engine already knows appears in candidates() anyway and needs no place in
    // extra_.
    if (!extra_.contains(accountId) && !knownPeople(*engine_).contains(accountId))
        extra_.append(accountId);
    if (!order_.contains(accountId)) {
        order_.append(accountId);
        handles_.insert(accountId, handle);
    }
    emit changed();
}

void NewGroupModel::next() {
    if (!nextEnabled())
        return;
    // Each pass through the dialog starts with an empty name. `changed` is emitted before the
    // dialog is asked for, so the view has the cleared name by then.
    name_.clear();
    emit changed();
    emit nameDialogAsked();
}

void NewGroupModel::setName(const QString& text) {
    // The field takes no more than the limit; a longer paste is cut.
    const QString cut = text.left(kNameLimit);
    // The comparison uses the cut text, so typing past the limit stores nothing new and emits
    // nothing.
    if (cut == name_)
        return;
    name_ = cut;
    emit changed();
}

// Creates the group from the picks and the name. busy_ is set before the coroutine starts and is
// cleared on success and on failure.
void NewGroupModel::create() {
    if (!engine_ || !createEnabled() || order_.isEmpty())
        return;
    busy_ = true;
    emit changed();
    const auto say = sayThrough(this, [this](const QString& text) {
        snack_ = text;
        emit snackChanged();
    });
    // The members and the name are copied into the coroutine, so edits made during the wait do not
    // change the request.
    const auto job = [](QPointer<NewGroupModel> self, QPointer<ChatScreenEngine> engine,
                        QStringList members, QString name, std::function<void(const QString&)> say,
                        QPointer<const LocaleScope> words) -> QCoro::Task<void> {
        std::optional<QString> made;
        std::optional<QString> refusal;
        bool failed = false;
        if (!engine)
            co_return;
        try {
            auto creating = engine->createGroupChat(members, name);
            const ChatThread t = co_await std::move(creating);
            // Only the conversation's id is kept; it is all that is needed to show the chat once
            // the try block has ended.
            made = t.conversation.id;
        } catch (const ApiError& e) {
            // A refusal by the server keeps its error code, which openErrorText() turns into a
            // specific message. Other exceptions end in the generic text, so this handler has to
            // come before the catch-all.
            refusal = e.error();
        } catch (...) {
            qDebug().noquote()
                << QStringLiteral("group not made (%1)").arg(currentExceptionTypeName());
            failed = true;
        }
        if (refusal || failed) {
            // Rebuilt from the tracked scope, as the model and its context may be gone while the
            // message still has to be worded.
            BuildContext now;
            now.scope = words.data();
            const ChatL10n& chat = L10nContext::chatL10n(now);
            if (self) {
                // The selection stays, so the user can try again.
                self->busy_ = false;
                emit self->changed();
            }
            say(refusal ? openErrorText(chat, *refusal) : chat.errorGeneric());
            co_return;
        }
        // The group exists by now even if the screen has closed; it is just not opened.
        if (!self)
            co_return;
        self->busy_ = false;
        emit self->changed();
        // Comes last, after the busy state is cleared, because showing the conversation may take
        // this screen away.
        self->opener_.showConversation(*made, true);
    };
    // The name is trimmed only for the request; name_ keeps what was typed, so a retry shows it
    // unchanged.
    detach(this,
           job(QPointer<NewGroupModel>(this), engine_, order_, name_.trimmed(), say, ctx_.scope),
           QStringLiteral("new group"));
}
