#pragma once

#include "chat/thread_rows.h"
#include "l10n/catalogue.h"
#include "platform/time.h"

#include <QList>
#include <QString>
#include <QVariantList>
#include <optional>

class ChatScreenEngine;
class Clock;
class MuteEndTimer;
class Timers;

enum class ChatFilter { all, unread, favorites, groups };

// One chip of the filter row.
struct ChatChip {
    QString key; // "filter-chip-all", …, "folder-chip-" + id
    QString label;
    int count = 0; // the pill shows from 1
    QString accessibleName;
    bool selected = false;
};

// The chats tab: the rows in screen order, the chips, the tiles and the empty text, rebuilt on
// every change of the engine with one reading of the clock per build.
class ChatListModel : public ThreadRowsModel {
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

public:
    ChatListModel(ChatScreenEngine& engine, BuildContext ctx, Clock& clock,
                  ChatListNavigator* navigator = nullptr, QObject* parent = nullptr);
    ~ChatListModel() override;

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
    bool showEmpty() const { return rows().isEmpty(); }
    QString emptyText() const;
    QString newChatTooltip() const;
    QString pinnedLabel() const;

    Q_INVOKABLE void tapChip(const QString& key);
    Q_INVOKABLE void longPressChip(const QString& key);
    Q_INVOKABLE void tapEditFolders();
    Q_INVOKABLE void openSearch();
    Q_INVOKABLE void openArchived();
    Q_INVOKABLE void openRequests();
    Q_INVOKABLE void openNewChat();

    // "99+" from 100 on.
    static QString badgeText(int count) { return unreadBadgeText(count); }
    // Re-reads the list when the earliest mute among its rows runs out, so a muted mark goes by
    // itself.
    void watchMuteEnds(Clock& clock, Timers& timers);

signals:
    void changed();

private:
    void rebuild();

    Clock& clock_;
    ChatFilter filter_ = ChatFilter::all;
    std::optional<QString> folder_;
    MuteEndTimer* muteEnds_ = nullptr;
    QList<ChatChip> chips_;
    int visible_ = 0;
    int archived_ = 0;
    int requests_ = 0;
};
