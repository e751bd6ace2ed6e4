/*
 * Builds the settings home: grouped entries, a search over them, pending recovery warnings and the
 * theme picker. entrySections() makes the entries anew from the current inputs, and the list, the
 * search and activate() all draw on it, so they agree on keys and texts. Server work runs in
 * detached coroutines that hold the model by QPointer and check it after waiting. State changes
 * end in changed(), which makes the view read everything again. Most inputs may be missing, and
 * the part that needs one then does nothing or uses a default.
 */
#include "settings/settings_home.h"

#include "api/identity_records.h"
#include "l10n/discover/discover_l10n.h"
#include "l10n/number_format.h"
#include "l10n/plus/plus_l10n.h"
#include "l10n/shell/shell_l10n.h"
#include "platform/detach.h"
#include "platform/time.h"
#include "settings/app_settings.h"
#include "settings/settings_account.h"
#include "settings/settings_blocks.h"
#include "settings/settings_discover.h"
#include "settings/settings_pages.h"

#include <QCoro/QCoroTask>
#include <QDateTime>

// A set searchText replaces title and subtitle as the text to match; it is not added to them.
QString SettingsEntry::searchedText() const {
    return searchText ? *searchText : title + u' ' + subtitle;
}

QList<SettingsEntry> findEntries(const QList<SettingsSectionEntries>& sections,
                                 const QString& query) {
    const QString q = query.trimmed().toLower();
    QList<SettingsEntry> out;
    // Every text contains the empty string, so without this return a blank query would list every
    // entry.
    if (q.isEmpty())
        return out;
    for (const SettingsSectionEntries& section : sections)
        for (const SettingsEntry& entry : section.entries)
            if (entry.searchedText().toLower().contains(q))
                out << entry;
    return out;
}

QString languageName(const ShellL10n& t, const std::optional<QString>& language) {
    if (language == u"sv")
        return t.languageSwedish();
    if (language == u"en")
        return t.languageEnglish();
    if (language == u"ar")
        return t.languageArabic();
    // A language code other than the three above is looked up among the self names. A code not
    // found there, like no choice at all, ends at the system text.
    if (language)
        for (const auto& [code, name] : languageSelfNames())
            if (code == *language)
                return name;
    return t.languageSystem();
}

namespace {

QVariantMap entryView(const SettingsEntry& e) {
    return {{"key", e.key},           {"icon", e.icon}, {"title", e.title},
            {"subtitle", e.subtitle}, {"chip", e.chip}, {"badge", e.badge}};
}

} // namespace

SettingsHomeModel::SettingsHomeModel(Inputs inputs, QObject* parent)
    : QObject(parent)
    , in_(std::move(inputs)) {
    if (in_.settings)
        connect(in_.settings, &AppSettings::changed, this, &SettingsHomeModel::changed);
    // Connected by signature at run time, so the activity object needs no known type here, but it
    // must have a signal changed() without arguments.
    if (in_.activity)
        QObject::connect(in_.activity, SIGNAL(changed()), this, SIGNAL(changed()));
}

SettingsHomeModel::~SettingsHomeModel() = default;

const ShellL10n& SettingsHomeModel::texts() const {
    return shellTextsOr(in_.texts);
}

const PlusL10n& SettingsHomeModel::plus() const {
    // Built once on first use and kept, so the reference handed out stays valid when no catalogue
    // was given.
    static const std::unique_ptr<PlusL10n> english = lookupPlusL10n(Locale(QStringLiteral("en")));
    return in_.plus ? *in_.plus : *english;
}

const DiscoverL10n& SettingsHomeModel::discoverTexts() const {
    static const std::unique_ptr<DiscoverL10n> english =
        lookupDiscoverL10n(Locale(QStringLiteral("en")));
    return in_.discoverTexts ? *in_.discoverTexts : *english;
}

