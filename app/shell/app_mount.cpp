/*
 * Builds the app inside a window the host supplies and takes it down again. Mounting first sets up
 * what the whole process shares (licences, fonts, sound assets, QML types), then makes the engine,
 * the state and the locale scope, loads the root item and lays the dialogs over it. Several of
 * these objects are owned here yet also handed out as raw pointers through install-style calls, so
 * the destructor withdraws those pointers before it frees what they point to. The font helpers
 * need no engine; they work on Qt's application-wide font tables.
 */
#include "shell/app_mount.h"

#include "calls/screens/call_screen_host.h"
#include "chat/animated_emoji_model.h"
#include "chat/attachment_view.h"
#include "chat/voice/media_devices.h"
#include "creator/analytics_screen.h"
#include "discover/reel_frame_images.h"
#include "filters/filter_strips.h"
#include "l10n/app_language.h"
#include "l10n/calls/calls_l10n.h"
#include "l10n/l10n.h"
#include "l10n/l10n_qml.h"
#include "l10n/locale_scope.h"
#include "l10n/toolkit/toolkit_l10n.h"
#include "linking/desktop_link_screen_model.h"
#include "linking/desktop_linker.h"
#include "media/file_pick_request.h"
#include "media/media_qml.h"
#include "media/save_dialog_request.h"
#include "media/video_pipeline/video_pipeline.h"
#include "platform/detach.h"
#include "platform/native_channels.h"
#include "platform/screen_capture.h"
#include "settings/app_settings.h"
#include "shell/desktop_keys.h"
#include "shell/filter_openers.h"
#include "shell/home_shell_state.h"
#include "shell/licences.h"
#include "shell/pick_requests.h"
#include "shell/quillmoor_app_state.h"
#include "shell/shell_types.h"
#include "sounds/app_sounds.h"
#include "theme/theme.h"

#include <QCoro/QCoroTask>
#include <QDebug>
#include <QDir>
#include <QFont>
#include <QFontDatabase>
#include <QGuiApplication>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <cstdio>
#include <map>

QString meantFontFamily(const QString& fileName, const QString& loadedFamily) {
    // Cuts at the first dash, then at the first dot, so "inter-latin-400.woff2" and "inter.ttf"
    // both give "inter".
    const QString prefix = fileName.section(u'-', 0, 0).section(u'.', 0, 0);
    if (prefix.isEmpty() || !loadedFamily.startsWith(prefix + u' ', Qt::CaseInsensitive))
        return {};
    // Cut from the loaded name rather than the file name, which keeps the font's own capitals:
    // "Figtree", not "figtree".
    return loadedFamily.left(prefix.size());
}

QStringList fontFilesToLoad(const QStringList& names) {
    QStringList out;
    for (const QString& name : names) {
        // "inter-latin-ext-400.woff2" becomes "inter-latin-400.woff2" and is dropped if that file
        // is listed too. A name without the marker equals its base and is kept, as is an ext file
        // that has no plain counterpart.
        const QString base =
            QString(name).replace(QStringLiteral("-latin-ext-"), QStringLiteral("-latin-"));
        if (base != name && names.contains(base))
            continue;
        out << name;
    }
    return out;
}

void loadBundledFonts(const QString& assetsDir) {
    const QDir fonts(QDir(assetsDir).filePath("fonts"));
    // Meant family -> the shortest family loaded for it.
    std::map<QString, QString> standIns;
    for (const QString& name :
         fontFilesToLoad(fonts.entryList({"*.woff2", "*.ttf", "*.otf"}, QDir::Files))) {
        const int id = QFontDatabase::addApplicationFont(fonts.filePath(name));
        // Qt gives -1 for a file it cannot load; the remaining files are still tried.
        if (id < 0) {
            qDebug().noquote() << "font not loaded: " + name;
            continue;
        }
        for (const QString& family : QFontDatabase::applicationFontFamilies(id)) {
            const QString meant = meantFontFamily(name, family);
            if (meant.isEmpty())
                continue;
            // The lookup adds an empty entry for a new family, which the first candidate fills. Of
            // "Figtree Light" and "Figtree SemiBold" the shorter, "Figtree Light", ends up
            // standing in for "Figtree".
            QString& shortest = standIns[meant];
            if (shortest.isEmpty() || family.size() < shortest.size())
                shortest = family;
        }
    }
    const QStringList known = QFontDatabase::families();
    for (const auto& [meant, family] : standIns)
        if (!known.contains(meant, Qt::CaseInsensitive))
            QFont::insertSubstitution(meant, family);
}

void useBodyFont() {
    // A family list skips substitutions, so it names the family the body font was loaded under.
    const ThemeSpec theme = buildTheme(Brightness::light);
    // Starts from the current application font, so its size and other attributes stay and just the
    // families change.
    QFont body = QGuiApplication::font();
    body.setFamilies(QStringList{QFont::substitute(theme.bodyFont)} + theme.fallbacks +
                     QStringList{theme.emojiFont});
    QGuiApplication::setFont(body);
}

// Defined here because the header merely forward-declares the member types, and unique_ptr needs
// them complete to destroy them.
AppMount::AppMount() = default;

