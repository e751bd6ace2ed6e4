/*
 * Runs the loader on start and again after a viewer closes, and puts the result into the list that
 * the grid watches. The state is derived from two flags and that list, so a load just sets them
 * and emits changed. Loads may overlap, and a generation number lets the newest one alone apply.
 */
#include "profiles_public/reel_grid_tab.h"

#include "discover/reel_controls/reel_grid_model.h"
#include "discover/ui/shared_reel.h"
#include "l10n/discover/discover_l10n.h"
#include "platform/detach.h"

#include <QCoro/QCoroTask>
#include <QPointer>

ReelGridTab::ReelGridTab(ProfilesEnv env, Loader loader, QString emptyText, QString pinnedLabel,
                         QObject* parent)
    : QObject(parent)
    , env_(std::move(env))
    , loader_(std::move(loader))
    , emptyText_(std::move(emptyText))
    , reels_(std::make_unique<ReelList>()) {
    QPointer<ReelGridTab> self(this);
    grid_ = std::make_unique<ReelGridModel>(
        reels_.get(), env_.texts(),
        [self](int index) {
            if (self)
                detach(self, self->open(index), QStringLiteral("profile reels"));
        },
        std::move(pinnedLabel));
}

ReelGridTab::~ReelGridTab() {
    // The grid watches the list: it goes first.
    grid_.reset();
}

QObject* ReelGridTab::gridObject() const {
    return grid_.get();
}

void ReelGridTab::start() {
    if (started_)
        return;
    started_ = true;
    detach(this, load(), QStringLiteral("profile reels load"));
}

QString ReelGridTab::state() const {
    // Failure is tested first, so a failed reload hides a grid that had loaded; the list keeps its
    // reels.
    if (failed_)
        return QStringLiteral("failed");
    if (!everLoaded_)
        return QStringLiteral("loading");
    return reels_->isEmpty() ? QStringLiteral("empty") : QStringLiteral("grid");
}

QString ReelGridTab::failedText() const {
    return env_.texts().loadFailed();
}

QString ReelGridTab::stateText() const {
    const QString s = state();
    if (s == QLatin1String("failed"))
        return failedText();
    return s == QLatin1String("empty") ? emptyText_ : QString();
}

QCoro::Task<void> ReelGridTab::load() {
    QPointer<ReelGridTab> self(this);
    // If a second load starts while the first waits, generation_ becomes 2 and the first, still
    // holding 1, is dropped even when it answers last.
    const int generation = ++generation_;
    ++loads_;
    std::optional<QList<Reel>> list;
    try {
        // Calling the loader inside the try also catches a throw before its task exists. Any
        // exception leaves the optional unset, which means failure, whereas an empty list is a
        // success.
        auto loading = loader_();
        list = co_await std::move(loading);
    } catch (...) {
    }
    // The pointer is tested first because generation_ is itself a member of the tab.
    if (!self || generation != generation_)
        co_return;
    if (!list) {
        failed_ = true;
    } else {
        failed_ = false;
        everLoaded_ = true;
        reels_->reset(*list);
    }
    emit changed();
}

QCoro::Task<void> ReelGridTab::open(int index) {
    if (!env_.openReels || index < 0 || index >= reels_->size())
        co_return;
    QPointer<ReelGridTab> self(this);
    auto watching = env_.openReels(reels_->items(), index);
    co_await std::move(watching);
    if (!self)
        co_return;
    // The old grid stays until the new list arrives.
    auto reloading = load();
    co_await std::move(reloading);
}
