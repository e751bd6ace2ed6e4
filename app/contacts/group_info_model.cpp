/*
 * Presents one group chat from the engine as member rows plus separate properties. Each engine
 * change or change of language leads to rebuild(), which makes the rows anew and then emits
 * changed(), while most properties ask the engine or the text catalogue at the moment they are
 * read. User actions come in two steps: an ask method emits a signal for the dialog, and a second
 * method takes its answer and starts the engine's task through guard(). Once the engine or the
 * thread is gone, the list is empty and the actions do nothing.
 */
#include "contacts/group_info_model.h"

#include "chat/avatar.h"
#include "chat/chat_screen_engine.h"
#include "chat/topics/topics_screens.h"
#include "contacts/chat_privacy_model.h"
#include "contacts/info_action.h"
#include "contacts/mute_tile_model.h"
#include "l10n/chat/chat_l10n.h"
#include "l10n/locale_scope.h"
#include "l10n/toolkit/toolkit_l10n.h"

#include <QCoro/QCoroTask>

// An admin gets the remove button on each row but their own. The safety number needs no admin
// role, only another person's row and a ready thread.
bool groupMay(GroupAction action, bool admin, bool ownRow, bool ready) {
    switch (action) {
    case GroupAction::rename:
    case GroupAction::addMember:
        return admin;
    case GroupAction::removeMember:
        return admin && !ownRow;
    case GroupAction::leave:
        return true;
    case GroupAction::openSafety:
        return !ownRow && ready;
    }
    // Reached only by a value outside the enum, which is refused.
    return false;
}

GroupInfoModel::GroupInfoModel(ChatScreenEngine& engine, QString conversationId, BuildContext ctx,
                               Clock& clock, Timers& timers, TopicsNavigator* navigator,
                               QObject* parent)
    : QAbstractListModel(parent)
    , engine_(&engine)
    , id_(std::move(conversationId))
    , ctx_(ctx)
    , mute_(new MuteTileModel(engine, id_, ctx, clock, timers, this))
    , privacy_(new ChatPrivacyModel(engine, id_, ctx, this))
    , tile_(new TopicsTileModel(engine, id_, ctx, navigator, this)) {
    connect(&engine, &ChatScreenEngine::changed, this, &GroupInfoModel::rebuild);
    // The rows store translated words, such as the label for my own row and the admin mark, so a
    // new language needs them built again and not just changed().
    rewordOnLanguageChange(ctx_, this, &GroupInfoModel::rebuild);
    rebuild();
}

GroupInfoModel::~GroupInfoModel() = default;

int GroupInfoModel::rowCount(const QModelIndex& parent) const {
    // The list is flat: a valid parent is a row, and rows have no children.
    return parent.isValid() ? 0 : int(rows_.size());
}

QVariant GroupInfoModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() >= rows_.size())
        return {};
    const MemberRow& r = rows_[index.row()];
    switch (role) {
    case AccountIdRole:
        return r.accountId;
    case TitleRole:
        return r.title;
    case SubtitleRole:
        return r.subtitle;
    case InitialsRole:
        return r.initials;
    case FillRole:
        return r.fill;
    case PhotoRole:
        return r.photo;
    case RemovableRole:
        return r.removable;
    case RemoveTooltipRole:
        return r.removeTooltip;
    case OpensSafetyRole:
        return r.opensSafety;
    default:
        return {};
    }
}

QHash<int, QByteArray> GroupInfoModel::roleNames() const {
    return {{AccountIdRole, "accountId"},
            {TitleRole, "title"},
            {SubtitleRole, "subtitle"},
            {InitialsRole, "initials"},
            {FillRole, "fill"},
            {PhotoRole, "photo"},
            {RemovableRole, "removable"},
            {RemoveTooltipRole, "removeTooltip"},
            {OpensSafetyRole, "opensSafety"}};
}

