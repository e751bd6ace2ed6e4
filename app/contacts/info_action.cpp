/*
 * Runs a screen's action to its end and turns a failure into a localized message. The action is
 * awaited inside a detached coroutine, which catches what it throws, calls the completion callback
 * and only then tells the failure.
 */
#include "contacts/info_action.h"

#include "api/api_error.h"
#include "l10n/chat/chat_l10n.h"
#include "l10n/locale_scope.h"
#include "platform/detach.h"

#include <QCoro/QCoroTask>
#include <QDebug>

QString infoErrorText(const ChatL10n& chat, const QString& code) {
    if (code == QLatin1String("not_admin"))
        return chat.errorNotAdmin();
    if (code == QLatin1String("recipient_restricted"))
        return chat.errorAddRestricted();
    if (code == QLatin1String("network"))
        return chat.errorOffline();
    // Also reached with the empty code that runInfoAction uses for failures that are no ApiError.
    return chat.errorGeneric();
}

void runInfoAction(QObject* context, QCoro::Task<void> action, QString what,
                   std::function<void(const QString&)> say, QPointer<const LocaleScope> words,
                   std::function<void()> done) {
    // Captures nothing and takes everything as parameters: those are kept in the coroutine frame,
    // while captures would die with this local lambda.
    const auto job = [](QCoro::Task<void> action, QString what,
                        std::function<void(const QString&)> say, QPointer<const LocaleScope> words,
                        std::function<void()> done) -> QCoro::Task<void> {
        std::optional<QString> failure;
        try {
            co_await std::move(action);
        } catch (const ApiError& e) {
            failure = e.error();
        } catch (...) {
            qDebug().noquote()
                << QStringLiteral("%1 failed (%2)").arg(what, currentExceptionTypeName());
            failure = QString();
        }
        if (done)
            done();
        if (failure && say) {
            BuildContext now;
            // The words are looked up now, after the wait; the scope is null if it was destroyed
            // meanwhile.
            now.scope = words.data();
            say(infoErrorText(L10nContext::chatL10n(now), *failure));
        }
    };
    // `what` is copied, not moved, because detach needs it as well.
    detach(context, job(std::move(action), what, std::move(say), std::move(words), std::move(done)),
           what);
}
