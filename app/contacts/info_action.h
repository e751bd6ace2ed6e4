#pragma once

#include <QCoro/QCoroFwd>
#include <QPointer>
#include <QString>
#include <functional>

class ChatL10n;
class LocaleScope;
class QObject;

// What an info screen says when a change fails, by the server's code: not an admin, a person
// who may not be added, offline, else the generic text.
QString infoErrorText(const ChatL10n& chat, const QString& code);

// Runs one action of an info screen detached. A failure is said through `say` (an ApiError by
// its code, anything else generically with one debug line of its type); `done` runs after
// either outcome. Nothing escapes to the event loop.
void runInfoAction(QObject* context, QCoro::Task<void> action, QString what,
                   std::function<void(const QString&)> say, QPointer<const LocaleScope> words,
                   std::function<void()> done = {});
