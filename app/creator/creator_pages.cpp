/*
 * Builds a creator page from its kind and opens the tools hub that asks for such pages. The tile
 * gives the hub a factory, pushes it and then starts its load.
 */
#include "creator/creator_pages.h"

#include "creator/analytics_screen.h"
#include "creator/comment_queue_screen.h"
#include "creator/creator_tools_screen.h"
#include "creator/moderators_screen.h"
#include "creator/scheduled_screen.h"
#include "l10n/creator/creator_l10n.h"
#include "shell/app_navigator.h"

namespace creator {

QObject* makeCreatorPage(const CreatorEnv& env, const QString& handle, const QString& kind) {
    CreatorPage* page = nullptr;
    if (kind == QLatin1String("analytics"))
        page = new AnalyticsScreen(env);
    else if (kind == QLatin1String("scheduled"))
        page = new ScheduledScreen(env);
    else if (kind == QLatin1String("moderators"))
        page = new ModeratorsScreen(env);
    else if (kind == QLatin1String("moderating"))
        page = new ModeratingScreen(env);
    // These kinds share CreatorPage's reload(). The comment queue is made apart, since it also
    // needs the handle and begins with start().
    if (page) {
        page->reload();
        return page;
    }
    if (kind == QLatin1String("commentQueue")) {
        auto* queue = new CommentQueueScreen(env, handle);
        queue->start();
        return queue;
    }
    return nullptr;
}

CreatorToolsTile::CreatorToolsTile(CreatorEnv env, QString handle, QObject* parent)
    : QObject(parent)
    , env_(env)
    , handle_(std::move(handle)) {}

CreatorToolsTile::~CreatorToolsTile() = default;

QString CreatorToolsTile::title() const {
    return CreatorL10nContext::creatorL10n(env_.ctx).creatorTools();
}

QString CreatorToolsTile::hint() const {
    return CreatorL10nContext::creatorL10n(env_.ctx).creatorToolsHint();
}

// The discover, navigator and snacks pointers are dereferenced here, so all three must be set.
void CreatorToolsTile::open() {
    auto* hub =
        new CreatorToolsScreen(*env_.discover, handle_, *env_.navigator, *env_.snacks, env_.ctx);
    // The factory captures copies, not this, so the hub can still make pages after the tile is
    // gone. It is set before the push, so the hub is never on show without it.
    const CreatorEnv env = env_;
    const QString handle = handle_;
    hub->pages = [env, handle](const QString& kind) { return makeCreatorPage(env, handle, kind); };
    env_.navigator->push(QStringLiteral("creatorTools"), hub, true);
    hub->reload();
}

} // namespace creator
