#pragma once

// The customer inbox and its case list, as the screens show them.

#include "business/inbox.h"
#include "l10n/catalogue.h"
#include "shell/window_sayer.h"

#include <QAbstractListModel>
#include <QCoro/QCoroFwd>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

class BusinessController;
class BusinessL10n;
class BusinessWatch;
class ChatScreenEngine;
struct ChatMessage;

enum class InboxTab { open, waiting, closed, mine };

// The chat as the inbox needs it: names, last messages, peers, and sending a saved reply.
class CaseChat {
public:
    virtual ~CaseChat();
    virtual QString displayNameOf(const QString& accountId) const = 0;
    virtual std::optional<ChatMessage> lastMessage(const QString& conversationId) const = 0;
    // The other account of a direct chat; none for a group, an unknown chat or oneself.
    virtual std::optional<QString> peerOf(const QString& conversationId) const = 0;
    virtual QCoro::Task<void> sendText(QString conversationId, QString text) = 0;
};

// Over the screens' engine of the signed-in slot, which outlives it.
class ScreenCaseChat final : public CaseChat {
public:
    explicit ScreenCaseChat(ChatScreenEngine& engine);
    QString displayNameOf(const QString& accountId) const override;
    std::optional<ChatMessage> lastMessage(const QString& conversationId) const override;
    std::optional<QString> peerOf(const QString& conversationId) const override;
    QCoro::Task<void> sendText(QString conversationId, QString text) override;

private:
    QPointer<ChatScreenEngine> engine_;
};

// The case conversations of a tab, in the chat's order.
QStringList casesIn(const BusinessController& controller, InboxTab tab);
QString statusText(const BusinessL10n& texts, CaseStatus status);
QString priorityText(const BusinessL10n& texts, CasePriority priority);
// The row's second line: assignee, priority unless normal, then the labels.
QString caseFacts(const BusinessL10n& texts, const BusinessController& controller,
                  const CaseInfo& info);

// The rows of one tab.
class CaseListModel final : public QAbstractListModel {
    Q_OBJECT
    Q_PROPERTY(int count READ count NOTIFY countChanged)
public:
    enum Role { KeyRole = Qt::UserRole + 1, TitleRole, SubtitleRole, StatusRole, IdRole };
    struct Row {
        QString id;
        QString title;
        QString subtitle;
        QString status;
        friend bool operator==(const Row&, const Row&) = default;
    };

    explicit CaseListModel(QObject* parent = nullptr);
    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;
    int count() const { return int(rows_.size()); }
    const std::vector<Row>& rows() const { return rows_; }

    void setRows(std::vector<Row> rows);

signals:
    void countChanged();

private:
    std::vector<Row> rows_;
};

// The inbox page: its tabs, the set-up banner and the selected tab's cases.
class BusinessInboxModel final : public QObject, public WindowSayer {
    Q_OBJECT
    Q_PROPERTY(QString title READ title NOTIFY changed)
    Q_PROPERTY(QString backTooltip READ backTooltip NOTIFY changed)
    Q_PROPERTY(QStringList tabs READ tabs NOTIFY changed)
    Q_PROPERTY(int tab READ tab WRITE setTab NOTIFY changed)
    Q_PROPERTY(QString banner READ banner NOTIFY changed)
    Q_PROPERTY(QString empty READ empty NOTIFY changed)
    Q_PROPERTY(QString seatsTip READ seatsTip NOTIFY changed)
    Q_PROPERTY(QString settingsTip READ settingsTip NOTIFY changed)
    Q_PROPERTY(QObject* cases READ cases CONSTANT)
public:
    using OpenConversation = std::function<void(const QString& conversationId)>;

    BusinessInboxModel(std::unique_ptr<CaseChat> chat, BuildContext ctx, OpenConversation open,
                       QObject* parent = nullptr);
    ~BusinessInboxModel() override;

    QString title() const;
    QString backTooltip() const;
    QStringList tabs() const;
    int tab() const { return int(tab_); }
    void setTab(int tab);
    // The set-up text while the team group is not known; empty otherwise.
    QString banner() const;
    // The empty tab's text; empty while the tab has cases.
    QString empty() const;
    QString seatsTip() const;
    QString settingsTip() const;
    QObject* cases() { return &cases_; }
    const CaseListModel& caseList() const { return cases_; }

    Q_INVOKABLE void open(const QString& conversationId);
    Q_INVOKABLE void openSeats() { emit seatsAsked(); }
    Q_INVOKABLE void openSettings() { emit settingsAsked(); }
    // The chat changed (a new last message, a name): the rows again.
    void rebuild();

signals:
    void changed();
    void seatsAsked();
    void settingsAsked();

private:
    const BusinessL10n& texts() const;
    // New customer chats and last messages change the rows too.
    void followChat();

    std::unique_ptr<CaseChat> chat_;
    BuildContext ctx_;
    OpenConversation open_;
    BusinessWatch* watch_;
    InboxTab tab_ = InboxTab::open;
    CaseListModel cases_;
    QMetaObject::Connection chatLink_;
};
