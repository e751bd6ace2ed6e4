#pragma once

#include "contacts/open_chat_with.h"
#include "kit/await.h"

#include <QStringList>

namespace contactstest {

using kit::spin;

// Records each conversation the screens open, with how it was shown.
struct Opener : ChatOpener {
    QStringList shown;
    void showConversation(const QString& id, bool replace) override {
        shown.append(id + (replace ? QStringLiteral(" replace") : QStringLiteral(" push")));
    }
};

} // namespace contactstest
