/*
 * Opens the chat folder pages and dialogs and carries their edits to the chat engine. FolderFlows
 * creates the models as children of the owner and hands them to present_ with a kind string. The
 * list models hold rows copied from the engine and rebuild them on its changed signal, so an edit
 * goes to the engine first and shows once the engine reports it. Edits run as detached coroutines,
 * and the engine, flows and owner are held through QPointer because they may go while a dialog or
 * an edit is pending. Labels are looked up when read, so a language change only has to emit
 * changed or rebuild.
 */
#include "chat/folders/folder_screens.h"

#include "chat/chat_screen_engine.h"
#include "chat/folders/folders_plan.h"
#include "chat/topics/topics_screens.h"
#include "l10n/chat/chat_l10n.h"
#include "l10n/locale_scope.h"
#include "l10n/plus/plus_l10n.h"
#include "platform/detach.h"

#include <QCoro/QCoroTask>

// --- the flows ---------------------------------------------------------------------------------

FolderFlows::FolderFlows(ChatScreenEngine& engine, BuildContext ctx, QObject* owner,
                         Present present, QObject* parent)
    : QObject(parent)
    , engine_(&engine)
    , ctx_(ctx)
    , owner_(owner)
    , present_(std::move(present)) {}

void FolderFlows::openFolders() {
    // The model constructors take the engine by reference, so it must be there, and without an
    // owner the new model would have no parent to delete it.
    if (!engine_ || !owner_)
        return;
    present_(QStringLiteral("folders"), new ChatFoldersModel(*engine_, ctx_, *this, owner_));
}

void FolderFlows::editFolder(const QString& folderId) {
    if (!engine_ || !owner_)
        return;
    present_(QStringLiteral("folderEdit"),
             new FolderEditModel(*engine_, folderId, ctx_, *this, owner_));
}

void FolderFlows::showLimit(const QString& text) {
    if (owner_)
        present_(QStringLiteral("folderLimit"), new LimitDialogModel(text, ctx_, owner_));
}

// With the owner gone no dialog opens and result is dropped, not called with an empty answer.
void FolderFlows::askFolderName(const QString& initial, NameResult result) {
    if (!owner_)
        return;
    present_(QStringLiteral("folderName"),
             new FolderNameDialogModel(initial, ctx_, std::move(result), owner_));
}

void FolderFlows::createFolderFlow(std::optional<QString> conversationId) {
    if (!engine_)
        return;
    // The limit is checked before the name is asked, so nobody types a name for a folder that
    // can't be made.
    if (createStep(*engine_) == CreateStep::showLimit) {
        showLimit(L10nContext::plusL10n(ctx_).folderLimit(kFolderLimit));
        return;
    }
    QPointer<FolderFlows> self(this);
    // Runs when the dialog is answered, perhaps long after this method returned, so the flows and
    // the engine are checked again. No name means cancelled or empty.
    askFolderName(QString(), [self, conversationId](std::optional<QString> name) {
        if (!self || !self->engine_ || !name)
            return;
        // Captures nothing and takes what it needs by value: parameters are copied into the
        // coroutine's frame, while captures would stay in the lambda object, which is destroyed
        // when the callback returns and the coroutine may still be suspended.
        const auto create = [](QPointer<ChatScreenEngine> engine, QString name,
                               std::optional<QString> chat) -> QCoro::Task<void> {
            if (!engine)
                co_return;
            auto creating = createNamedFolder(*engine, name, chat);
            co_await std::move(creating);
        };
        detach(self, create(self->engine_, *name, conversationId), QStringLiteral("new folder"));
    });
}

void FolderFlows::showAddToFolder(const QString& conversationId) {
    if (!engine_ || !owner_)
        return;
    // A sheet without folders would have nothing to tick, so the name dialog comes instead and the
    // chat goes along into the new folder.
    if (engine_->folders().isEmpty()) {
        createFolderFlow(conversationId);
        return;
    }
    present_(QStringLiteral("addToFolder"),
             new AddToFolderModel(*engine_, conversationId, ctx_, *this, owner_));
}

