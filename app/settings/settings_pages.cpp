/*
 * Supplies the settings pages with their texts, rows and switch states, and turns a user's choice
 * into a change of the app settings. Getters for stored settings compute their value from the
 * settings object at each read and fall back to a fixed default when there is none. A choice goes
 * through write() to that object, whose changed() signal is passed on as the page's own so that
 * views read the getters again. State kept by a page itself, such as the measured size, the open
 * question or the expanded licences, is announced by emitting changed() directly. Slow engine work
 * runs in detached coroutines that hold the page through a QPointer and check it after waiting.
 */
#include "settings/settings_pages.h"

#include "l10n/number_format.h"
#include "l10n/plus/plus_l10n.h"
#include "l10n/shell/shell_l10n.h"
#include "platform/detach.h"
#include "settings/app_settings.h"
#include "settings/settings_blocks.h"
#include "settings/settings_engine.h"
#include "theme/tokens.h"

#include <QColor>
#include <QCoro/QCoroTask>
#include <cmath>

SettingsPageModel::SettingsPageModel(AppSettings* settings, const ShellL10n* texts, SettingsSay say,
                                     QObject* parent)
    : QObject(parent)
    , settings_(settings)
    , texts_(texts)
    , say_(std::move(say)) {
    // Signal to signal, so a change made elsewhere refreshes this page too. A page built with null
    // settings, as the licences page is, has to emit changed() itself.
    if (settings)
        connect(settings, &AppSettings::changed, this, &SettingsPageModel::changed);
}

SettingsPageModel::~SettingsPageModel() = default;

QString SettingsPageModel::backLabel() const {
    return texts().settingsBack();
}

const ShellL10n& SettingsPageModel::texts() const {
    return shellTextsOr(texts_);
}

// The settings are held by a QPointer, so a choice made after they are destroyed is dropped. The
// update runs detached: callers return without its result and must not assume that it has
// finished.
void SettingsPageModel::write(std::function<void(AppSettings&)> change) {
    if (!settings_)
        return;
    detach(this, settings_->update(std::move(change)), QStringLiteral("settings write"));
}

void SettingsPageModel::say(const QString& text) const {
    // Pages that pass {} hold an empty function here, and calling an empty std::function throws.
    if (say_)
        say_(text);
}

// --- data and storage -----------------------------------------------------------------------

DataStoragePageModel::DataStoragePageModel(AppSettings* settings, SettingsEngine* engine,
                                           QString localeName, const ShellL10n* texts,
                                           SettingsSay say, QObject* parent)
    : SettingsPageModel(settings, texts, std::move(say), parent)
    , engine_(engine)
    , locale_(std::move(localeName)) {}

DataStoragePageModel::~DataStoragePageModel() = default;

QString DataStoragePageModel::title() const {
    return texts().settingsData();
}

bool DataStoragePageModel::autoPhotos() const {
    return settings_ ? settings_->autoPhotos : true;
}

QString DataStoragePageModel::sizeText() const {
    return size_ ? l10n::formatBytes(*size_, locale_) : QStringLiteral("…");
}

QVariantMap DataStoragePageModel::labels() const {
    const ShellL10n& t = texts();
    return {{"autoPhotos", t.autoDownloadPhotos()},
            {"autoPhotosHint", t.autoDownloadPhotosHint()},
            {"saved", t.savedAttachments()},
            {"savedHint", t.savedAttachmentsHint()},
            {"clear", t.clearAttachments()},
            {"confirmText", t.clearAttachmentsConfirm()},
            {"confirmYes", t.clear()},
            {"cancel", t.cancel()}};
}

// Only this first-show path is guarded by the flag; answer() calls measure() directly, so the size
// is read again after a clearing.
void DataStoragePageModel::show() {
    if (shown_)
        return;
    shown_ = true;
    measure();
}

// Drops the old size first, so the page shows "…" while the engine counts. Each call takes a new
// round number and only the latest round may store its result. If round 1 is still waiting when a
// clearing starts round 2, a late answer from round 1 finds 1 != 2 and is discarded. The engine is
// a raw pointer, so it must outlive the page and the tasks started here.
void DataStoragePageModel::measure() {
    if (!engine_)
        return;
    size_.reset();
    const int round = ++measuring_;
    emit changed();
    QPointer<DataStoragePageModel> self(this);
    // The coroutine takes parameters instead of captures: parameters are copied into its frame,
    // while captures would live in the lambda object, which is gone once this function returns.
    auto run = [](QPointer<DataStoragePageModel> self, SettingsEngine* engine,
                  int round) -> QCoro::Task<void> {
        auto call = engine->attachmentCacheBytes();
        const int64_t bytes = co_await call;
        // A later measurement replaces this one.
        if (!self || self->measuring_ != round)
            co_return;
        self->size_ = bytes;
        emit self->changed();
    };
    detach(this, run(self, engine_, round), QStringLiteral("attachment size"),
           [](const DetachFailure&) {});
}

