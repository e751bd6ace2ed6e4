/*
 * Declares two list models that QML can show directly: rows come through roles, and texts and
 * states through properties. Constructing a model fetches nothing; its rows arrive when load()
 * finishes, which also ends the loading state. The invokable methods start work and return at
 * once, while the matching methods ending in Now return tasks that a caller can await. The loading
 * and empty states follow from the loading flag and the list, so the two must change together.
 */
#pragma once

#include "api/messaging_records.h"
#include "l10n/catalogue.h"
#include "shell/window_sayer.h"

#include <QAbstractListModel>
#include <QCoro/QCoroFwd>
#include <QList>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QVariantList>
#include <functional>
#include <memory>
#include <optional>

class ChatScreenEngine;
class HttpMessagingApi;

// A group's invite links for its admins: loaded on creation (a failed load shows the empty
// list), made with one of three lifetimes, shared, copied and revoked at once.
class InviteLinksModel : public QAbstractListModel, public WindowSayer {
    Q_OBJECT
    Q_PROPERTY(QString title READ title NOTIFY changed)
    Q_PROPERTY(QString backTooltip READ backTooltip NOTIFY changed)
    Q_PROPERTY(QString hint READ hint NOTIFY changed)
    Q_PROPERTY(bool loading READ loading NOTIFY changed)
    Q_PROPERTY(bool showEmpty READ showEmpty NOTIFY changed)
    Q_PROPERTY(QString emptyText READ emptyText NOTIFY changed)
    Q_PROPERTY(QString newLinkText READ newLinkText NOTIFY changed)
    Q_PROPERTY(QVariantList lifetimes READ lifetimes NOTIFY changed)
    Q_PROPERTY(QString shareTooltip READ shareTooltip NOTIFY changed)
    Q_PROPERTY(QString copyTooltip READ copyTooltip NOTIFY changed)
    Q_PROPERTY(QString revokeText READ revokeText NOTIFY changed)
    Q_PROPERTY(QString snack READ snack NOTIFY snackChanged)

public:
    // Counted from just above Qt::UserRole to keep clear of Qt's built-in roles. Each value needs
    // an entry in roleNames() and a case in data().
    enum Role { TokenRole = Qt::UserRole + 1, UrlRole, DetailRole };

    // Takes a share of the client, so requests stay possible for as long as the model or one of
    // its coroutines lives.
    InviteLinksModel(std::shared_ptr<HttpMessagingApi> client, QString conversationId,
                     BuildContext ctx, QObject* parent = nullptr);

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;
    // Refers to the model's own list, whose contents the next load replaces; copy it to keep it
    // over a wait.
    const QList<InviteLink>& links() const { return links_; }

    QString title() const;
    QString backTooltip() const;
    QString hint() const;
    bool loading() const { return loading_; }
    // False while the first load runs, so the empty text does not appear before the answer is
    // known.
    bool showEmpty() const { return !loading_ && links_.isEmpty(); }
    QString emptyText() const;
    QString newLinkText() const;
    // {key "link-hours-<n>", text, hours} for no end, a day and a week.
    QVariantList lifetimes() const;
    QString shareTooltip() const;
    QString copyTooltip() const;
    QString revokeText() const;
    QString snack() const { return snack_; }
    // "used n times", and " · until <medium date>" when the link expires.
    QString detailOf(const InviteLink& link) const;

    // Replaces all rows. Does not throw when the request fails.
    QCoro::Task<void> load();
    // Takes a lifetime in hours, where 0 means no end, and finishes after the list was reloaded or
    // the failure was told.
    QCoro::Task<void> createNow(int hours);
    QCoro::Task<void> revokeNow(QString token);
    // Ends without opening the share sheet if the token is not among the loaded rows.
    QCoro::Task<void> shareNow(QString token);
    Q_INVOKABLE void create(int hours);
    Q_INVOKABLE void revoke(const QString& token);
    Q_INVOKABLE void share(const QString& token);
    Q_INVOKABLE void copy(const QString& token);

signals:
    // Notifies for every property except the snack; load() sends it after the reset is complete.
    void changed();
    void snackChanged();

private:
    void say(const QString& text);
    QString urlOf(const QString& token) const;
    // Runs a change on the server, then reloads; a failure says why and keeps the list.
    QCoro::Task<void> changeNow(std::function<QCoro::Task<void>()> change);

    std::shared_ptr<HttpMessagingApi> client_;
    QString conversationId_;
    BuildContext ctx_;
    QList<InviteLink> links_;
    // Starts true so that the model counts as loading before load() is first called.
    bool loading_ = true;
    QString snack_;
};

// The people waiting to join a group: let in (the group's devices are reconciled first) or
// declined; a failed answer keeps the list as it was.
class JoinRequestsModel : public QAbstractListModel, public WindowSayer {
    Q_OBJECT
    Q_PROPERTY(QString title READ title NOTIFY changed)
    Q_PROPERTY(QString backTooltip READ backTooltip NOTIFY changed)
    Q_PROPERTY(bool loading READ loading NOTIFY changed)
    Q_PROPERTY(bool showEmpty READ showEmpty NOTIFY changed)
    Q_PROPERTY(QString emptyText READ emptyText NOTIFY changed)
    Q_PROPERTY(QString approveText READ approveText NOTIFY changed)
    Q_PROPERTY(QString declineText READ declineText NOTIFY changed)
    Q_PROPERTY(QString snack READ snack NOTIFY snackChanged)

public:
    // Follows the same numbering as the roles of the invite links; the two models are separate, so
    // equal values do not clash.
    enum Role { AccountRole = Qt::UserRole + 1, NameRole };

    JoinRequestsModel(std::shared_ptr<HttpMessagingApi> client, ChatScreenEngine& engine,
                      QString conversationId, BuildContext ctx, QObject* parent = nullptr);

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;
    const QStringList& accounts() const { return accounts_; }

    QString title() const;
    QString backTooltip() const;
    bool loading() const { return loading_; }
    // Needs a finished load, so an untouched model reports loading and not an empty list.
    bool showEmpty() const { return !loading_ && accounts_.isEmpty(); }
    QString emptyText() const;
    QString approveText() const;
    QString declineText() const;
    QString snack() const { return snack_; }

    QCoro::Task<void> load();
    // Finishes only after the reload, or after a failure was told. An approval takes longer than a
    // refusal, as the group is reconciled in between.
    QCoro::Task<void> answerNow(QString accountId, bool approve);
    Q_INVOKABLE void answer(const QString& accountId, bool approve);

signals:
    void changed();
    void snackChanged();

private:
    void say(const QString& text);

    std::shared_ptr<HttpMessagingApi> client_;
    // The engine is not owned. The pointer turns null when the engine is destroyed, and names then
    // fall back to account ids.
    QPointer<ChatScreenEngine> engine_;
    QString conversationId_;
    BuildContext ctx_;
    QStringList accounts_;
    // True until the first load ends, whether that load succeeded or not.
    bool loading_ = true;
    QString snack_;
};
