#pragma once

#include "profile/profile.h"

#include <QObject>
#include <QString>
#include <optional>

// What the own-profile card reads of the running chat: the account id, the own profile and the
// username, with a signal after any of them changed. The chat engine implements it.
class ProfileSource : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    ~ProfileSource() override;

    virtual QString accountId() const = 0;
    virtual std::optional<Profile> ownProfile() const = 0;
    virtual std::optional<QString> username() const = 0;

signals:
    void changed();
};
