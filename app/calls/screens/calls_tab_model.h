#pragma once

#include "calls/calls_scope.h"
#include "calls/screens/group_call_view.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QVariantList>
#include <functional>
#include <optional>

class CallLog;
class CallManager;
class ChatEngine;
class Clock;
struct CallRecord;

// What the calls tab needs to know of a conversation before it offers a one-to-one call.
struct CallableThread {
    bool known = false;
    bool group = false;
    bool ready = false;
    bool request = false;
    bool peerBlocked = false;
};
// Known, no group, ready, no message request, and the peer not blocked.
bool canCall(const CallableThread& thread);

// The chat as the calls tab reads it; filled from the chat engine in the app.
struct CallsTabChat {
    std::function<CallableThread(const QString& conversationId)> thread;
    // The other person of a one-to-one conversation.
    std::function<QString(const QString& conversationId)> peerOf;
    std::function<QString(const QString& accountId)> displayName;
    std::function<QString(const QString& accountId)> photo;
    std::function<std::optional<QString>(const QString& conversationId)> groupTitle;
    // Every conversation id the chat has.
    std::function<QStringList()> threads;
    // Shows the conversation above the tab.
    std::function<void(const QString& conversationId)> openChat;
};
CallsTabChat callsTabChatOf(ChatEngine* engine);

// The calls tab: the history folded into rows, the favourites strip, the missed filter, the
// new call sheet, the row and favourite sheets and the clear dialog. Rebuilt from the log on
// every change; the present time is taken once per rebuild.
class CallsTabModel : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool missedOnly READ missedOnly WRITE setMissedOnly NOTIFY changed)
    Q_PROPERTY(bool hasRecords READ hasRecords NOTIFY changed)
    Q_PROPERTY(QVariantList rows READ rows NOTIFY changed)
    Q_PROPERTY(QVariantList favorites READ favorites NOTIFY changed)
    Q_PROPERTY(bool showFavorites READ showFavorites NOTIFY changed)
    Q_PROPERTY(QString emptyText READ emptyText NOTIFY changed)
    Q_PROPERTY(QVariantMap texts READ textMap NOTIFY changed)
    // "", "row", "favorite", "newCall" or "clear"; rows are {key, icon, text, danger}, the new
    // call sheet's are {id, name, initials, fill, photo, voiceTip, videoTip}.
    Q_PROPERTY(QString sheet READ sheet NOTIFY changed)
    Q_PROPERTY(QVariantList sheetItems READ sheetItems NOTIFY changed)

public:
    CallsTabModel(CallLog* log, CallsTabChat chat, CallManager* manager, ChatEngine* engine,
                  CallsContext context, const Clock& clock, QObject* parent = nullptr);
    ~CallsTabModel() override;

    bool missedOnly() const { return missedOnly_; }
    void setMissedOnly(bool on);
    bool hasRecords() const;
    QVariantList rows() const { return rows_; }
    QVariantList favorites() const { return favorites_; }
    bool showFavorites() const { return !favorites_.isEmpty(); }
    QString emptyText() const;
    QVariantMap textMap() const;
    QString sheet() const { return sheet_; }
    QVariantList sheetItems() const;
    QStringList stripIds() const { return strip_; }
    bool canCall(const QString& conversationId) const;

    // Reads the log and the chat again.
    Q_INVOKABLE void rebuild();
    Q_INVOKABLE void openRow(const QString& key);
    Q_INVOKABLE void rowMenu(const QString& key);
    Q_INVOKABLE void callBack(const QString& key);
    Q_INVOKABLE void tapFavorite(const QString& conversationId);
    Q_INVOKABLE void favoriteMenu(const QString& conversationId);
    Q_INVOKABLE void newCall();
    Q_INVOKABLE void confirmClear();
    // A sheet or the dialog closed with this choice; empty for none.
    Q_INVOKABLE void choose(const QString& key);
    // The new call sheet's choice.
    Q_INVOKABLE void callFromSheet(const QString& conversationId, bool video);

signals:
    void changed();

private:
    QString nameOf(const CallRecord& first) const;
    void call(const QString& conversationId, bool video);
    bool favoriteShown(const QString& conversationId) const;

    QPointer<CallLog> log_;
    CallsTabChat chat_;
    QPointer<CallManager> manager_;
    QPointer<ChatEngine> engine_;
    CallsContext context_;
    const Clock& clock_;
    bool missedOnly_ = false;
    QVariantList rows_;
    QVariantList favorites_;
    QStringList strip_;
    // Row key to its records' call ids and its conversation.
    QHash<QString, QStringList> rowCalls_;
    QHash<QString, QString> rowConversation_;
    QString sheet_;
    QString sheetFor_;
    mutable InitialsCache initials_;
};