void useAppFonts(const QString& assetsDir) {
    // Loading comes first: useBodyFont() looks up the substitutions that it registers.
    loadBundledFonts(assetsDir);
    useBodyFont();
}

void AppMount::mountSaveDialog(QQuickWindow& window) {
    // Saving a copy of a received file asks through this dialog; without it saving still
    // fails plainly (no handler) rather than blocking.
    saveRequest_ = std::make_unique<SaveDialogRequest>();
    QQmlComponent component(engine_.get(), QUrl("qrc:/varnok/media/SaveCopyDialog.qml"));
    // Passed as an initial property, so the dialog's bindings see the request from their first
    // evaluation.
    QObject* object = component.createWithInitialProperties(
        {{"request", QVariant::fromValue(static_cast<QObject*>(saveRequest_.get()))}});
    auto* item = qobject_cast<QQuickItem*>(object);
    // Covers a component that fails to load and one whose root is not an item; in the first case
    // object may be null, which delete accepts.
    if (component.isError() || !item) {
        delete object;
        std::fprintf(stderr, "Varnok: %s\n", qPrintable(component.errorString().trimmed()));
        return;
    }
    // The unique_ptr owns the dialog. setParentItem() sets the visual parent alone and takes no
    // ownership.
    saveDialog_.reset(item);
    item->setParentItem(window.contentItem());
    // Published after the dialog exists, so no caller is given a request that nothing on screen
    // would answer.
    installSaveCopy(NativeChannels::instance(), *saveRequest_);
    SaveDialogRequest::install(saveRequest_.get());
    creator::installCsvSaveDialog(saveRequest_.get());
    installVideoPipeline(NativeChannels::instance());
    installScreenCaptureHandler(NativeChannels::instance());
}

// Follows the same steps as mountSaveDialog(): request first, dialog over it, and install() last,
// reached only when the dialog has loaded.
void AppMount::mountPickDialog(QQuickWindow& window) {
    pickRequest_ = std::make_unique<FilePickRequest>();
    QQmlComponent component(engine_.get(), QUrl("qrc:/varnok/media/FilePickDialog.qml"));
    QObject* object = component.createWithInitialProperties(
        {{"request", QVariant::fromValue(static_cast<QObject*>(pickRequest_.get()))}});
    auto* item = qobject_cast<QQuickItem*>(object);
    if (component.isError() || !item) {
        delete object;
        std::fprintf(stderr, "Varnok: %s\n", qPrintable(component.errorString().trimmed()));
        return;
    }
    pickDialog_.reset(item);
    item->setParentItem(window.contentItem());
    FilePickRequest::install(pickRequest_.get());
}

// The caller takes ownership of the returned item; the request stays with whoever made it and must
// outlive the item.
QQuickItem* AppMount::mountOverlay(QQuickWindow& window, const QUrl& url, QObject* request) {
    QQmlComponent component(engine_.get(), url);
    QObject* object =
        component.createWithInitialProperties({{"request", QVariant::fromValue(request)}});
    auto* item = qobject_cast<QQuickItem*>(object);
    if (component.isError() || !item) {
        delete object;
        std::fprintf(stderr, "Varnok: %s\n", qPrintable(component.errorString().trimmed()));
        return nullptr;
    }
    QQuickItem* content = window.contentItem();
    item->setParentItem(content);
    // The signals below report later changes only, so the current size is set by hand once.
    item->setSize(content->size());
    // With the item as context object, Qt drops the connection when the item is destroyed, and the
    // captured pointer is not used after that.
    QObject::connect(content, &QQuickItem::widthChanged, item,
                     [item, content] { item->setWidth(content->width()); });
    QObject::connect(content, &QQuickItem::heightChanged, item,
                     [item, content] { item->setHeight(content->height()); });
    return item;
}

void AppMount::mountDateTimePickers(QQuickWindow& window) {
    dateRequest_ = std::make_unique<DatePickRequest>();
    timeRequest_ = std::make_unique<TimePickRequest>();
    // Dereferences locale_, so mount() must have made the scope before it calls this.
    const ToolkitL10n& words = toolkitTexts(contextOf(*locale_));
    dateRequest_->setTexts(words.ok(), words.cancel());
    timeRequest_->setTexts(words.ok(), words.cancel());
    datePicker_.reset(
        mountOverlay(window, QUrl("qrc:/varnok/shell/DatePickerDialog.qml"), dateRequest_.get()));
    timePicker_.reset(
        mountOverlay(window, QUrl("qrc:/varnok/shell/TimePickerDialog.qml"), timeRequest_.get()));
    // Each request is published only if its own dialog loaded; one picker can fail while the other
    // stays available.
    DatePickRequest::install(datePicker_ ? dateRequest_.get() : nullptr);
    TimePickRequest::install(timePicker_ ? timeRequest_.get() : nullptr);
}