QVariantMap SettingsHomeModel::labels() const {
    const ShellL10n& t = texts();
    return {{"title", t.settings()},
            {"back", t.settingsBack()},
            {"search", t.searchSettings()},
            {"noneFound", t.noSettingsFound()},
            {"signOut", t.signOut()},
            {"recoveriesTitle", t.recoveriesTitle()},
            {"stopRecovery", t.stopRecovery()},
            {"theme", t.theme()}};
}

// Nothing is cached: each call reads settings, badge count and chips as they are now, and the
// order written here is the order on the page. The actions hold a plain pointer to this model, so
// they must run while it lives.
QList<SettingsSectionEntries> SettingsHomeModel::entrySections() const {
    const ShellL10n& t = texts();
    const DiscoverL10n& d = discoverTexts();
    const PlusL10n& p = plus();
    AppSettings* s = in_.settings;
    // Reading the entries changes nothing; only their actions, run later, change the home.
    auto* self = const_cast<SettingsHomeModel*>(this);
    // The kind is copied into each action, because the action runs after this function has
    // returned.
    auto open = [self](QString kind) { return [self, kind] { self->openKind(kind); }; };

    // Without settings the system text is shown; a stored value other than "system" or "dark"
    // shows the light text.
    const QString themeSubtitle = !s || s->theme == u"system" ? t.themeSystem()
                                  : s->theme == u"dark"       ? t.themeDark()
                                                              : t.themeLight();
    // The value has three states: unknown gives no chip, true gives the on text and false the off
    // text.
    const QString viewsChip = !profileViews_ ? QString() : *profileViews_ ? t.on() : t.off();
    QList<SettingsEntry> creator;
    creator << SettingsEntry{"settings-entry-activity",
                             "notifications_active",
                             t.activity(),
                             t.activityHint(),
                             {},
                             badgeCount(in_.unseen ? in_.unseen() : 0),
                             t.activity() + u' ' + t.activityHint(),
                             open("activity")};
    // The studio entry is left out of the list when not wanted, so neither search nor activate()
    // can reach it.
    if (in_.showStudio)
        creator << SettingsEntry{"settings-entry-studio",
                                 "videocam",
                                 t.creatorStudio(),
                                 t.creatorStudioHint(),
                                 {},
                                 {},
                                 {},
                                 [self] { self->startStudio(); }};
    creator << SettingsEntry{"settings-entry-saved",
                             "bookmark_border",
                             t.savedVideos(),
                             t.savedVideosHint(),
                             {},
                             {},
                             {},
                             open("savedReels")}
            << SettingsEntry{
                   "settings-entry-wallet", "toll", d.wallet(), t.walletHint(), {}, {}, {},
                   open("wallet")};
    return {
        {t.sectionAccount(),
         {{"settings-entry-account",
           "person_outline",
           t.settingsAccount(),
           t.settingsAccountHint(),
           {},
           {},
           {},
           open("account")},
          {"settings-entry-qr",
           "qr_code",
           t.myQrTitle(),
           t.shareInvite(),
           {},
           {},
           {},
           open("myQr")},
          {"settings-entry-verified",
           "verified",
           d.getVerified(),
           d.getVerifiedHint(),
           {},
           {},
           {},
           open("verified")}}},
        {t.sectionPrivacySecurity(),
         {{"settings-entry-privacy",
           "lock_outline",
           t.settingsPrivacy(),
           t.settingsPrivacyHint(),
           {},
           {},
           {},
           open("privacy")},
          {"settings-entry-protection",
           "shield",
           t.settingsProtection(),
           t.settingsProtectionHint(),
           s && s->appLock ? t.on() : QString(),
           {},
           {},
           open("protection")},
          {"settings-entry-devices",
           "devices",
           t.settingsDevices(),
           t.settingsDevicesHint(),
           {},
           {},
           {},
           open("devices")},
          {"settings-profile-views",
           "visibility",
           d.profileViewsTitle(),
           d.profileViewsRowHint(),
           viewsChip,
           {},
           d.profileViewsTitle() + u' ' + d.profileViewsRowHint(),
           [self] { self->openProfileViews(); }}}},
        {t.sectionCreator(), creator},
        {t.sectionApp(),
         {{"settings-entry-chats",
           "chat_bubble_outline",
           t.settingsChats(),
           t.settingsChatsHint(),
           {},
           {},
           {},
           open("chatSettings")},
          {"settings-entry-notifications",
           "notifications_none",
           t.settingsNotifications(),
           t.settingsNotificationsHint(),
           {},
           {},
           {},
           open("notifications")},
          {"settings-entry-data",
           "pie_chart_outline",
           t.settingsData(),
           t.settingsDataHint(),
           {},
           {},
           {},
           open("dataStorage")},
          {"settings-entry-power",
           "battery_saver",
           t.settingsPower(),
           s && s->powerSaving ? t.on() : t.settingsPowerHint(),
           {},
           {},
           {},
           open("powerSaving")},
          {"settings-entry-language",
           "language",
           t.settingsLanguage(),
           languageName(t, s ? s->language : std::nullopt),
           {},
           {},
           {},
           open("language")},
          {"settings-entry-theme",
           "dark_mode",
           t.theme(),
           themeSubtitle,
           {},
           {},
           {},
           [self] {
               // The picker belongs to the home itself, so this entry sets a flag instead of going
               // through openKind().
               self->themePicker_ = true;
               emit self->changed();
           }},
          {"settings-appearance",
           "palette",
           p.appearance(),
           p.appearanceHint(),
           {},
           {},
           {},
           open("appearance")}}},
        {t.sectionAbout(),
         {{"settings-entry-licences",
           "description",
           t.licences(),
           {},
           {},
           {},
           {},
           open("licences")}}},
    };
}