// Two kinds of refusal are kept apart: a false result from togglePin opens the limit dialog, while
// failed is given to detach as its error handler.
void FolderFlows::togglePinChat(const QString& conversationId, std::function<void()> failed) {
    if (!engine_)
        return;
    QPointer<FolderFlows> self(this);
    // Parameters instead of captures, as in createFolderFlow. After the await only self is used,
    // and only if it is still alive.
    const auto run = [](QPointer<ChatScreenEngine> engine, QPointer<FolderFlows> self,
                        QString id) -> QCoro::Task<void> {
        if (!engine)
            co_return;
        auto toggling = togglePin(*engine, id);
        const bool done = co_await std::move(toggling);
        if (!done && self)
            self->showLimit(L10nContext::plusL10n(self->ctx_).pinLimitPlus(kPinLimit));
    };
    DetachErrorHandler onError;
    // Without a callback the handler stays empty; wrapping an empty std::function would throw when
    // it was called.
    if (failed)
        onError = [failed](const DetachFailure&) { failed(); };
    detach(this, run(engine_, self, conversationId), QStringLiteral("pin chat"),
           std::move(onError));
}

// Changes no row itself: the ticks follow when the engine's changed signal rebuilds the models.
void FolderFlows::setChatInFolder(const QString& folderId, const QString& conversationId,
                                  bool add) {
    if (engine_)
        detach(this, engine_->setInFolder(folderId, conversationId, add),
               QStringLiteral("chat in folder"));
}

// --- the dialogs -----------------------------------------------------------------------------

FolderNameDialogModel::FolderNameDialogModel(QString initial, BuildContext ctx,
                                             FolderFlows::NameResult result, QObject* parent)
    : QObject(parent)
    , initial_(std::move(initial))
    , ctx_(ctx)
    , result_(std::move(result)) {
    rewordOnLanguageChange(ctx_, this, &FolderNameDialogModel::changed);
}

QString FolderNameDialogModel::title() const {
    const PlusL10n& plus = L10nContext::plusL10n(ctx_);
    // One dialog serves both flows, and the starting name picks the title: createFolderFlow passes
    // an empty one, FolderEditModel::rename the folder's current title.
    return nameDialogRenames(initial_) ? plus.rename() : plus.newFolder();
}
QString FolderNameDialogModel::label() const {
    return L10nContext::plusL10n(ctx_).folderName();
}
int FolderNameDialogModel::maxLength() const {
    return int(kFolderNameField);
}
QString FolderNameDialogModel::cancelText() const {
    return L10nContext::plusL10n(ctx_).cancel();
}
QString FolderNameDialogModel::saveText() const {
    return L10nContext::plusL10n(ctx_).save();
}

void FolderNameDialogModel::save(const QString& typed) {
    answer(typed);
}
void FolderNameDialogModel::cancel() {
    answer(std::nullopt);
}

void FolderNameDialogModel::answer(std::optional<QString> typed) {
    // Taking the callback out first makes the dialog answer at most once: a cancel after a save
    // finds result_ empty and calls nothing. The local copy also keeps the callback usable if a
    // slot on finished deletes this dialog, so no member may be touched after the emit.
    FolderFlows::NameResult result = std::exchange(result_, {});
    emit finished();
    if (result)
        result(folderNameResult(typed));
}

LimitDialogModel::LimitDialogModel(QString text, BuildContext ctx, QObject* parent)
    : QObject(parent)
    , text_(std::move(text))
    , ctx_(ctx) {
    // The limit's own text was worded by the flow that reached it and stays as it was.
    rewordOnLanguageChange(ctx_, this, &LimitDialogModel::changed);
}

QString LimitDialogModel::title() const {
    return L10nContext::plusL10n(ctx_).limitTitle();
}
QString LimitDialogModel::okText() const {
    return L10nContext::plusL10n(ctx_).ok();
}

// --- the folder list ---------------------------------------------------------------------------

ChatFoldersModel::ChatFoldersModel(ChatScreenEngine& engine, BuildContext ctx, FolderFlows& flows,
                                   QObject* parent)
    : QAbstractListModel(parent)
    , engine_(&engine)
    , ctx_(ctx)
    , flows_(&flows) {
    connect(&engine, &ChatScreenEngine::changed, this, &ChatFoldersModel::rebuild);
    // Bound to rebuild, which ends in changed, so the labels are read again too.
    rewordOnLanguageChange(ctx_, this, &ChatFoldersModel::rebuild);
    rebuild();
}

void ChatFoldersModel::rebuild() {
    // With the engine gone the last rows stay as they are.
    if (!engine_)
        return;
    beginResetModel();
    rows_.clear();
    for (const FolderRow& f : folderRows(*engine_))
        rows_.append({f.key, f.id, f.name, f.chats});
    endResetModel();
    // The reset refreshes only the rows; showEmpty and the labels are properties and need this
    // signal.
    emit changed();
}

