#pragma once

#include <QObject>
#include <QPointer>
#include <QString>
#include <QVariantList>
#include <functional>
#include <optional>

class AppSettings;
class PlusL10n;
class SettingsEngine;
class ShellL10n;

// Says one short text in the window's snack bar.
using SettingsSay = std::function<void(const QString&)>;

// What every settings page model shares: the app settings it rewords and rebuilds from, the
// catalogue it reads (English when none is given) and the snack bar.
class SettingsPageModel : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString title READ title NOTIFY changed)
    Q_PROPERTY(QString backLabel READ backLabel NOTIFY changed)
public:
    SettingsPageModel(AppSettings* settings, const ShellL10n* texts, SettingsSay say,
                      QObject* parent = nullptr);
    ~SettingsPageModel() override;

    virtual QString title() const = 0;
    QString backLabel() const;
    const ShellL10n& texts() const;

signals:
    void changed();

protected:
    // Applies a change through the settings, which notify and write the file.
    void write(std::function<void(AppSettings&)> change);
    void say(const QString& text) const;

    QPointer<AppSettings> settings_;
    const ShellL10n* texts_;
    SettingsSay say_;
};

// The data and storage page: the photo switch and, with an engine, the saved attachments' size
// and their clearing.
class DataStoragePageModel : public SettingsPageModel {
    Q_OBJECT
    Q_PROPERTY(bool autoPhotos READ autoPhotos NOTIFY changed)
    Q_PROPERTY(bool hasEngine READ hasEngine CONSTANT)
    Q_PROPERTY(QString sizeText READ sizeText NOTIFY changed)
    Q_PROPERTY(bool confirming READ confirming NOTIFY changed)
    Q_PROPERTY(QVariantMap labels READ labels NOTIFY changed)
public:
    DataStoragePageModel(AppSettings* settings, SettingsEngine* engine, QString localeName,
                         const ShellL10n* texts, SettingsSay say, QObject* parent = nullptr);
    ~DataStoragePageModel() override;

    QString title() const override;
    bool autoPhotos() const;
    bool hasEngine() const { return engine_ != nullptr; }
    // "…" until measured, and after a failed measurement.
    QString sizeText() const;
    bool confirming() const { return confirming_; }
    QVariantMap labels() const;
    std::optional<int64_t> size() const { return size_; }

    // The first build measures once; a later call does nothing.
    Q_INVOKABLE void show();
    Q_INVOKABLE void setAutoPhotos(bool on);
    // Asks first; `answer(true)` clears.
    Q_INVOKABLE void clear();
    Q_INVOKABLE void answer(bool yes);

private:
    void measure();

    SettingsEngine* engine_;
    QString locale_;
    bool shown_ = false;
    bool confirming_ = false;
    std::optional<int64_t> size_;
    int measuring_ = 0;
};

// The appearance page: one row per accent theme with its swatch, the current one checked.
class AppearancePageModel : public SettingsPageModel {
    Q_OBJECT
    Q_PROPERTY(QString sectionLabel READ sectionLabel NOTIFY changed)
    // Each row: key, name, light, dark (colours), selected.
    Q_PROPERTY(QVariantList rows READ rows NOTIFY changed)
public:
    AppearancePageModel(AppSettings* settings, const PlusL10n* plus, const ShellL10n* texts,
                        QObject* parent = nullptr);
    ~AppearancePageModel() override;

    QString title() const override;
    QString sectionLabel() const;
    QVariantList rows() const;
    Q_INVOKABLE void choose(const QString& name);

private:
    const PlusL10n& plus() const;
    const PlusL10n* plus_;
};

// The chat settings page: text size, chat background, animated emoji and the backup tile.
class ChatSettingsPageModel : public SettingsPageModel {
    Q_OBJECT
    Q_PROPERTY(QVariantMap labels READ labels NOTIFY changed)
    // Each segment: key, label, selected.
    Q_PROPERTY(QVariantList segments READ segments NOTIFY changed)
    // Each tile: key, label, top, bottom (colours; none for the plain one), plain, selected.
    Q_PROPERTY(QVariantList wallpapers READ wallpapers NOTIFY changed)
    Q_PROPERTY(bool animatedEmoji READ animatedEmoji NOTIFY changed)
    Q_PROPERTY(bool showBackup READ showBackup CONSTANT)
    Q_PROPERTY(QString backupChip READ backupChip NOTIFY changed)
public:
    // `backupOn` is absent without a backup service, else whether it holds a key.
    ChatSettingsPageModel(AppSettings* settings, std::function<std::optional<bool>()> backupOn,
                          std::function<void()> openBackup, const ShellL10n* texts,
                          QObject* parent = nullptr);
    ~ChatSettingsPageModel() override;

    QString title() const override;
    QVariantMap labels() const;
    QVariantList segments() const;
    QVariantList wallpapers() const;
    bool animatedEmoji() const;
    bool showBackup() const;
    QString backupChip() const;

    Q_INVOKABLE void chooseTextScale(int percent);
    Q_INVOKABLE void chooseWallpaper(int index);
    Q_INVOKABLE void setAnimatedEmoji(bool on);
    Q_INVOKABLE void openBackup();

private:
    std::function<std::optional<bool>()> backupOn_;
    std::function<void()> openBackup_;
};

// The top and bottom colours of chat background `index` (1 to 6); nothing for 0.
std::optional<std::pair<uint32_t, uint32_t>> wallpaperColours(int index);

class PowerSavingPageModel : public SettingsPageModel {
    Q_OBJECT
    Q_PROPERTY(bool on READ on NOTIFY changed)
    Q_PROPERTY(QString switchTitle READ switchTitle NOTIFY changed)
    Q_PROPERTY(QString hint READ hint NOTIFY changed)
public:
    using SettingsPageModel::SettingsPageModel;
    QString title() const override;
    bool on() const;
    QString switchTitle() const;
    QString hint() const;
    Q_INVOKABLE void setOn(bool on);
};

// The language page: "system" first, then the fourteen languages under their own names.
class LanguagePageModel : public SettingsPageModel {
    Q_OBJECT
    // Each row: key ("language-<code|system>"), code ("" for system), label, selected.
    Q_PROPERTY(QVariantList rows READ rows NOTIFY changed)
public:
    using SettingsPageModel::SettingsPageModel;
    QString title() const override;
    QVariantList rows() const;
    // "" or "system" follow the device.
    Q_INVOKABLE void choose(const QString& code);
};

// The fourteen language codes in the page's order, and each one's own name.
const QList<std::pair<QString, QString>>& languageSelfNames();

// The licences page: the app's name, then every registered licence, each opening to its text.
class LicencesPageModel : public SettingsPageModel {
    Q_OBJECT
    Q_PROPERTY(QString appName READ appName CONSTANT)
    // Each row: key, name, text, expanded.
    Q_PROPERTY(QVariantList rows READ rows NOTIFY changed)
public:
    // `entries` are the package names and texts in their registered order.
    LicencesPageModel(QList<std::pair<QString, QString>> entries, const ShellL10n* texts,
                      QObject* parent = nullptr);
    QString title() const override;
    QString appName() const { return QStringLiteral("Varnok"); }
    QVariantList rows() const;
    Q_INVOKABLE void toggle(int index);

private:
    QList<std::pair<QString, QString>> entries_;
    QList<bool> expanded_;
};
