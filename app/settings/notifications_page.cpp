/*
 * Backs a notifications settings page whose switches come from three places: the local settings,
 * the engine and Discover. Local and engine values are read afresh by each getter, while the
 * Discover off list and the full-screen answer are fetched by coroutines and cached here. The
 * first show starts both fetches, and resumed repeats just the full-screen one. A Discover switch
 * flips at once; then the list returned by the call replaces the guess, or the earlier list comes
 * back if the call fails.
 */
#include "settings/notifications_page.h"

#include "l10n/number_format.h"
#include "l10n/shell/shell_l10n.h"
#include "platform/detach.h"
#include "settings/app_settings.h"
#include "settings/settings_discover.h"
#include "settings/settings_engine.h"

#include <QCoro/QCoroTask>

// The step is used for a failed check alone: step "send" with error "timeout" passes "send
// (timeout)" to the failure text.
QString pushCheckText(const ShellL10n& t, const std::optional<PushCheckRecord>& record,
                      const QString& localeName) {
    if (!record)
        return t.pushCheckNever();
    const QLocale locale = l10n::formatLocaleFor(localeName);
    const QDateTime local = record->at.toLocalTime();
    QString step = record->step;
    if (record->error)
        step += QStringLiteral(" (") + *record->error + u')';
    return locale.toString(local.date(), QLocale::ShortFormat) + u' ' +
           locale.toString(local.time(), QLocale::ShortFormat) + QStringLiteral(" · ") +
           (record->ok ? t.pushCheckOk() : t.pushCheckFailed(step));
}

const QStringList& reelsNoticeKinds() {
    static const QStringList kKinds{"live",  "followers", "likes",  "comments",
                                    "gifts", "reposts",   "reviews"};
    return kKinds;
}

// The switched kind takes its state from `on`, the others keep theirs from `off`. Walking the
// known kinds also drops duplicates: with gifts and likes off, switching comments off gives likes,
// comments, gifts.
QStringList reelsOffAfter(const QStringList& off, const QString& kind, bool on) {
    QStringList out;
    for (const QString& k : reelsNoticeKinds())
        if (k == kind ? !on : off.contains(k))
            out << k;
    return out;
}

NotificationsPageModel::NotificationsPageModel(AppSettings* settings, SettingsEngine* engine,
                                               SettingsDiscover* discover, Sources sources,
                                               QString localeName, const ShellL10n* texts,
                                               SettingsSay say, QObject* parent)
    : SettingsPageModel(settings, texts, std::move(say), parent)
    , engine_(engine)
    , discover_(discover)
    , sources_(std::move(sources))
    , locale_(std::move(localeName)) {
    // Passes the engine's changes on as the page's own, so that the view reads the preview switch
    // again.
    if (engine_)
        QObject::connect(engine_->notifier(), SIGNAL(changed()), this, SIGNAL(changed()));
    // Read once, here: the row keeps this text for the life of the page.
    readPushCheck();
}

NotificationsPageModel::~NotificationsPageModel() = default;

QString NotificationsPageModel::title() const {
    return texts().settingsNotifications();
}

QVariantMap NotificationsPageModel::labels() const {
    const ShellL10n& t = texts();
    return {{"messageSounds", t.messageSounds()},
            {"messageSoundsHint", t.messageSoundsHint()},
            {"ringtone", t.ringtone()},
            {"ringtoneHint", t.ringtoneHint()},
            {"vibrate", t.vibrate()},
            {"preview", t.notifyPreview()},
            {"previewHint", t.notifyPreviewHint()},
            {"fullScreen", t.fullScreenTitle()},
            {"turnOn", t.turnOnButton()},
            {"pushCheck", t.pushCheckTitle()},
            {"note", t.notificationsNote()},
            {"reels", t.reelsSection()},
            {"reelsNote", t.reelsNotifyNote()},
            {"reelsFailed", t.somethingWrong()}};
}

// Without settings the switch reads as on; the ringtone and vibrate getters do the same.
bool NotificationsPageModel::messageSounds() const {
    return !settings_ || settings_->messageSounds;
}

bool NotificationsPageModel::ringtone() const {
    return !settings_ || settings_->ringtone;
}

bool NotificationsPageModel::vibrate() const {
    return !settings_ || settings_->vibrate;
}

// Without an engine the preview reads as off, unlike the sound switches.
bool NotificationsPageModel::preview() const {
    return engine_ && engine_->notificationPreview();
}

// Before the check has answered, fullScreen_ is empty, which does not equal false, so the text
// says that ringing is allowed.
QString NotificationsPageModel::fullScreenText() const {
    return fullScreenRefused() ? texts().fullScreenOff() : texts().fullScreenOn();
}

QString NotificationsPageModel::reelsState() const {
    if (off_)
        return QStringLiteral("loaded");
    return reelsFailed_ ? QStringLiteral("failed") : QStringLiteral("loading");
}