int ChatFoldersModel::rowCount(const QModelIndex& parent) const {
    // A flat list: a valid parent is a row, and rows have no children.
    return parent.isValid() ? 0 : int(rows_.size());
}

QVariant ChatFoldersModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() >= rows_.size())
        return {};
    const Row& r = rows_.at(index.row());
    switch (role) {
    case KeyRole:
        return r.key;
    case FolderIdRole:
        return r.id;
    case NameRole:
        return r.name;
    case CountRole:
        return r.count;
    default:
        return {};
    }
}

QHash<int, QByteArray> ChatFoldersModel::roleNames() const {
    // Delegates bind to these names, so changing one here breaks them without a compile error.
    return {{KeyRole, "key"}, {FolderIdRole, "folderId"}, {NameRole, "name"}, {CountRole, "count"}};
}

QString ChatFoldersModel::title() const {
    return L10nContext::plusL10n(ctx_).folders();
}
QString ChatFoldersModel::hint() const {
    return L10nContext::plusL10n(ctx_).foldersHint();
}
QString ChatFoldersModel::backTooltip() const {
    return backText(ctx_);
}
QString ChatFoldersModel::emptyText() const {
    return L10nContext::plusL10n(ctx_).noFolders();
}
QString ChatFoldersModel::newFolderText() const {
    return L10nContext::plusL10n(ctx_).newFolder();
}

void ChatFoldersModel::open(const QString& folderId) {
    if (flows_)
        flows_->editFolder(folderId);
}

void ChatFoldersModel::move(int from, int to) {
    // Dropping a row where it was sends nothing. The rows aren't reordered here; the new order
    // comes from the engine through rebuild.
    if (engine_ && from != to)
        detach(this, engine_->moveFolder(from, to), QStringLiteral("move folder"));
}

void ChatFoldersModel::newFolder() {
    // No chat is passed, so the new folder starts without one, unlike AddToFolderModel::newFolder.
    if (flows_)
        flows_->createFolderFlow();
}

// --- the folder editor -------------------------------------------------------------------------

FolderEditModel::FolderEditModel(ChatScreenEngine& engine, QString folderId, BuildContext ctx,
                                 FolderFlows& flows, QObject* parent)
    : QAbstractListModel(parent)
    , engine_(&engine)
    , folderId_(std::move(folderId))
    , ctx_(ctx)
    , flows_(&flows) {
    connect(&engine, &ChatScreenEngine::changed, this, &FolderEditModel::rebuild);
    rewordOnLanguageChange(ctx_, this, &FolderEditModel::rebuild);
    rebuild();
}

void FolderEditModel::rebuild() {
    if (!engine_)
        return;
    // The folder may have been deleted while the page is open. Then exists_ turns false and the
    // title empties, and rename, setChat and confirmDelete do nothing.
    const auto folder = engine_->folder(folderId_);
    exists_ = folder.has_value();
    title_ = folder ? folder->name : QString();
    beginResetModel();
    rows_.clear();
    // The rows are built with the chat catalogue, so their titles can depend on the language; that
    // is why a language change must rebuild them and not just emit changed.
    for (const FolderChatRow& r : folderChatRows(*engine_, L10nContext::chatL10n(ctx_), folderId_))
        rows_.append({r.key, r.conversationId, r.title, r.checked});
    endResetModel();
    emit changed();
}

int FolderEditModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : int(rows_.size());
}

QVariant FolderEditModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() >= rows_.size())
        return {};
    const Row& r = rows_.at(index.row());
    switch (role) {
    case KeyRole:
        return r.key;
    case ConversationIdRole:
        return r.conversationId;
    case TitleRole:
        return r.title;
    case CheckedRole:
        return r.checked;
    default:
        return {};
    }
}

QHash<int, QByteArray> FolderEditModel::roleNames() const {
    // CheckedRole reaches delegates as ticked, not checked.
    return {{KeyRole, "key"},
            {ConversationIdRole, "conversationId"},
            {TitleRole, "title"},
            {CheckedRole, "ticked"}};
}

QString FolderEditModel::backTooltip() const {
    return backText(ctx_);
}
QString FolderEditModel::renameTooltip() const {
    return L10nContext::plusL10n(ctx_).rename();
}
QString FolderEditModel::deleteTooltip() const {
    return L10nContext::plusL10n(ctx_).deleteFolder();
}
QString FolderEditModel::heading() const {
    return L10nContext::plusL10n(ctx_).folderChats();
}
QString FolderEditModel::deleteBody() const {
    return L10nContext::plusL10n(ctx_).deleteFolderBody();
}
QString FolderEditModel::cancelText() const {
    return L10nContext::plusL10n(ctx_).cancel();
}
QString FolderEditModel::deleteText() const {
    // The underscore is there because delete is a C++ keyword.
    return L10nContext::plusL10n(ctx_).delete_();
}

