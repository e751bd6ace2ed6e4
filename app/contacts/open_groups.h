#pragma once

#include "api/messaging_records.h"
#include "l10n/catalogue.h"
#include "shell/window_sayer.h"

#include <QCoro/QCoroFwd>
#include <QObject>
#include <QPointer>
#include <QString>
#include <exception>
#include <functional>
#include <memory>
#include <optional>

class ChatScreenEngine;
class HttpMessagingApi;

// The text for a failed open-group, invite-link or join-request call: the server's code where
// it has a text of its own, the offline text when no answer came, else the generic one.
QString openGroupError(const BuildContext& ctx, const std::exception_ptr& failure);

// Runs the engine's device reconciliation after the server accepted a change. Its failure is
// printed and dropped: the change stands, and the next refresh reconciles anyway.
QCoro::Task<void> reconcileAfter(QPointer<ChatScreenEngine> engine, QString what);

// The join sheet of a group: from an invite link's token (the preview is fetched first) or from
// a preview found by the search. Joining asks to join when the group needs approval.
class JoinGroupSheetModel : public QObject, public WindowSayer {
    Q_OBJECT
    Q_PROPERTY(bool loading READ loading NOTIFY changed)
    Q_PROPERTY(QString title READ title NOTIFY changed)
    Q_PROPERTY(QString membersLine READ membersLine NOTIFY changed)
    Q_PROPERTY(QString about READ about NOTIFY changed)
    Q_PROPERTY(QString note READ note NOTIFY changed)
    Q_PROPERTY(QString joinText READ joinText NOTIFY changed)
    Q_PROPERTY(bool joinEnabled READ joinEnabled NOTIFY changed)
    Q_PROPERTY(QString snack READ snack NOTIFY snackChanged)

public:
    using OnJoined = std::function<void(const QString& conversationId)>;

    // `found` set: the sheet shows it at once and joins publicly; else `token` is fetched.
    JoinGroupSheetModel(std::shared_ptr<HttpMessagingApi> client, ChatScreenEngine* engine,
                        BuildContext ctx, OnJoined onJoined, std::optional<QString> token,
                        std::optional<GroupPreview> found, QObject* parent = nullptr);
    ~JoinGroupSheetModel() override;

    bool loading() const { return !preview_; }
    QString title() const;
    QString membersLine() const;
    QString about() const;
    QString note() const;
    QString joinText() const;
    // Off while a join runs, and for a found preview without an id: there is nothing to join.
    bool joinEnabled() const;
    QString snack() const { return snack_; }
    const std::optional<GroupPreview>& preview() const { return preview_; }

    // Fetches the preview of a token; a failure says why and ends the sheet.
    QCoro::Task<void> load();
    Q_INVOKABLE void join();
    QCoro::Task<void> joinNow();
    // The sheet was closed without a join (a tap outside, escape): it ends.
    Q_INVOKABLE void close();

signals:
    void changed();
    void snackChanged();
    // The sheet is done: it closes.
    void finished();

private:
    void say(const QString& text);

    std::shared_ptr<HttpMessagingApi> client_;
    QPointer<ChatScreenEngine> engine_;
    BuildContext ctx_;
    OnJoined onJoined_;
    std::optional<QString> token_;
    std::optional<GroupPreview> preview_;
    bool joining_ = false;
    bool ended_ = false;
    void end();
    QString snack_;
};