void DataStoragePageModel::setAutoPhotos(bool on) {
    write([on](AppSettings& s) { s.autoPhotos = on; });
}

// Only raises the question. Without an engine it is never raised, which is why answer() can use
// the engine without a check of its own.
void DataStoragePageModel::clear() {
    if (!engine_)
        return;
    confirming_ = true;
    emit changed();
}

void DataStoragePageModel::answer(bool yes) {
    if (!confirming_)
        return;
    // Lowered before the work starts, so a second answer to the same question stops at the check
    // above and cannot start another clearing.
    confirming_ = false;
    emit changed();
    if (!yes)
        return;
    QPointer<DataStoragePageModel> self(this);
    auto run = [](QPointer<DataStoragePageModel> self,
                  SettingsEngine* engine) -> QCoro::Task<void> {
        auto call = engine->clearAttachmentCache();
        const int cleared = co_await call;
        // The page may have been closed during the wait; the clearing itself is done by then, and
        // only the message and the new measurement are skipped.
        if (!self)
            co_return;
        self->say(self->texts().attachmentsCleared(cleared));
        self->measure();
    };
    // A failed clearing says nothing and keeps the size shown.
    detach(this, run(self, engine_), QStringLiteral("attachment clearing"),
           [](const DetachFailure&) {});
}

// --- appearance -----------------------------------------------------------------------------

AppearancePageModel::AppearancePageModel(AppSettings* settings, const PlusL10n* plus,
                                         const ShellL10n* texts, QObject* parent)
    : SettingsPageModel(settings, texts, {}, parent)
    , plus_(plus) {}

AppearancePageModel::~AppearancePageModel() = default;

const PlusL10n& AppearancePageModel::plus() const {
    // Built once, on the first call, and shared by every appearance page, so the returned
    // reference stays valid after a page is gone.
    static const std::unique_ptr<PlusL10n> english = lookupPlusL10n(Locale(QStringLiteral("en")));
    return plus_ ? *plus_ : *english;
}

QString AppearancePageModel::title() const {
    return plus().appearance();
}

QString AppearancePageModel::sectionLabel() const {
    return plus().colourTheme();
}

QVariantList AppearancePageModel::rows() const {
    const PlusL10n& p = plus();
    const AccentTheme current = accentByName(settings_ ? settings_->accent : QString());
    // Paired by position with the enum values 0 to 4 cast in the loop, so this order has to follow
    // AccentTheme. A new theme needs a name here and a higher loop bound.
    const QString names[] = {p.themeVarnok(), p.themeOcean(), p.themeForest(), p.themeSunset(),
                             p.themeMono()};
    QVariantList out;
    for (int i = 0; i < 5; ++i) {
        const auto theme = static_cast<AccentTheme>(i);
        const AccentColours c = accentColours(theme);
        out << QVariantMap{{"key", "accent-" + accentName(theme)},
                           {"theme", accentName(theme)},
                           {"name", names[i]},
                           {"light", QColor::fromRgba(c.fillLight)},
                           {"dark", QColor::fromRgba(c.fillDark)},
                           {"selected", theme == current}};
    }
    return out;
}

void AppearancePageModel::choose(const QString& name) {
    // Goes through the enum and back, so the stored text is a spelling that accentName() produces,
    // whatever the view passed in.
    const QString stored = accentName(accentByName(name));
    write([stored](AppSettings& s) { s.accent = stored; });
}

// --- chat settings --------------------------------------------------------------------------

namespace {

// Percentages, both offered by segments() and accepted by chooseTextScale(); the setting itself
// holds the fraction, 0.85 for 85.
constexpr int kTextSteps[] = {85, 100, 115, 130};

} // namespace