// Needs a live engine, as it dereferences engine_ unchecked; rebuild() calls it only after finding
// the thread.
MemberRow GroupInfoModel::rowOf(const QString& a, const QSet<QString>& admins, bool admin,
                                bool ready) const {
    const ChatScreenEngine& e = *engine_;
    const ChatL10n& chat = L10nContext::chatL10n(ctx_);
    const bool own = a == e.accountId();
    const auto profile = e.profileOf(a);
    MemberRow r;
    r.accountId = a;
    r.title = own ? chat.youLabel() : e.nameIn(id_, a);
    QStringList parts;
    // The handle appears only for someone else whose profile has a display name, and only if the
    // engine shows handles here.
    if (!own && profile && profile->displayName() && e.showsHandleIn(id_, a))
        parts.append(e.handleOf(a));
    if (admins.contains(a))
        parts.append(chat.admin());
    // Another admin can read as handle, dot, admin mark; my own row has the admin mark at most; a
    // plain member without a shown handle gets an empty subtitle.
    r.subtitle = parts.join(QStringLiteral(" · "));
    r.initials = avatarLetters(a, profile ? &*profile : nullptr);
    r.fill = avatarFill(a);
    r.photo = avatarPhoto(profile ? &*profile : nullptr);
    r.removable = groupMay(GroupAction::removeMember, admin, own, ready);
    // The tooltip is left empty on rows without a remove button, so it takes no part in their
    // comparison.
    if (r.removable)
        r.removeTooltip = chat.removeName(e.displayNameOf(a));
    r.opensSafety = groupMay(GroupAction::openSafety, admin, own, ready);
    return r;
}

// Builds the new rows aside and swaps them in only if they differ. Without an engine or thread the
// new list stays empty, which clears the rows shown before.
void GroupInfoModel::rebuild() {
    QList<MemberRow> rows;
    const auto t = engine_ ? engine_->thread(id_) : std::nullopt;
    if (t) {
        // The thread is read once: each row asks only about its own member.
        QSet<QString> admins;
        // Roles come from the full member record, while the rows below come from visibleMembers().
        // My own admin role is therefore known even if the engine lists no row for me.
        for (const Member& m : t->conversation.members) {
            if (m.role == QLatin1String("admin"))
                admins.insert(m.accountId);
        }
        const bool isAdmin = admins.contains(engine_->accountId());
        const bool ready = t->state == ThreadState::ready;
        const QStringList members = engine_->visibleMembers(id_);
        rows.reserve(members.size());
        for (const QString& a : members)
            rows.append(rowOf(a, admins, isAdmin, ready));
    }
    // A model reset makes views discard their state and build their items again, so it is kept for
    // real differences. The move must sit between the begin and end calls, as Qt requires.
    if (rows != rows_) {
        beginResetModel();
        rows_ = std::move(rows);
        endResetModel();
    }
    // Sent even when the rows are equal, because the name, the count and other properties are not
    // part of them and may have changed alone.
    emit changed();
}

bool GroupInfoModel::exists() const {
    return engine_ && engine_->thread(id_).has_value();
}

bool GroupInfoModel::admin() const {
    if (!engine_)
        return false;
    const auto t = engine_->thread(id_);
    return t && t->isAdmin(engine_->accountId());
}

QString GroupInfoModel::title() const {
    return L10nContext::chatL10n(ctx_).groupInfo();
}

QString GroupInfoModel::backTooltip() const {
    return toolkitTexts(ctx_).back();
}

QString GroupInfoModel::name() const {
    const auto t = engine_ ? engine_->thread(id_) : std::nullopt;
    // A missing title and an empty one both fall back to the general word for a group.
    if (t && t->title && !t->title->isEmpty())
        return *t->title;
    return L10nContext::chatL10n(ctx_).group();
}

QString GroupInfoModel::countText() const {
    const auto t = engine_ ? engine_->thread(id_) : std::nullopt;
    // A thread that is gone counts as 0 members.
    return L10nContext::chatL10n(ctx_).membersCount(t ? int(t->conversation.members.size()) : 0);
}

QObject* GroupInfoModel::mute() const {
    return mute_;
}
QObject* GroupInfoModel::privacy() const {
    return privacy_;
}
QObject* GroupInfoModel::tile() const {
    return tile_;
}