void FolderEditModel::rename() {
    if (!flows_ || !exists_)
        return;
    QPointer<FolderEditModel> self(this);
    // The page may close while the dialog is open, so the callback holds it through a QPointer and
    // drops the name if the page is gone.
    flows_->askFolderName(title_, [self](std::optional<QString> name) {
        if (!self || !self->engine_ || !name)
            return;
        detach(self, self->engine_->renameFolder(self->folderId_, *name),
               QStringLiteral("rename folder"));
    });
}

void FolderEditModel::setChat(const QString& conversationId, bool add) {
    // Goes through the flows, so the edit is detached with that object as its context and not this
    // page.
    if (flows_ && exists_)
        flows_->setChatInFolder(folderId_, conversationId, add);
}

void FolderEditModel::confirmDelete() {
    if (!engine_ || !exists_)
        return;
    QPointer<FolderEditModel> self(this);
    // The lambda object dies when confirmDelete returns, while its coroutine may still wait for
    // the engine; everything it needs is therefore a parameter copied into its frame.
    const auto run = [](QPointer<ChatScreenEngine> engine, QPointer<FolderEditModel> self,
                        QString id) -> QCoro::Task<void> {
        if (!engine)
            co_return;
        auto deleting = engine->deleteFolder(id);
        co_await std::move(deleting);
        // Reached only once the delete has finished. If it throws, this is skipped and the page
        // isn't asked to close.
        if (self)
            emit self->closeRequested();
    };
    detach(this, run(engine_, self, folderId_), QStringLiteral("delete folder"));
}

// --- the add-to-folder sheet -------------------------------------------------------------------

AddToFolderModel::AddToFolderModel(ChatScreenEngine& engine, QString conversationId,
                                   BuildContext ctx, FolderFlows& flows, QObject* parent)
    : QAbstractListModel(parent)
    , engine_(&engine)
    , conversationId_(std::move(conversationId))
    , ctx_(ctx)
    , flows_(&flows) {
    connect(&engine, &ChatScreenEngine::changed, this, &AddToFolderModel::rebuild);
    rewordOnLanguageChange(ctx_, this, &AddToFolderModel::rebuild);
    rebuild();
}

void AddToFolderModel::rebuild() {
    if (!engine_)
        return;
    beginResetModel();
    rows_.clear();
    // The tick is worked out afresh from each folder's chat list. A folder with id "a" gets the
    // key "add-to-folder-a", ticked if its chats contain conversationId_.
    for (const ChatFolderView& f : engine_->folders())
        rows_.append({QStringLiteral("add-to-folder-") + f.id, f.id, f.name,
                      f.chats.contains(conversationId_)});
    endResetModel();
    emit changed();
}

int AddToFolderModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : int(rows_.size());
}

QVariant AddToFolderModel::data(const QModelIndex& index, int role) const {
    // Guards against an index kept from before a reset that left fewer rows.
    if (!index.isValid() || index.row() >= rows_.size())
        return {};
    const Row& r = rows_.at(index.row());
    switch (role) {
    case KeyRole:
        return r.key;
    case FolderIdRole:
        return r.folderId;
    case NameRole:
        return r.name;
    case CheckedRole:
        return r.checked;
    default:
        return {};
    }
}

QHash<int, QByteArray> AddToFolderModel::roleNames() const {
    return {
        {KeyRole, "key"}, {FolderIdRole, "folderId"}, {NameRole, "name"}, {CheckedRole, "ticked"}};
}

QString AddToFolderModel::heading() const {
    return L10nContext::plusL10n(ctx_).addToFolder();
}
QString AddToFolderModel::newFolderText() const {
    return L10nContext::plusL10n(ctx_).newFolder();
}

void AddToFolderModel::setIn(const QString& folderId, bool add) {
    // The tick isn't flipped here, so the row keeps showing the engine's state until the next
    // rebuild.
    if (flows_)
        flows_->setChatInFolder(folderId, conversationId_, add);
}

void AddToFolderModel::newFolder() {
    // Passes the sheet's chat along, so the folder is created holding it; the engine's changed
    // signal then adds its row to this sheet.
    if (flows_)
        flows_->createFolderFlow(conversationId_);
}
