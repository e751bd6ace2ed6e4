#pragma once

#include <QCoro/QCoroFwd>
#include <QObject>
#include <QString>
#include <QStringList>
#include <optional>

class ChatEngine;
class HttpMessagingApi;

// The pending group-link token: the link handler sets it, the home shell takes it out and opens
// the join sheet. Nothing sets it until link routing lands.
class GroupLinkRequests : public QObject {
    Q_OBJECT
public:
    const std::optional<QString>& pending() const { return pending_; }
    void setPending(std::optional<QString> token);

signals:
    void changed();

private:
    std::optional<QString> pending_;
};
GroupLinkRequests& groupLinkRequests();

// The join sheet of a group link; true when the user joined the group (not when the join only
// became a request). Until open groups land no sheet exists: it records the token and joins
// nothing.
QCoro::Task<bool> showJoinGroup(QObject* context, HttpMessagingApi& client, ChatEngine* engine,
                                QString token);
// The tokens the join sheet was asked for, oldest first.
QStringList& joinSheetsAsked();