std::optional<std::pair<uint32_t, uint32_t>> wallpaperColours(int index) {
    static const std::pair<uint32_t, uint32_t> kTable[] = {
        {0xFFE3F7F1, 0xFFF7FAFB}, {0xFFE6EEF8, 0xFFF4F7FC}, {0xFFF8EDE3, 0xFFFDF8F3},
        {0xFFEDE7F6, 0xFFF8F5FC}, {0xFFFCE4EC, 0xFFFFF5F8}, {0xFFE8EEF1, 0xFFE8EEF1},
    };
    // Indexes count from 1 because 0 is the plain background: 1 reads kTable[0] and 6 reads
    // kTable[5]. The bound 6 also appears in wallpapers() and chooseWallpaper(), and all three
    // must grow with the table.
    if (index < 1 || index > 6)
        return std::nullopt;
    return kTable[index - 1];
}

ChatSettingsPageModel::ChatSettingsPageModel(AppSettings* settings,
                                             std::function<std::optional<bool>()> backupOn,
                                             std::function<void()> openBackup,
                                             const ShellL10n* texts, QObject* parent)
    : SettingsPageModel(settings, texts, {}, parent)
    , backupOn_(std::move(backupOn))
    , openBackup_(std::move(openBackup)) {}

ChatSettingsPageModel::~ChatSettingsPageModel() = default;

QString ChatSettingsPageModel::title() const {
    return texts().settingsChats();
}

QVariantMap ChatSettingsPageModel::labels() const {
    const ShellL10n& t = texts();
    return {{"textSize", t.textSize()},
            {"preview", t.textSizePreview()},
            {"wallpaper", t.wallpaper()},
            {"animatedEmoji", t.animatedEmoji()},
            {"animatedEmojiHint", t.animatedEmojiHint()},
            {"backup", t.chatBackup()},
            {"backupHint", t.chatBackupHint()}};
}

QVariantList ChatSettingsPageModel::segments() const {
    // Rounded, not truncated: 1.15 * 100 comes out just under 115 in floating point, and a plain
    // cast would give 114 and select no segment. A stored scale between the steps, such as 1.2,
    // leaves every segment unselected.
    const int current = int(std::lround((settings_ ? settings_->textScale : 1.0) * 100));
    QVariantList out;
    for (const int step : kTextSteps)
        out << QVariantMap{{"key", QStringLiteral("text-size-%1").arg(step)},
                           {"percent", step},
                           {"label", texts().textSizeStep(step)},
                           {"selected", step == current}};
    return out;
}

QVariantList ChatSettingsPageModel::wallpapers() const {
    const int current = settings_ ? settings_->wallpaper : 0;
    QVariantList out;
    for (int i = 0; i <= 6; ++i) {
        // Empty for index 0, which makes that tile plain and gives it invalid colours.
        const auto colours = wallpaperColours(i);
        out << QVariantMap{{"key", QStringLiteral("wallpaper-%1").arg(i)},
                           {"index", i},
                           {"label", i == 0 ? texts().wallpaperNone() : texts().wallpaperChoice(i)},
                           {"plain", !colours},
                           {"top", colours ? QColor::fromRgba(colours->first) : QColor()},
                           {"bottom", colours ? QColor::fromRgba(colours->second) : QColor()},
                           {"selected", i == current}};
    }
    return out;
}

bool ChatSettingsPageModel::animatedEmoji() const {
    return settings_ ? settings_->animatedEmoji : true;
}

// Tests that there is an answer, not what it says: a service without a key still shows the tile.
// The property is declared CONSTANT, so the presence of a service must not change while the page
// lives.
bool ChatSettingsPageModel::showBackup() const {
    return backupOn_ && backupOn_().has_value();
}

// No service and a service without a key both give an empty chip; only a held key gives the "on"
// text.
QString ChatSettingsPageModel::backupChip() const {
    const std::optional<bool> on = backupOn_ ? backupOn_() : std::nullopt;
    return on.value_or(false) ? texts().on() : QString();
}

// The steps act as the list of allowed values: 115 stores 1.15, while 110 matches nothing and
// writes nothing.
void ChatSettingsPageModel::chooseTextScale(int percent) {
    for (const int step : kTextSteps)
        if (step == percent)
            write([step](AppSettings& s) { s.textScale = step / 100.0; });
}

void ChatSettingsPageModel::chooseWallpaper(int index) {
    if (index >= 0 && index <= 6)
        write([index](AppSettings& s) { s.wallpaper = index; });
}