bool GroupInfoModel::renameShown() const {
    // The two false values stand for the row arguments, which renaming does not look at.
    return exists() && groupMay(GroupAction::rename, admin(), false, false);
}
QString GroupInfoModel::renameText() const {
    return L10nContext::chatL10n(ctx_).renameGroup();
}
QString GroupInfoModel::membersHeader() const {
    return L10nContext::chatL10n(ctx_).membersHeader();
}
bool GroupInfoModel::addShown() const {
    return exists() && groupMay(GroupAction::addMember, admin(), false, false);
}
QString GroupInfoModel::addText() const {
    return L10nContext::chatL10n(ctx_).addMember();
}
bool GroupInfoModel::hiddenShown() const {
    return engine_ && engine_->membersHiddenIn(id_);
}
QString GroupInfoModel::hiddenText() const {
    return L10nContext::chatL10n(ctx_).membersHiddenNote();
}
QString GroupInfoModel::leaveText() const {
    return L10nContext::chatL10n(ctx_).leaveGroup();
}
QString GroupInfoModel::renameTitle() const {
    return L10nContext::chatL10n(ctx_).groupName();
}
QString GroupInfoModel::renameInitial() const {
    const auto t = engine_ ? engine_->thread(id_) : std::nullopt;
    // Unlike name(), this has no fallback word, so an untitled group opens the dialog with an
    // empty field and the general word is not saved as its title by accident.
    return t && t->title ? *t->title : QString();
}
QString GroupInfoModel::saveText() const {
    return L10nContext::chatL10n(ctx_).save();
}
QString GroupInfoModel::cancelText() const {
    return L10nContext::chatL10n(ctx_).cancel();
}
QString GroupInfoModel::leaveTitle() const {
    return L10nContext::chatL10n(ctx_).leaveGroupTitle();
}
QString GroupInfoModel::leaveBody() const {
    return L10nContext::chatL10n(ctx_).leaveGroupBody();
}
QString GroupInfoModel::leaveConfirmText() const {
    return L10nContext::chatL10n(ctx_).leave();
}
QString GroupInfoModel::addSheetTitle() const {
    return L10nContext::chatL10n(ctx_).addToGroup();
}
QString GroupInfoModel::addSheetAction() const {
    return L10nContext::chatL10n(ctx_).add();
}

// The four engine tasks of this model, rename, add, remove and leave, all pass through here; only
// leaving hands in a done step.
void GroupInfoModel::guard(QCoro::Task<void> action, QString what, std::function<void()> done) {
    // The screen may be gone when the answer comes; the window's bar still says it.
    runInfoAction(this, std::move(action), std::move(what), sayThrough(nullptr, {}), ctx_.scope,
                  std::move(done));
}

void GroupInfoModel::askRename() {
    // Checked again at the tap, since the role or the thread may have changed after the button was
    // drawn.
    if (renameShown())
        emit renameAsked();
}

void GroupInfoModel::rename(const QString& text) {
    // Cut first, then trimmed, so a space left at the cut goes too: 99 letters, a space and more
    // text become the 99 letters. Text of spaces alone ends up empty and is ignored.
    const QString name = text.left(kNameLimit).trimmed();
    if (!exists() || name.isEmpty())
        return;
    guard(engine_->renameGroup(id_, name), QStringLiteral("rename group"));
}

void GroupInfoModel::askAddMember() {
    if (addShown())
        emit addMemberAsked();
}

void GroupInfoModel::addMember(const QString& accountId, const QString& username) {
    if (!exists() || accountId.isEmpty())
        return;
    // The username is handed to the engine before the add starts, so it does not depend on the add
    // succeeding. An empty one is not passed on.
    if (!username.isEmpty())
        engine_->rememberName(accountId, username);
    guard(engine_->addToGroup(id_, QStringList{accountId}), QStringLiteral("add member"));
}

void GroupInfoModel::remove(const QString& accountId) {
    if (!exists())
        return;
    guard(engine_->removeFromGroup(id_, accountId), QStringLiteral("remove member"));
}

void GroupInfoModel::askLeave() {
    if (exists())
        emit leaveAsked();
}

void GroupInfoModel::confirmLeave() {
    if (!exists())
        return;
    // Runs after an asynchronous task, when this model may already be deleted, hence the QPointer.
    // left() is emitted only if the thread is really gone from the engine; while it is still
    // there, the screen stays.
    const auto after = [self = QPointer<GroupInfoModel>(this)] {
        if (self && !self->exists())
            emit self->left();
    };
    guard(engine_->leaveGroup(id_), QStringLiteral("leave group"), after);
}

void GroupInfoModel::tapMember(const QString& accountId) {
    // Goes by the flag stored at the last rebuild: a tap on my own row, or on any row while the
    // thread is not ready, does nothing.
    for (const MemberRow& r : rows_) {
        if (r.accountId == accountId && r.opensSafety)
            emit safetyRequested(id_, accountId);
    }
}

// The section becomes a child and is deleted with this model at the latest. Null is accepted and
// leaves the screen without one; the QPointer also turns null if the section is deleted earlier.
void GroupInfoModel::setOpenGroup(QObject* section) {
    if (section)
        section->setParent(this);
    openGroup_ = section;
    emit openGroupChanged();
}

void GroupInfoModel::setShared(QObject* section) {
    if (section)
        section->setParent(this);
    // Held the same way as the open-group section, but announced by its own signal, so setting one
    // does not make bindings on the other read again.
    shared_ = section;
    emit sharedChanged();
}
