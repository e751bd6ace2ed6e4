#include "shell/app_mount.h"

#include "l10n/l10n_qml.h"
#include "l10n/locale_scope.h"
#include "linking/desktop_link_screen_model.h"
#include "linking/desktop_linker.h"
#include "media/media_qml.h"
#include "media/save_dialog_request.h"
#include "platform/native_channels.h"
#include "settings/app_settings.h"
#include "shell/home_shell_state.h"
#include "shell/licences.h"
#include "shell/quillmoor_app_state.h"
#include "shell/shell_types.h"

#include <QDir>
#include <QFontDatabase>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <cstdio>

void loadBundledFonts(const QString& assetsDir) {
    const QDir fonts(QDir(assetsDir).filePath("fonts"));
    for (const QString& name : fonts.entryList({"*.woff2", "*.ttf", "*.otf"}, QDir::Files))
        QFontDatabase::addApplicationFont(fonts.filePath(name));
}

AppMount::AppMount() = default;

void AppMount::mountSaveDialog(QQuickWindow& window) {
    // Saving a copy of a received file asks through this dialog; without it saving still
    // fails plainly (no handler) rather than blocking.
    saveRequest_ = std::make_unique<SaveDialogRequest>();
    QQmlComponent component(engine_.get(), QUrl("qrc:/varnok/media/SaveCopyDialog.qml"));
    QObject* object = component.createWithInitialProperties(
        {{"request", QVariant::fromValue(static_cast<QObject*>(saveRequest_.get()))}});
    auto* item = qobject_cast<QQuickItem*>(object);
    if (component.isError() || !item) {
        delete object;
        std::fprintf(stderr, "Varnok: %s\n", qPrintable(component.errorString().trimmed()));
        return;
    }
    saveDialog_.reset(item);
    item->setParentItem(window.contentItem());
    installSaveCopy(NativeChannels::instance(), *saveRequest_);
}

AppMount::~AppMount() {
    saveDialog_.reset();
    saveRequest_.reset();
    root_.reset();
    state_.reset();
    engine_.reset();
    locale_.reset();
}

void AppMount::followLanguage() {
    const std::optional<QString>& language = state_->settings().language;
    locale_->setFixedLocale(language ? std::optional(Locale::parse(*language)) : std::nullopt);
    locale_->applyToApplication();
}

bool AppMount::mount(QQuickWindow& window, const QString& assetsDir, const QStringList&) {
    registerBundledLicences(assetsDir);
    loadBundledFonts(assetsDir);
    // The media scratch folder is cleared here once media lands; nothing to clear yet.
    registerShellTypes();
    registerMediaQml();

    engine_ = std::make_unique<QQmlEngine>();
    state_ = QuillmoorAppState::forProduction(window);
    // Installed before the root loads, so the first build already has the texts; the scope only
    // reloads when the resolved locale really changes.
    locale_ = std::make_unique<LocaleScope>(appDelegates());
    installLocaleScope(*engine_, *locale_);
    followLanguage();
    QObject::connect(&state_->settings(), &AppSettings::changed, locale_.get(),
                     [this] { followLanguage(); });
    QQmlComponent component(engine_.get(), QUrl("qrc:/varnok/shell/QuillmoorApp.qml"));
    QObject* object = component.createWithInitialProperties(
        {{"appState", QVariant::fromValue(static_cast<QObject*>(state_.get()))}});
    auto* item = qobject_cast<QQuickItem*>(object);
    if (component.isError() || !item) {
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
    mountSaveDialog(window);
    state_->start();
    return true;
}
