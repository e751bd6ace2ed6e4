/*
 * Turns the engine's folders and threads into plain rows for the folder screens, and carries out
 * folder creation and pinning. The row builders copy what they need out of a const engine, so a
 * list is a snapshot that has to be built again after a change. The two coroutines hold the engine
 * by reference, so it must outlive them.
 */
#include "chat/folders/folders_plan.h"

#include "chat/chat_screen_engine.h"
#include "l10n/chat/chat_l10n.h"
#include "platform/text.h"

QList<FolderRow> folderRows(const ChatScreenEngine& engine) {
    QList<FolderRow> rows;
    for (const ChatFolderView& f : engine.folders())
        rows.append({QStringLiteral("folder-") + f.id, f.id, f.name, int(f.chats.size())});
    return rows;
}

QList<FolderChatRow> folderChatRows(const ChatScreenEngine& engine, const ChatL10n& l10n,
                                    const QString& folderId) {
    QList<FolderChatRow> rows;
    const auto folder = engine.folder(folderId);
    if (!folder)
        return rows;
    for (const ChatThread& t : engine.threads()) {
        const QString id = t.conversation.id;
        const bool in = folder->chats.contains(id);
        // Without the second test an archived chat would vanish from the list although the folder
        // still holds it.
        if (t.archived && !in)
            continue;
        QString title;
        // A missing title and an empty one both fall back to the localized group word.
        if (t.isGroup())
            title = t.title && !t.title->isEmpty() ? *t.title : l10n.group();
        else
            title = engine.displayNameOf(engine.peerOf(t));
        rows.append({QStringLiteral("folder-chat-") + id, id, title, in});
    }
    return rows;
}

CreateStep createStep(const ChatScreenEngine& engine) {
    // With a limit of 20, 19 folders still lead to the name dialog and 20 to the limit dialog.
    return engine.folders().size() < kFolderLimit ? CreateStep::askName : CreateStep::showLimit;
}

std::optional<QString> folderNameResult(const std::optional<QString>& typed) {
    if (!typed)
        return std::nullopt;
    // Trimming comes before the empty test, so a name made only of spaces counts as no answer.
    const QString name = trimUnicode(*typed);
    if (name.isEmpty())
        return std::nullopt;
    return name;
}

bool nameDialogRenames(const QString& initial) {
    return !initial.isEmpty();
}

QCoro::Task<std::optional<QString>> createNamedFolder(ChatScreenEngine& engine, QString name,
                                                      std::optional<QString> conversationId) {
    QStringList chats;
    if (conversationId)
        chats.append(*conversationId);
    // The limit goes to the engine too, because the folder count may have changed since
    // createStep() looked at it.
    auto creating = engine.createFolder(name, chats, kFolderLimit);
    const std::optional<ChatFolderView> made = co_await std::move(creating);
    if (!made)
        co_return std::nullopt;
    const QString id = made->id;
    co_return id;
}

QCoro::Task<bool> togglePin(ChatScreenEngine& engine, QString conversationId) {
    if (engine.isPinnedChat(conversationId)) {
        auto unpinning = engine.unpinChat(conversationId);
        co_await std::move(unpinning);
        co_return true;
    }
    // Only this branch can report false; unpinning above returns true once the engine is done.
    auto pinning = engine.pinChat(conversationId, kPinLimit);
    const bool pinned = co_await std::move(pinning);
    co_return pinned;
}
