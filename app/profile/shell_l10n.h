#pragma once

#include <QString>

// The two shell texts the profile card shows, in English until the shell catalogue exists.
struct ShellL10n {
    static QString addYourName() { return QStringLiteral("Add your name"); }
    static QString editProfile() { return QStringLiteral("Edit profile"); }
};
