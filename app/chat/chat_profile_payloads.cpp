/*
 * Applies what a received profile payload claims about an account. A phone number or username is
 * recorded against the sender only after an outside lookup agrees, while profile details are
 * simply kept by newest timestamp. The phone check runs detached, so message handling does not
 * wait for it, but the username lookup is awaited by the caller.
 */
#include "chat/chat_engine.h"
#include "platform/detach.h"

#include <QPointer>

void ChatEngine::checkPhone(const QString& sender, const QString& phone) {
    if (!phoneCheck || addressBookNames_.contains(sender) || verifiedPhones_.value(sender) == phone)
        return;
    detach(
        this,
        [](QPointer<ChatEngine> self, PhoneCheck check, QString account,
           QString number) -> QCoro::Task<void> {
            try {
                auto asking = check(account, number);
                const bool matches = co_await std::move(asking);
                // The engine may be destroyed while the check is awaited, so the pointer is tested
                // again before use.
                if (matches && self) {
                    self->verifiedPhones_.insert(account, number);
                    self->notify();
                }
            } catch (...) {
            }
        }(QPointer<ChatEngine>(this), phoneCheck, sender, phone),
        QStringLiteral("phone check"));
}

QCoro::Task<void> ChatEngine::acceptProfile(QString sender, std::optional<QString> username) {
    if (sender == accountId_)
        co_return;
    if (!username) {
        usernames_.remove(sender);
        co_return;
    }
    if (!lookupUsername_)
        co_return;
    std::optional<QString> owner;
    try {
        auto looking = lookupUsername_(*username);
        owner = co_await std::move(looking);
    } catch (...) {
        co_return; // a failing lookup changes nothing
    }
    // An empty owner also differs from the sender, so an unclaimed name is removed.
    if (owner == sender)
        usernames_.insert(sender, *username);
    else
        usernames_.remove(sender);
}

void ChatEngine::acceptProfileDetails(const QString& sender,
                                      const std::optional<Profile>& profile) {
    if (!profile)
        return;
    const bool own = sender == accountId_;
    std::optional<Profile> known = own ? mine : std::nullopt;
    if (!own) {
        const auto it = profiles_.constFind(sender);
        if (it != profiles_.constEnd())
            known = *it;
    }
    // Equal timestamps lose too: with 1000 stored, 1000 is dropped and 1001 replaces it.
    if (known && profile->at().micros <= known->at().micros)
        return;
    if (own)
        mine = profile;
    else
        profiles_.insert(sender, *profile);
}