QVariantList SettingsHomeModel::sections() const {
    // While a search is under way the grouped list is empty, and the view takes its rows from
    // found().
    if (searching())
        return {};
    QVariantList out;
    for (const SettingsSectionEntries& section : entrySections()) {
        QVariantList entries;
        for (const SettingsEntry& e : section.entries)
            entries << entryView(e);
        out << QVariantMap{{"title", section.title}, {"entries", entries}};
    }
    return out;
}

QVariantList SettingsHomeModel::found() const {
    QVariantList out;
    for (const SettingsEntry& e : findEntries(entrySections(), query_))
        out << entryView(e);
    return out;
}

bool SettingsHomeModel::noneFound() const {
    // An empty query also finds nothing, so the result counts as "none found" only while
    // searching.
    return searching() && findEntries(entrySections(), query_).isEmpty();
}

QVariantList SettingsHomeModel::recoveries() const {
    QVariantList out;
    // The row key carries the id, so the recovery "7" gets the key "recovery-stop-7".
    for (const Warning& w : recoveries_)
        out << QVariantMap{{"id", w.id},
                           {"key", "recovery-stop-" + w.id},
                           {"text", texts().recoveryPending(w.date)}};
    return out;
}

QVariantList SettingsHomeModel::themeRows() const {
    const QString current = in_.settings ? in_.settings->theme : QStringLiteral("system");
    const ShellL10n& t = texts();
    const std::pair<QString, QString> modes[] = {
        {"system", t.themeSystem()}, {"light", t.themeLight()}, {"dark", t.themeDark()}};
    QVariantList out;
    for (const auto& [mode, label] : modes)
        out << QVariantMap{
            {"key", "theme-" + mode}, {"label", label}, {"selected", mode == current}};
    return out;
}

void SettingsHomeModel::setQuery(const QString& query) {
    // An unchanged text is dropped, so a field that writes back the value it just read does not
    // set off another round of changed().
    if (query == query_)
        return;
    query_ = query;
    emit changed();
}

void SettingsHomeModel::clearQuery() {
    setQuery({});
}

void SettingsHomeModel::show() {
    if (shown_)
        return;
    // Set before the loads start, so they are begun once however often the page is shown. Later
    // reloads come from stopRecovery() and openProfileViews().
    shown_ = true;
    loadRecoveries();
    loadProfileViews();
}

