/*
 * Stands in for the group calls of a messaging server: a test fills the public tables, runs code
 * against the object, then reads `calls`, `saved` and the tables. Each override goes through
 * `enter` first, which logs the call and may throw, and only then touches its table, so a refused
 * call is logged but changes no answer. Creating or revoking a link and answering a request edit
 * the tables in place, so a later listing shows the result.
 */
#pragma once

#include "api/api_error.h"
#include "api/http_messaging_api.h"

#include <QCoro/QCoroTask>
#include <QHash>
#include <QStringList>
#include <functional>

class Timers;

// A messaging client whose open-group, invite-link and join-request calls answer from tables.
// Each call is recorded as "<verb> <argument>"; a refusal queued under the verb's name throws
// its ApiError (or `otherFailure`) once.
class FakeGroupsApi final : public HttpMessagingApi {
public:
    // The base class needs an address and a token source to be built, but the overrides below use
    // neither. A call that is not overridden would still run the base class code against this
    // loopback address.
    explicit FakeGroupsApi(Timers& timers)
        : HttpMessagingApi(
              QStringLiteral("http://127.0.0.1:9"),
              []() -> QCoro::Task<std::optional<QString>> { co_return QString(); }, timers) {}

    QStringList calls;
    // Keyed by verb, so it holds one refusal per verb at a time; inserting a second replaces the
    // first.
    QHash<QString, ApiError> refuse;
    QString throwOther; // the verb whose next call throws something that is no ApiError
    QHash<QString, GroupPreview> previews; // by token
    QList<GroupPreview> found;
    Joined joinAnswer{QStringLiteral("g1"), false};
    QHash<QString, QList<InviteLink>> links; // by conversation
    QHash<QString, QStringList> requests;    // by conversation
    GroupPreview saved;

    QCoro::Task<GroupPreview> invitePreview(QString token) override {
        enter(QStringLiteral("invitePreview"), token);
        co_return previews.value(token);
    }
    QCoro::Task<Joined> joinByLink(QString token) override {
        enter(QStringLiteral("joinByLink"), token);
        // Copied so that `joinAnswer` stays whole and answers later joins too.
        Joined answer = joinAnswer;
        co_return answer;
    }
    QCoro::Task<Joined> joinPublic(QString id) override {
        enter(QStringLiteral("joinPublic"), id);
        Joined answer = joinAnswer;
        co_return answer;
    }
    QCoro::Task<QList<GroupPreview>> searchPublicGroups(QString query) override {
        enter(QStringLiteral("searchPublicGroups"), query);
        QList<GroupPreview> answer = found;
        co_return answer;
    }
    QCoro::Task<GroupPreview> setOpenness(QString id, bool isPublic, std::optional<QString> name,
                                          std::optional<QString> about,
                                          bool joinApproval) override {
        enter(QStringLiteral("setOpenness"), id);
        // Set only after `enter` let the call through, so a refused save leaves the previous value
        // here. `found` is not updated.
        saved = GroupPreview{id, isPublic, 0, name, about, joinApproval};
        GroupPreview answer = saved; // co_return of a member would move from it
        co_return answer;
    }
    QCoro::Task<QList<InviteLink>> inviteLinks(QString id) override {
        enter(QStringLiteral("inviteLinks"), id);
        co_return links.value(id);
    }
    QCoro::Task<InviteLink> createInviteLink(QString id, int64_t hours) override {
        enter(QStringLiteral("createInviteLink"), id + QLatin1Char(' ') + QString::number(hours));
        InviteLink made;
        // Numbered from the list's length before the append: the first link of a conversation is
        // "t1", the next "t2".
        made.token = QStringLiteral("t%1").arg(links.value(id).size() + 1);
        made.url = QStringLiteral("https://web.varnok.invalid/g/") + made.token;
        links[id].append(made);
        co_return made;
    }
    QCoro::Task<void> revokeInviteLink(QString id, QString token) override {
        enter(QStringLiteral("revokeInviteLink"), token);
        QList<InviteLink>& list = links[id];
        list.removeIf([&token](const InviteLink& l) { return l.token == token; });
        co_return;
    }
    QCoro::Task<QStringList> joinRequests(QString id) override {
        enter(QStringLiteral("joinRequests"), id);
        co_return requests.value(id);
    }
    QCoro::Task<void> answerJoinRequest(QString id, QString account, bool approve) override {
        // The log and `refuse` know this call by these two verbs, not by the method's name.
        enter(approve ? QStringLiteral("approve") : QStringLiteral("decline"), account);
        // Either answer takes the account off the list; approving adds it nowhere.
        requests[id].removeAll(account);
        co_return;
    }

private:
    void enter(const QString& verb, const QString& argument) {
        calls.append(verb + QLatin1Char(' ') + argument);
        if (throwOther == verb) {
            throwOther.clear();
            throw std::runtime_error("not an api failure");
        }
        const auto it = refuse.constFind(verb);
        if (it != refuse.constEnd()) {
            // Copied before the removal, which ends the iterator's validity.
            const ApiError e = *it;
            refuse.remove(verb);
            throw e;
        }
    }
};
