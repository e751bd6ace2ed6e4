#pragma once

#include "chat/chat_types.h"
#include "l10n/catalogue.h"
#include "platform/time.h"

#include <QAbstractListModel>
#include <QColor>
#include <QList>
#include <QPointer>
#include <QString>
#include <QVariantList>
#include <functional>
#include <memory>

class ChatScreenEngine;

// One row of a list of chats, already worded.
struct ChatRow {
    QString id;
    QString title;
    bool group = false;
    QString avatarSeed;
    QString initials;
    QColor fill;
    QString photo; // an image address; empty shows the initials
    QString time;  // empty without a last message
    bool timeStrong = false;
    QString preview;
    bool previewAccent = false; // someone is typing
    bool pinned = false;
    bool favorite = false;
    bool muted = false;
    int unread = 0;
    QString badge;      // "1".."99", "99+"; empty at 0
    QString badgeLabel; // the exact count, for screen readers
};

// One entry of a row's long-press sheet.
struct ChatAction {
    QString key; // "chat-favorite", "chat-pin", "chat-add-to-folder", "chat-archive"
    QString text;
    QString icon;
};

// Where the chat list's taps lead. Screens that do not exist yet answer false and nothing opens.
class ChatListNavigator {
public:
    virtual ~ChatListNavigator();
    virtual bool openThread(const QString& conversationId);
    virtual bool openNewChat();
    virtual bool openSearch();
    virtual bool openArchived();
    virtual bool openRequests();
    virtual bool openFolders();
    virtual bool createFolder();
    virtual bool editFolder(const QString& folderId);
    virtual bool addToFolder(const QString& conversationId);
    // Pins or unpins with the pin limit's dialog, calling `failed` when the change failed;
    // false leaves it to the list.
    virtual bool togglePin(const QString& conversationId, std::function<void()> failed);
};

// Who a thread is with, as a row shows it: the title and the avatar.
struct ThreadFace {
    QString title; // the group's title, the group text for an untitled one, else the peer's name
    bool group = false;
    QString avatarSeed;
    QString initials;
    QColor fill;
    QString photo;
};
ThreadFace threadFace(const ChatScreenEngine& engine, const BuildContext& ctx,
                      const ChatThread& thread);

// The row of a thread as every list of chats shows it, at `now`.
ChatRow threadRow(const ChatScreenEngine& engine, const BuildContext& ctx, const ChatThread& thread,
                  Time now);
// The sheet a long press opens on a thread's row; empty for an unknown thread.
QList<ChatAction> threadActions(const ChatScreenEngine& engine, const BuildContext& ctx,
                                const QString& conversationId);
// "99+" from 100 on.
QString unreadBadgeText(int count);

// A list of thread rows with their tap and their long-press sheet; the lists derived from it
// decide which threads show and when to rebuild.
class ThreadRowsModel : public QAbstractListModel {
    Q_OBJECT
    Q_PROPERTY(QString snack READ snack NOTIFY snackChanged)

public:
    enum Role {
        IdRole = Qt::UserRole + 1,
        TitleRole,
        GroupRole,
        SeedRole,
        InitialsRole,
        FillRole,
        TimeRole,
        TimeStrongRole,
        PreviewRole,
        PreviewAccentRole,
        PinnedRole,
        FavoriteRole,
        MutedRole,
        UnreadRole,
        BadgeRole,
        BadgeLabelRole,
        PhotoRole,
    };

    ThreadRowsModel(ChatScreenEngine& engine, BuildContext ctx, ChatListNavigator* navigator,
                    QObject* parent = nullptr);
    ~ThreadRowsModel() override;

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

    const QList<ChatRow>& rows() const { return rows_; }
    QString snack() const { return snack_; }

    QList<ChatAction> actionsFor(const QString& conversationId) const;
    Q_INVOKABLE QVariantList actionList(const QString& conversationId) const;
    Q_INVOKABLE void runAction(const QString& conversationId, const QString& key);
    Q_INVOKABLE void open(const QString& conversationId);

signals:
    void snackChanged();

protected:
    // Replaces every row at once.
    void setRows(QList<ChatRow> rows);
    void showSnack(const QString& text);
    ChatListNavigator& navigator() { return *navigator_; }

    QPointer<ChatScreenEngine> engine_;
    BuildContext ctx_;

private:
    ChatListNavigator* navigator_;
    std::unique_ptr<ChatListNavigator> ownNavigator_;
    QList<ChatRow> rows_;
    QString snack_;
};