// Looks the key up in the full list, not in the search result, so it works the same during a
// search. An unknown key does nothing.
void SettingsHomeModel::activate(const QString& key) {
    for (const SettingsSectionEntries& section : entrySections())
        for (const SettingsEntry& e : section.entries)
            if (e.key == key && e.action) {
                // The list lives until the loop ends, so the entry stays valid even if its action
                // changes the model. Returning at once keeps a second entry from being run.
                e.action();
                return;
            }
}

void SettingsHomeModel::openKind(const QString& kind) {
    if (!in_.open)
        return;
    // The lambda captures nothing and takes its values as parameters. Parameters are copied into
    // the coroutine, while captures would vanish with the lambda when this method returns, before
    // the task may have finished.
    auto run = [](std::function<QCoro::Task<void>(QString)> open,
                  QString kind) -> QCoro::Task<void> {
        auto call = open(kind);
        co_await call;
    };
    detach(this, run(in_.open, kind), "open " + kind);
}

// Opens the profile views page and, once that task completes, loads the setting again, as it may
// have been changed there. If opening fails, the old chip stays.
void SettingsHomeModel::openProfileViews() {
    if (!in_.open)
        return;
    QPointer<SettingsHomeModel> self(this);
    auto run = [](QPointer<SettingsHomeModel> self,
                  std::function<QCoro::Task<void>(QString)> open) -> QCoro::Task<void> {
        auto call = open(QStringLiteral("profileViews"));
        co_await call;
        if (!self)
            co_return;
        // The next build starts a fresh load.
        self->profileViews_.reset();
        // Makes the answer of an older load out of date. A load begun in round 0 that answers in
        // round 1 is dropped and cannot overwrite the newer value.
        ++self->viewsRound_;
        // Without clearing this, loadProfileViews() would return at once.
        self->viewsLoading_ = false;
        self->loadProfileViews();
        // Announced before the new answer arrives, so the old chip goes away now.
        emit self->changed();
    };
    detach(this, run(self, in_.open), QStringLiteral("profile views"));
}

void SettingsHomeModel::loadProfileViews() {
    if (!in_.discover || viewsLoading_)
        return;
    // Stays set after the load ends, whether it succeeded or failed; openProfileViews() is what
    // clears it.
    viewsLoading_ = true;
    // The round at the start is kept with the task and compared with the current one when the
    // answer comes.
    const int round = viewsRound_;
    QPointer<SettingsHomeModel> self(this);
    auto run = [](QPointer<SettingsHomeModel> self, SettingsDiscover* discover,
                  int round) -> QCoro::Task<void> {
        auto call = discover->profileViewsOn();
        const bool on = co_await call;
        if (!self || self->viewsRound_ != round)
            co_return;
        self->profileViews_ = on;
        emit self->changed();
    };
    // A failed load shows no chip until the profile views screen was visited.
    detach(this, run(self, in_.discover, round), QStringLiteral("profile views load"),
           [](const DetachFailure&) {});
}

// Runs when the page is first shown and after each attempt to stop a recovery.
void SettingsHomeModel::loadRecoveries() {
    if (!in_.account)
        return;
    QPointer<SettingsHomeModel> self(this);
    auto run = [](QPointer<SettingsHomeModel> self, SettingsAccount* account,
                  QString locale) -> QCoro::Task<void> {
        auto call = account->recoveries();
        const QList<PendingRecovery> list = co_await call;
        if (!self)
            co_return;
        // The old rows are cleared only after the answer is here, so they stay visible during the
        // wait and after a failed load.
        self->recoveries_.clear();
        for (const PendingRecovery& r : list) {
            // Shown when the recovery has no ready time.
            QString date = QStringLiteral("—");
            if (r.readyAt)
                date = l10n::formatMediumDate(locale, toLocalDateTime(*r.readyAt).date());
            self->recoveries_.append({r.id, date});
        }
        emit self->changed();
    };
    detach(this, run(self, in_.account, in_.localeName), QStringLiteral("recoveries load"),
           [](const DetachFailure&) {});
}

