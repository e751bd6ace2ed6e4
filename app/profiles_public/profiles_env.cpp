/*
 * Finds the texts for the public-profile screens and passes their messages and pages on to the
 * snack bar and the navigator, doing without either when it is absent.
 */
#include "profiles_public/profiles_env.h"

#include "l10n/app_language.h"
#include "l10n/discover/discover_l10n.h"
#include "l10n/l10n.h"
#include "shell/app_navigator.h"

#include <QCoro/QCoroTask>
#include <QPointer>
#include <memory>

const DiscoverL10n& ProfilesEnv::texts() const {
    if (const DiscoverL10n* scoped = DiscoverL10n::of(ctx))
        return *scoped;
    // Screens the shell builds outside a scope speak the mounted app's language.
    return inAppLanguage(&lookupDiscoverL10n);
}

QString ProfilesEnv::handle(const QString& handle) const {
    return L10nContext::handle(ctx, handle);
}

void ProfilesEnv::say(const QString& text) const {
    if (snack)
        snack(text);
}

void ProfilesEnv::sayWithAction(const QString& text, const QString& label,
                                std::function<void()> run) const {
    if (stickySnack)
        stickySnack(text, label, std::move(run));
    else
        say(text);
}

// Takes over the page in both cases: without a navigator it is deleted here, because no stack will
// own it.
QCoro::Task<void> ProfilesEnv::pushAndWait(QString kind, QObject* page) const {
    if (!navigator) {
        delete page;
        co_return;
    }
    QPointer<AppNavigator> stack(navigator);
    stack->push(kind, page, true);
    auto closing = stack->untilClosed(page);
    co_await std::move(closing);
}

bool ProfilesEnv::pop(QObject* page) const {
    // Asked first so that the caller learns whether the page was on the stack and can close itself
    // otherwise.
    if (!navigator || !navigator->holds(page))
        return false;
    navigator->pop(page);
    return true;
}