void ChatSettingsPageModel::setAnimatedEmoji(bool on) {
    write([on](AppSettings& s) { s.animatedEmoji = on; });
}

void ChatSettingsPageModel::openBackup() {
    // Asked again at the tap, since the view can call this whether or not it shows the tile.
    if (showBackup() && openBackup_)
        openBackup_();
}

// --- power saving and language --------------------------------------------------------------

QString PowerSavingPageModel::title() const {
    return texts().settingsPower();
}

bool PowerSavingPageModel::on() const {
    // Off when there are no settings, unlike the photo and emoji switches, which then read as on.
    return settings_ && settings_->powerSaving;
}

QString PowerSavingPageModel::switchTitle() const {
    return texts().powerSaving();
}

QString PowerSavingPageModel::hint() const {
    return texts().powerSavingHint();
}

void PowerSavingPageModel::setOn(bool on) {
    write([on](AppSettings& s) { s.powerSaving = on; });
}

// The codes are what the language setting stores. An entry added here gets a row in rows() and is
// accepted by choose() with no further change.
const QList<std::pair<QString, QString>>& languageSelfNames() {
    static const QList<std::pair<QString, QString>> kNames = {
        {"sv", "Svenska"},
        {"en", "English"},
        {"ar", QString::fromUtf8("العربية")},
        {"de", "Deutsch"},
        {"es", QString::fromUtf8("Español")},
        {"it", "Italiano"},
        {"pt", QString::fromUtf8("Português")},
        {"da", "Dansk"},
        {"nb", "Norsk"},
        {"fi", "Suomi"},
        {"ur", QString::fromUtf8("اردو")},
        {"fa", QString::fromUtf8("فارسی")},
        {"ckb", QString::fromUtf8("کوردی (سۆرانی)")},
        {"ku", QString::fromUtf8("Kurdî (Kurmancî)")},
    };
    return kNames;
}

QString LanguagePageModel::title() const {
    return texts().settingsLanguage();
}

QVariantList LanguagePageModel::rows() const {
    // An absent language means the device's own, so the system row is selected then. An empty
    // optional equals no code, and a stored code outside the table selects no row at all.
    const std::optional<QString> current = settings_ ? settings_->language : std::nullopt;
    QVariantList out;
    out << QVariantMap{{"key", "language-system"},
                       {"code", QString()},
                       {"label", texts().languageSystem()},
                       {"selected", !current}};
    for (const auto& [code, name] : languageSelfNames())
        out << QVariantMap{{"key", "language-" + code},
                           {"code", code},
                           {"label", name},
                           {"selected", current == code}};
    return out;
}

// An absent value is written for the system choice and the code itself for a listed language. With
// "sv" the setting becomes "sv"; with an unlisted code such as "xx" the function returns before
// writing, and the previous choice stays.
void LanguagePageModel::choose(const QString& code) {
    std::optional<QString> value;
    if (!code.isEmpty() && code != u"system") {
        bool known = false;
        for (const auto& entry : languageSelfNames())
            known = known || entry.first == code;
        if (!known)
            return;
        value = code;
    }
    write([value](AppSettings& s) { s.language = value; });
}

// --- licences -------------------------------------------------------------------------------

LicencesPageModel::LicencesPageModel(QList<std::pair<QString, QString>> entries,
                                     const ShellL10n* texts, QObject* parent)
    : SettingsPageModel(nullptr, texts, {}, parent)
    , entries_(std::move(entries))
    , expanded_(entries_.size(), false) {}

QString LicencesPageModel::title() const {
    return texts().licences();
}

// A collapsed row carries an empty text, so the long licence is handed over only once opened.
// expanded_ runs parallel to entries_ and takes its length from it in the constructor, which needs
// entries_ to stay declared first.
QVariantList LicencesPageModel::rows() const {
    QVariantList out;
    for (qsizetype i = 0; i < entries_.size(); ++i)
        out << QVariantMap{{"key", QStringLiteral("licence-%1").arg(i)},
                           {"index", int(i)},
                           {"name", entries_[i].first},
                           {"text", expanded_[i] ? entries_[i].second : QString()},
                           {"expanded", expanded_[i]}};
    return out;
}

// Flips one row and leaves the others as they are, so several licences can be open at once. The
// index comes from the view and is checked against the list before use.
void LicencesPageModel::toggle(int index) {
    if (index < 0 || index >= expanded_.size())
        return;
    expanded_[index] = !expanded_[index];
    emit changed();
}