// Cancels one recovery, tells the user how it went and reloads the list. The row is not removed
// here; it goes when the reloaded list no longer holds it.
void SettingsHomeModel::stopRecovery(const QString& id) {
    if (!in_.account)
        return;
    QPointer<SettingsHomeModel> self(this);
    const auto say = in_.say;
    // Both texts are copied before the wait, so the message does not need the model or its
    // catalogue later.
    const QString stopped = texts().recoveryStopped();
    const QString failed = texts().somethingWrong();
    // Said through the messenger taken now; the list is reloaded either way.
    auto afterwards = [self, say](const QString& text) {
        if (say)
            say(text);
        // Only the reload needs the model; the message above is said without it.
        if (self)
            self->loadRecoveries();
    };
    auto task = [](SettingsAccount* account, QString id,
                   std::function<void()> done) -> QCoro::Task<void> {
        auto call = account->cancelRecovery(id);
        co_await call;
        // Reached only when the cancel call did not throw. Otherwise the exception leaves the task
        // and the failure handler says the other text.
        done();
    };
    detach(this, task(in_.account, id, [afterwards, stopped] { afterwards(stopped); }),
           QStringLiteral("recovery stop"),
           [afterwards, failed](const DetachFailure&) { afterwards(failed); });
}

void SettingsHomeModel::chooseTheme(const QString& key) {
    // Turns a row key from themeRows() back into its mode: "theme-dark" gives "dark". A key that
    // matches no mode changes nothing and leaves the picker open.
    for (const char* mode : {"system", "light", "dark"})
        if (key == QLatin1String("theme-") + QLatin1String(mode)) {
            // The picker closes before the write starts, so a slow or failed write does not hold
            // it open.
            themePicker_ = false;
            emit changed();
            const QString value = QString::fromLatin1(mode);
            if (in_.settings)
                detach(this, in_.settings->update([value](AppSettings& s) { s.theme = value; }),
                       QStringLiteral("theme write"));
            return;
        }
}

void SettingsHomeModel::dismissTheme() {
    if (!themePicker_)
        return;
    themePicker_ = false;
    emit changed();
}

void SettingsHomeModel::signOut() {
    if (in_.signOut)
        in_.signOut();
}

// Asks the server for the current record first, and opens the studio only if that record allows
// posting.
void SettingsHomeModel::startStudio() {
    if (!in_.discover)
        return;
    QPointer<SettingsHomeModel> self(this);
    // The messenger and both texts are copied now, so the refusal and failure messages do not read
    // them from the model after the wait.
    const auto say = in_.say;
    const QString under16 = discoverTexts().under16();
    const QString failed = discoverTexts().loadFailed();
    auto run = [](QPointer<SettingsHomeModel> self, SettingsDiscover* discover,
                  std::function<void(const QString&)> say, QString under16) -> QCoro::Task<void> {
        auto call = discover->me();
        const SettingsDiscoverMe me = co_await call;
        if (!self)
            co_return;
        // A refusal is a normal answer, not an error: the message is said, the studio stays closed
        // and onStudioOpened is not called.
        if (!me.canPost) {
            if (say)
                say(under16);
            co_return;
        }
        if (self->in_.openStudio) {
            auto studio = self->in_.openStudio(me);
            co_await studio;
        }
        // Checked again because the model may have gone while the studio task was awaited. This
        // step also runs when no openStudio was given.
        if (self && self->in_.onStudioOpened)
            self->in_.onStudioOpened();
    };
    // Handles a failure of the record request and of the studio task alike, with the same text.
    detach(this, run(self, in_.discover, say, under16), QStringLiteral("studio"),
           [say, failed](const DetachFailure&) {
               if (say)
                   say(failed);
           });
}
