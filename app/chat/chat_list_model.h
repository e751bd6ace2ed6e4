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
#include <optional>

class ChatScreenEngine;
class Clock;
class MuteEndTimer;
class Timers;

enum class ChatFilter { all, unread, favorites, groups };

// One row of the chat list, already worded.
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

// One chip of the filter row.
struct ChatChip {
    QString key; // "filter-chip-all", …, "folder-chip-" + id
    QString label;
    int count = 0; // the pill shows from 1
    QString accessibleName;
    bool selected = false;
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

// The chats tab: the rows in screen order, the chips, the tiles and the empty text, rebuilt on
// every change of the engine with one reading of the clock per build.
class ChatListModel : public QAbstractListModel {
    Q_OBJECT
    Q_PROPERTY(QString encryptedText READ encryptedText NOTIFY changed)
    Q_PROPERTY(QString searchHint READ searchHint NOTIFY changed)
    Q_PROPERTY(bool showRequestsTile READ showRequestsTile NOTIFY changed)
    Q_PROPERTY(QString requestsText READ requestsText NOTIFY changed)
    Q_PROPERTY(QString requestsChevron READ requestsChevron NOTIFY changed)
    Q_PROPERTY(bool showChips READ showChips NOTIFY changed)
    Q_PROPERTY(QVariantList chips READ chipList NOTIFY changed)
    Q_PROPERTY(QString editFoldersTooltip READ editFoldersTooltip NOTIFY changed)
    Q_PROPERTY(bool showArchivedTile READ showArchivedTile NOTIFY changed)
    Q_PROPERTY(QString archivedText READ archivedText NOTIFY changed)
    Q_PROPERTY(int archivedCount READ archivedCount NOTIFY changed)
    Q_PROPERTY(bool showEmpty READ showEmpty NOTIFY changed)
    Q_PROPERTY(QString emptyText READ emptyText NOTIFY changed)
    Q_PROPERTY(QString newChatTooltip READ newChatTooltip NOTIFY changed)
    Q_PROPERTY(QString pinnedLabel READ pinnedLabel NOTIFY changed)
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

    ChatListModel(ChatScreenEngine& engine, BuildContext ctx, Clock& clock,
                  ChatListNavigator* navigator = nullptr, QObject* parent = nullptr);
    ~ChatListModel() override;

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

    const QList<ChatRow>& rows() const { return rows_; }
    const QList<ChatChip>& chips() const { return chips_; }
    ChatFilter filter() const { return filter_; }
    const std::optional<QString>& folderId() const { return folder_; }

    QString encryptedText() const;
    QString searchHint() const;
    bool showRequestsTile() const { return requests_ > 0; }
    QString requestsText() const;
    // Points the way the requests list opens: to the end side of the app's language.
    QString requestsChevron() const;
    bool showChips() const { return visible_ > 0; }
    QVariantList chipList() const;
    QString editFoldersTooltip() const;
    bool showArchivedTile() const;
    QString archivedText() const;
    int archivedCount() const { return archived_; }
    bool showEmpty() const { return rows_.isEmpty(); }
    QString emptyText() const;
    QString newChatTooltip() const;
    QString pinnedLabel() const;
    QString snack() const { return snack_; }

    // The sheet a long press opens on a row.
    QList<ChatAction> actionsFor(const QString& conversationId) const;
    Q_INVOKABLE QVariantList actionList(const QString& conversationId) const;
    Q_INVOKABLE void runAction(const QString& conversationId, const QString& key);

    Q_INVOKABLE void tapChip(const QString& key);
    Q_INVOKABLE void longPressChip(const QString& key);
    Q_INVOKABLE void tapEditFolders();
    Q_INVOKABLE void open(const QString& conversationId);
    Q_INVOKABLE void openSearch();
    Q_INVOKABLE void openArchived();
    Q_INVOKABLE void openRequests();
    Q_INVOKABLE void openNewChat();

    // "99+" from 100 on.
    static QString badgeText(int count);
    // Re-reads the list when the earliest mute among its rows runs out, so a muted mark goes by
    // itself.
    void watchMuteEnds(Clock& clock, Timers& timers);

signals:
    void changed();
    void snackChanged();

private:
    void rebuild();
    ChatRow rowFor(const ChatThread& t, Time now) const;
    void showSnack(const QString& text);

    QPointer<ChatScreenEngine> engine_;
    BuildContext ctx_;
    Clock& clock_;
    ChatListNavigator* navigator_;
    std::unique_ptr<ChatListNavigator> ownNavigator_;
    ChatFilter filter_ = ChatFilter::all;
    std::optional<QString> folder_;
    QList<ChatRow> rows_;
    MuteEndTimer* muteEnds_ = nullptr;
    QList<ChatChip> chips_;
    int visible_ = 0;
    int archived_ = 0;
    int requests_ = 0;
    QString snack_;
};
