/*
 * Chooses between the studio, a progress view and the settings home, and keeps the embedded studio
 * matched to that choice. view() works the choice out afresh from the record remembered for the
 * client. reload() fetches that record, remembers it, then lets placeStudio() create or drop the
 * studio before changed() tells the bindings.
 */
#include "settings/profile_tab.h"

#include "l10n/shell/shell_l10n.h"
#include "platform/detach.h"
#include "settings/settings_blocks.h"
#include "settings/settings_discover.h"

#include <QCoro/QCoroTask>

ProfileTabModel::ProfileTabModel(Inputs inputs, QObject* parent)
    : QObject(parent)
    , in_(std::move(inputs)) {
    // The source is typed only as QObject, so its changed() is connected by name at run time.
    if (in_.activity)
        QObject::connect(in_.activity, SIGNAL(changed()), this, SIGNAL(changed()));
    if (in_.makeHome) {
        QPointer<ProfileTabModel> self(this);
        home_ = in_.makeHome(
            [self] {
                if (self)
                    self->reload();
            },
            this);
    }
    // A record remembered earlier can bring up the studio at once, before the load answers.
    placeStudio();
    reload();
}

void ProfileTabModel::placeStudio() {
    const std::optional<SettingsDiscoverMe> me = rememberedMe(in_.discover);
    const bool shown = view() == u"studio" && me && me->profile && in_.makeStudio;
    // The studio follows switches of the acting profile itself; it goes with the view.
    if (bool(studio_) == shown)
        return;
    if (studio_)
        studio_->deleteLater();
    // deleteLater() keeps the object alive until the event loop runs, so the pointer is cleared by
    // hand.
    studio_ = nullptr;
    if (!shown)
        return;
    QPointer<ProfileTabModel> self(this);
    studio_ = in_.makeStudio(
        *me->profile,
        [self] {
            if (self)
                self->reload();
        },
        this);
}

ProfileTabModel::~ProfileTabModel() = default;

QString ProfileTabModel::view() const {
    const std::optional<SettingsDiscoverMe> me = rememberedMe(in_.discover);
    if (me && me->canPost && me->hasProfile)
        return QStringLiteral("studio");
    // If the first load fails, the view is "settings"; another reload makes round_ 2, so the
    // settings stay in place while it runs.
    if (!me && loading_ && round_ == 1)
        return QStringLiteral("progress");
    return QStringLiteral("settings");
}

QString ProfileTabModel::title() const {
    return shellTextsOr(in_.texts).profileTab();
}

QString ProfileTabModel::settingsTip() const {
    return shellTextsOr(in_.texts).settings();
}

QString ProfileTabModel::accountsTip() const {
    return shellTextsOr(in_.texts).accountsTitle();
}

QString ProfileTabModel::activityBadge() const {
    return badgeCount(in_.unseen ? in_.unseen() : 0);
}

void ProfileTabModel::reload() {
    if (!in_.discover)
        return;
    loading_ = true;
    const int round = ++round_;
    emit changed();
    QPointer<ProfileTabModel> self(this);
    auto run = [](QPointer<ProfileTabModel> self, SettingsDiscover* discover,
                  int round) -> QCoro::Task<void> {
        // The coroutine outlives this lambda, so its values come as parameters, which live in its
        // frame, not as captures.
        auto call = discover->me();
        const SettingsDiscoverMe me = co_await call;
        // Done before the check on the tab, so the record is kept even when the tab is gone.
        rememberMe(discover, me);
        if (!self)
            co_return;
        if (self->in_.keepCallHoursInStep)
            self->in_.keepCallHoursInStep(me);
        // An overtaken load still updates the record and the studio, but only the newest round
        // ends the loading state.
        if (self->round_ == round)
            self->loading_ = false;
        self->placeStudio();
        emit self->changed();
    };
    // A failed load falls back to what is remembered, or to the settings view.
    detach(this, run(self, in_.discover, round), QStringLiteral("profile tab load"),
           [self, round](const DetachFailure&) {
               if (!self || self->round_ != round)
                   return;
               self->loading_ = false;
               self->placeStudio();
               emit self->changed();
           });
}

void ProfileTabModel::openActivity() {
    if (in_.openActivity)
        in_.openActivity();
}

void ProfileTabModel::openSettings() {
    if (in_.openSettings)
        in_.openSettings();
}

void ProfileTabModel::accounts() {
    if (in_.accountsScope && in_.showAccounts)
        in_.showAccounts();
}