// Takes things down users first. The static pointers are cleared before their requests are freed,
// dialogs go before the requests they were given, and the root item goes before the state it holds
// as a property. The engine outlives the items it created. Every step also works after a failed or
// absent mount, since resetting an empty unique_ptr does nothing.
AppMount::~AppMount() {
    // Its callback holds a raw pointer to the state, so it goes before state_.
    keys_.reset();
    DatePickRequest::install(nullptr);
    TimePickRequest::install(nullptr);
    creator::installCsvSaveDialog(nullptr);
    SaveDialogRequest::install(nullptr);
    datePicker_.reset();
    timePicker_.reset();
    dateRequest_.reset();
    timeRequest_.reset();
    FilePickRequest::install(nullptr);
    pickDialog_.reset();
    pickRequest_.reset();
    saveDialog_.reset();
    saveRequest_.reset();
    root_.reset();
    installFilterOpeners(nullptr, nullptr);
    state_.reset();
    engine_.reset();
    // The callback captured the raw scope pointer, so it is removed before locale_ is freed, as is
    // the one AppLanguage follows.
    CallScreenHost::instance().context.texts = nullptr;
    AppLanguage::instance().follow(nullptr);
    locale_.reset();
}

void AppMount::followLanguage() {
    const std::optional<QString>& language = state_->settings().language;
    // Runs once during mount and again on every settings change, whatever setting changed. An
    // unset language passes nullopt, which fixes no locale.
    locale_->setFixedLocale(language ? std::optional(Locale::parse(*language)) : std::nullopt);
}

bool AppMount::mount(QQuickWindow& window, const QString& assetsDir, const QStringList&) {
    // The state is built while the argument is evaluated, so before the other overload loads fonts
    // or registers any type.
    return mount(window, assetsDir, QuillmoorAppState::forProduction(window));
}

bool AppMount::mount(QQuickWindow& window, const QString& assetsDir,
                     std::unique_ptr<QuillmoorAppState> state) {
    registerBundledLicences(assetsDir);
    useAppFonts(assetsDir);
    DeviceSoundPlayer::setAssetsDir(assetsDir);
    // Recordings and playback copies left by the last run go before anything can make new ones;
    // nobody waits for it.
    detach(nullptr, clearMediaScratch(), QStringLiteral("clear media scratch"));
    // QML resolves type names when it compiles a component, so registration has to precede the
    // root component below.
    registerShellTypes();
    registerMediaQml();
    registerFiltersQml();

    engine_ = std::make_unique<QQmlEngine>();
    // The QML modules built into the app (the profile widgets) live under this resource path.
    engine_->addImportPath(QStringLiteral("qrc:/qt/qml"));
    attachment_images::install(*engine_);
    reel_frames::install(*engine_);
    state_ = std::move(state);
    // Installed before the root loads, so the first build already has the texts; the scope only
    // reloads when the resolved locale really changes.
    locale_ = std::make_unique<LocaleScope>(appDelegates());
    locale_->setAppliesToApplication(true);
    installLocaleScope(*engine_, *locale_);
    // Needs both state_ and locale_, and runs before the root loads so that the first texts are
    // already in the chosen language.
    followLanguage();
    AppLanguage::instance().follow(locale_.get());
    // The call screens read their texts in the window's language.
    CallScreenHost::instance().context.texts = [scope = locale_.get()]() -> const CallsL10n& {
        BuildContext now;
        now.scope = scope;
        return L10nContext::callsL10n(now);
    };
    CallScreenHost::instance().channels = &NativeChannels::instance();
    installFilterOpeners(state_->navigator(), locale_.get());
    // The scope is the context object, so the connection ends with it at the latest.
    QObject::connect(&state_->settings(), &AppSettings::changed, locale_.get(),
                     [this] { followLanguage(); });
    AnimatedEmojiModel::useAssets(assetsDir);
    AnimatedEmojiModel::useSettings(&state_->settings());
    AnimatedEmojiModel::useReduceMotion(state_->reduceMotion());
    QQmlComponent component(engine_.get(), QUrl("qrc:/varnok/shell/QuillmoorApp.qml"));
    QObject* object = component.createWithInitialProperties(
        {{"appState", QVariant::fromValue(static_cast<QObject*>(state_.get()))}});
    auto* item = qobject_cast<QQuickItem*>(object);
    if (component.isError() || !item) {
        // The engine, state and scope made so far stay in place after a failure; the destructor
        // clears them.
        delete object;
        std::fprintf(stderr, "Varnok: %s\n", qPrintable(component.errorString().trimmed()));
        return false;
    }
    root_.reset(item);
    item->setParentItem(window.contentItem());
    item->setSize(window.contentItem()->size());
    QObject::connect(window.contentItem(), &QQuickItem::widthChanged, item,
                     [item, &window] { item->setWidth(window.contentItem()->width()); });
    QObject::connect(window.contentItem(), &QQuickItem::heightChanged, item,
                     [item, &window] { item->setHeight(window.contentItem()->height()); });
    // Parented after the root item: among siblings of equal z, Qt Quick paints later ones on top.
    mountSaveDialog(window);
    mountPickDialog(window);
    mountDateTimePickers(window);
    keys_ =
        std::make_unique<DesktopKeys>(window, [state = state_.get()] { return state->goBack(); });
    // Comes last, so whatever the state opens on starting finds the root item in place and the
    // dialogs already set up.
    state_->start();
    return true;
}