QVariantList NotificationsPageModel::reelsRows() const {
    if (!off_)
        return {};
    const ShellL10n& t = texts();
    // Paired with reelsNoticeKinds() by index, so both need the same order and length; a kind
    // added there without a label here would read past the end of this array.
    const QString labels[] = {t.reelsNotifyLive(),   t.reelsNotifyFollowers(),
                              t.reelsNotifyLikes(),  t.reelsNotifyComments(),
                              t.reelsNotifyGifts(),  t.reelsNotifyReposts(),
                              t.reelsNotifyReviews()};
    QVariantList out;
    for (qsizetype i = 0; i < reelsNoticeKinds().size(); ++i) {
        const QString& kind = reelsNoticeKinds()[i];
        // The list names what is off, so a switch is on when its kind is absent.
        out << QVariantMap{{"key", "reels-notify-" + kind},
                           {"kind", kind},
                           {"label", labels[i]},
                           {"on", !off_->contains(kind)}};
    }
    return out;
}

void NotificationsPageModel::readPushCheck() {
    std::optional<PushCheckRecord> record;
    if (sources_.lastPushCheck)
        record = sources_.lastPushCheck();
    pushCheck_ = pushCheckText(texts(), record, locale_);
    // A check that never ran is not a failed one.
    pushFailed_ = record && !record->ok;
}

void NotificationsPageModel::show() {
    if (shown_)
        return;
    shown_ = true;
    checkFullScreen();
    // With no Discover to ask, the section turns to "failed" at once instead of staying at
    // "loading".
    if (!discover_) {
        reelsFailed_ = true;
        emit changed();
        return;
    }
    // The page may be gone when the answer arrives. The weak pointer is a parameter and not a
    // capture because parameters live in the coroutine's frame, while captures would go with the
    // lambda object when show returns.
    QPointer<NotificationsPageModel> self(this);
    auto load = [](QPointer<NotificationsPageModel> self,
                   SettingsDiscover* discover) -> QCoro::Task<void> {
        auto call = discover->notificationSettings();
        QStringList off = co_await call;
        if (!self)
            co_return;
        self->off_ = off;
        emit self->changed();
    };
    detach(this, load(self, discover_), QStringLiteral("notice settings load"),
           [self](const DetachFailure&) {
               if (!self)
                   return;
               self->reelsFailed_ = true;
               emit self->changed();
           });
}

void NotificationsPageModel::resumed() {
    if (shown_)
        checkFullScreen();
}

void NotificationsPageModel::checkFullScreen() {
    // Without this source fullScreen_ stays empty and turnOnFullScreen does nothing.
    if (!sources_.canRingFullScreen)
        return;
    QPointer<NotificationsPageModel> self(this);
    auto run = [](QPointer<NotificationsPageModel> self,
                  std::function<QCoro::Task<bool>()> check) -> QCoro::Task<void> {
        auto call = check();
        const bool allowed = co_await call;
        if (!self)
            co_return;
        self->fullScreen_ = allowed;
        emit self->changed();
    };
    // A failed check leaves the previous answer in place.
    detach(this, run(self, sources_.canRingFullScreen), QStringLiteral("full-screen check"));
}

void NotificationsPageModel::setMessageSounds(bool on) {
    write([on](AppSettings& s) { s.messageSounds = on; });
}

void NotificationsPageModel::setRingtone(bool on) {
    write([on](AppSettings& s) { s.ringtone = on; });
}

void NotificationsPageModel::setVibrate(bool on) {
    write([on](AppSettings& s) { s.vibrate = on; });
}

void NotificationsPageModel::setPreview(bool on) {
    // No value is set here: the getter goes on reading the engine, whose changed signal refreshes
    // the view.
    if (!engine_)
        return;
    auto run = [](SettingsEngine* engine, bool on) -> QCoro::Task<void> {
        auto call = engine->setNotificationPreview(on);
        co_await call;
    };
    detach(this, run(engine_, on), QStringLiteral("notice preview"));
}

void NotificationsPageModel::turnOnFullScreen() {
    if (fullScreenRefused() && sources_.openFullScreenSettings)
        sources_.openFullScreenSettings();
}

void NotificationsPageModel::setReels(const QString& kind, bool on) {
    // Refused until the off list has loaded, since the new list is built from it.
    if (!off_ || !reelsNoticeKinds().contains(kind) || !discover_)
        return;
    // Kept for the failure handler, which puts the whole list back and tells the user.
    const QStringList previous = *off_;
    off_ = reelsOffAfter(previous, kind, on);
    emit changed();
    QPointer<NotificationsPageModel> self(this);
    auto send = [](QPointer<NotificationsPageModel> self, SettingsDiscover* discover,
                   QStringList off) -> QCoro::Task<void> {
        auto call = discover->setNotificationsOff(off);
        QStringList stored = co_await call;
        if (!self)
            co_return;
        // The returned list wins over the one sent, so the switches follow the answer even where
        // the two differ.
        self->off_ = stored;
        emit self->changed();
    };
    detach(this, send(self, discover_, *off_), QStringLiteral("notice settings change"),
           [self, previous](const DetachFailure&) {
               if (!self)
                   return;
               self->off_ = previous;
               emit self->changed();
               self->say(self->texts().somethingWrong());
           });
}
