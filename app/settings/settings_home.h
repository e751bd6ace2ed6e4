#pragma once

#include <QCoro/QCoroFwd>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QVariantList>
#include <QVariantMap>
#include <functional>
#include <optional>

class AppSettings;
class DiscoverL10n;
class PlusL10n;
class SettingsAccount;
class SettingsDiscover;
class ShellL10n;
struct SettingsDiscoverMe;

// One entry of the settings home: what its row shows, what the search reads and what a tap does.
struct SettingsEntry {
    QString key;
    QString icon;
    QString title;
    QString subtitle;
    QString chip;
    QString badge;
    // Matched in place of the title and subtitle.
    std::optional<QString> searchText;
    std::function<void()> action;

    QString searchedText() const;
};

struct SettingsSectionEntries {
    QString title;
    QList<SettingsEntry> entries;
};

// The entries whose search text holds the query (trimmed, lower-cased), in section order.
QList<SettingsEntry> findEntries(const QList<SettingsSectionEntries>& sections,
                                 const QString& query);

// The subtitle of the language entry: the chosen language's own name, else "Phone language".
QString languageName(const ShellL10n& texts, const std::optional<QString>& language);

// The settings home: recovery warnings, the search, the five sections of entries or the search
// result, and the sign-out button. Everything it shows is decided here.
class SettingsHomeModel : public QObject {
    Q_OBJECT
    Q_PROPERTY(QVariantMap labels READ labels NOTIFY changed)
    Q_PROPERTY(QString query READ query WRITE setQuery NOTIFY changed)
    Q_PROPERTY(bool showClear READ showClear NOTIFY changed)
    Q_PROPERTY(bool searching READ searching NOTIFY changed)
    Q_PROPERTY(bool showProfileCard READ showProfileCard CONSTANT)
    // Each section: title, entries (key, icon, title, subtitle, chip, badge).
    Q_PROPERTY(QVariantList sections READ sections NOTIFY changed)
    Q_PROPERTY(QVariantList found READ found NOTIFY changed)
    Q_PROPERTY(bool noneFound READ noneFound NOTIFY changed)
    // Each warning: id, key, text.
    Q_PROPERTY(QVariantList recoveries READ recoveries NOTIFY changed)
    Q_PROPERTY(bool themePicker READ themePicker NOTIFY changed)
    Q_PROPERTY(QVariantList themeRows READ themeRows NOTIFY changed)
public:
    struct Inputs {
        AppSettings* settings = nullptr;
        SettingsAccount* account = nullptr;
        SettingsDiscover* discover = nullptr;
        bool hasEngine = false;
        bool showStudio = false;
        std::function<void()> onStudioOpened;
        // The unseen Discover notices; `activity` emits changed() when the count changes.
        std::function<int()> unseen;
        QObject* activity = nullptr;
        // Pushes the page of a navigator kind and returns once it is closed.
        std::function<QCoro::Task<void>(QString)> open;
        // The studio flow for a record that may post; returns when it has ended.
        std::function<QCoro::Task<void>(SettingsDiscoverMe)> openStudio;
        std::function<void()> signOut;
        std::function<void(const QString&)> say;
        QString localeName = QStringLiteral("en");
        const ShellL10n* texts = nullptr;
        const PlusL10n* plus = nullptr;
        const DiscoverL10n* discoverTexts = nullptr;
    };

    explicit SettingsHomeModel(Inputs inputs, QObject* parent = nullptr);
    ~SettingsHomeModel() override;

    QVariantMap labels() const;
    QString query() const { return query_; }
    void setQuery(const QString& query);
    bool showClear() const { return !query_.isEmpty(); }
    bool searching() const { return !query_.trimmed().isEmpty(); }
    bool showProfileCard() const { return in_.hasEngine; }
    QVariantList sections() const;
    QVariantList found() const;
    bool noneFound() const;
    QVariantList recoveries() const;
    bool themePicker() const { return themePicker_; }
    QVariantList themeRows() const;

    // The entries as they are now, for the view and the search.
    QList<SettingsSectionEntries> entrySections() const;
    std::optional<bool> profileViewsOn() const { return profileViews_; }

    // The first show loads the recoveries and the profile views.
    Q_INVOKABLE void show();
    Q_INVOKABLE void activate(const QString& key);
    Q_INVOKABLE void stopRecovery(const QString& id);
    Q_INVOKABLE void clearQuery();
    Q_INVOKABLE void chooseTheme(const QString& key);
    Q_INVOKABLE void dismissTheme();
    Q_INVOKABLE void signOut();

signals:
    void changed();

private:
    void loadRecoveries();
    void loadProfileViews();
    void openKind(const QString& kind);
    void openProfileViews();
    void startStudio();
    const ShellL10n& texts() const;
    const PlusL10n& plus() const;
    const DiscoverL10n& discoverTexts() const;

    Inputs in_;
    QString query_;
    bool shown_ = false;
    bool themePicker_ = false;
    struct Warning {
        QString id;
        QString date;
    };
    QList<Warning> recoveries_;
    bool viewsLoading_ = false;
    std::optional<bool> profileViews_;
    int viewsRound_ = 0;
};
