#pragma once

#include "contacts/open_chat_with.h"

#include <QCoreApplication>
#include <QStringList>

namespace contactstest {

inline void spin() {
    for (int i = 0; i < 5; ++i)
        QCoreApplication::processEvents();
}

// Records each conversation the screens open, with how it was shown.
struct Opener : ChatOpener {
    QStringList shown;
    void showConversation(const QString& id, bool replace) override {
        shown.append(id + (replace ? QStringLiteral(" replace") : QStringLiteral(" push")));
    }
};

} // namespace contactstest
