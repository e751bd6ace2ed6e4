/*
 * Serves the start of a chat: turns a refusal code into display text, builds and filters the list
 * of known people, and tells a username from an account id by its shape. List and search both drop
 * the first "@" and ignore case, so a handle sorts and matches with or without its sign. Apart
 * from the compiled patterns nothing is kept between calls: contacts, threads and names are read
 * from the engine each time.
 */
#include "contacts/open_chat.h"

#include "chat/chat_screen_engine.h"
#include "l10n/business_error_text.h"
#include "l10n/chat/chat_l10n.h"
#include "l10n/refusals.h"

#include <QRegularExpression>
#include <QSet>
#include <algorithm>

QString openErrorText(const ChatL10n& chat, const QString& code) {
    // The plain texts are fetched while the table is built and only wrapped for it; `business`
    // does its lookup when a row calls it.
    const auto text = [](QString t) { return [t] { return std::optional<QString>(t); }; };
    const auto business = [&chat, code] { return businessErrorText(chat.localeName(), code); };
    const l10n::RefusalRow rows[] = {
        {QStringLiteral("recipient_restricted"), text(chat.errorRecipientRestricted())},
        {QStringLiteral("blocked"), text(chat.errorBlocked())},
        {QStringLiteral("too_many_requests"), text(chat.errorTooManyRequests())},
        {QStringLiteral("account_too_new"), text(chat.errorAccountTooNew())},
        {QStringLiteral("request_pending"), text(chat.errorRequestPending())},
        {QStringLiteral("group_private"), text(chat.errorGroupPrivate())},
        {QStringLiteral("admins_only"), text(chat.errorAdminsOnly())},
        {QStringLiteral("business_first_contact"), business},
        {QStringLiteral("business_minor"), business},
        {QStringLiteral("business_lapsed"), business},
        {QStringLiteral("not_found"), text(chat.errorNoAccount())},
        {QStringLiteral("bad_request"), text(chat.errorNoAccount())},
    };
    return l10n::refusalText(code, rows, chat.errorOffline(), chat.errorGeneric());
}

namespace {
// Removes one sign, wherever it stands: "a@b@c" becomes "ab@c".
QString withoutFirstAt(QString s) {
    const qsizetype at = s.indexOf(QLatin1Char('@'));
    if (at >= 0)
        s.remove(at, 1);
    return s;
}
} // namespace

QStringList knownPeople(const ChatScreenEngine& engine) {
    QStringList people;
    QSet<QString> seen;
    // The block check covers phone contacts alone. A skipped contact is not marked as seen, so the
    // loop over chat members may still add them.
    for (const QString& a : engine.phoneContacts()) {
        if (!engine.isBlocked(a) && !seen.contains(a)) {
            people.append(a);
            seen.insert(a);
        }
    }
    const QString me = engine.accountId();
    for (const ChatThread& t : engine.threads()) {
        for (const QString& a : engine.visibleMembers(t.conversation.id)) {
            if (a != me && !seen.contains(a)) {
                people.append(a);
                seen.insert(a);
            }
        }
    }
    const auto key = [&engine](const QString& a) {
        return withoutFirstAt(engine.displayNameOf(a)).toLower();
    };
    // Stable, so people with equal keys, such as "@Bob" and "bob", keep their order: contacts
    // before chat members.
    std::stable_sort(people.begin(), people.end(),
                     [&key](const QString& a, const QString& b) { return key(a) < key(b); });
    return people;
}

bool matches(const ChatScreenEngine& engine, const QString& accountId, const QString& query) {
    if (query.isEmpty())
        return true;
    // A lone "@" leaves an empty needle, which every name contains, so it matches everyone as an
    // empty query does.
    const QString q = withoutFirstAt(query).toLower();
    return engine.displayNameOf(accountId).toLower().contains(q) ||
           engine.handleOf(accountId).toLower().contains(q);
}

// Three to twenty characters after an optional "@", the first a letter: "@abc" fits, "ab" and
// "1abc" do not.
bool isUsernameShape(const QString& text) {
    static const QRegularExpression re(
        QRegularExpression::anchoredPattern(QStringLiteral("@?[A-Za-z][A-Za-z0-9_.]{2,19}")));
    return re.match(text.trimmed()).hasMatch();
}

// Hyphenated hex groups of 8-4-4-4-12, without braces. A username cannot hold a hyphen, so no text
// fits both shapes.
bool isAccountIdShape(const QString& text) {
    static const QRegularExpression re(QRegularExpression::anchoredPattern(QStringLiteral(
        "[0-9a-fA-F]{8}-[0-9a-fA-F]{4}-[0-9a-fA-F]{4}-[0-9a-fA-F]{4}-[0-9a-fA-F]{12}")));
    return re.match(text.trimmed()).hasMatch();
}

QString usernameOfEntry(const QString& text) {
    return withoutFirstAt(text.trimmed()).toLower();
}
