/*
 * Keeps one process-wide pending group-link token, signals when it changes, and records the tokens
 * the join sheet was asked for.
 */
#include "contacts/group_links.h"

#include <QCoro/QCoroTask>

void GroupLinkRequests::setPending(std::optional<QString> token) {
    // Setting an equal value sends no signal; nullopt clears the token.
    if (token == pending_)
        return;
    pending_ = std::move(token);
    emit changed();
}

GroupLinkRequests& groupLinkRequests() {
    static GroupLinkRequests requests;
    return requests;
}

QStringList& joinSheetsAsked() {
    static QStringList asked;
    return asked;
}

QCoro::Task<bool> showJoinGroup(QObject*, HttpMessagingApi&, ChatEngine*, QString token) {
    joinSheetsAsked() << token;
    co_return false;
}
