#pragma once

#include <QCoro/QCoroFwd>
#include <QObject>
#include <QPointer>
#include <QString>
#include <memory>
#include <optional>

class SettingsDiscover;
class ShellL10n;

// The given catalogue, or the English one when none is given.
const ShellL10n& shellTextsOr(const ShellL10n* texts);

// A badge's text: empty for no badge (0 or less), the count below 100, else "99+".
QString badgeCount(int count);

// The name of the icon font's glyph to draw for `name`: chevrons and arrows point the other way
// in a right-to-left layout. Empty while the icon font is not loaded, so nothing is drawn.
QString settingsIconGlyph(const QString& name, bool rightToLeft, bool fontLoaded);
// Whether the icon font's family is known to the font database.
bool settingsIconFontLoaded();
// The icon font's family name.
QString settingsIconFamily();

// The QML face of the icon helpers, registered as the singleton SettingsIcons.
class SettingsIcons : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString family READ family CONSTANT)
public:
    using QObject::QObject;
    QString family() const { return settingsIconFamily(); }
    Q_INVOKABLE QString glyph(const QString& name, bool rightToLeft) const;
};

// A switch row whose value lives on a server: on and disabled until its one load answers, then
// the loaded value; a change shows at once and flips back silently when the server refuses.
class ServerSwitchModel : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString title READ title NOTIFY changed)
    Q_PROPERTY(QString hint READ hint NOTIFY changed)
    Q_PROPERTY(bool on READ on NOTIFY changed)
    Q_PROPERTY(bool enabled READ enabled NOTIFY changed)
public:
    struct Loaded {
        bool value;
        bool enabled;
    };

    explicit ServerSwitchModel(const ShellL10n* texts, QObject* parent = nullptr);
    ~ServerSwitchModel() override;

    virtual QString title() const = 0;
    virtual QString hint() const = 0;
    bool on() const { return shown_.value_or(true); }
    bool enabled() const { return loaded_ && enabled_; }
    bool loaded() const { return loaded_; }

    // Starts the one load; later calls do nothing.
    Q_INVOKABLE void show();
    Q_INVOKABLE void toggle(bool value);

signals:
    void changed();

protected:
    virtual QCoro::Task<Loaded> load() = 0;
    virtual QCoro::Task<void> send(bool value) = 0;
    const ShellL10n& texts() const;

private:
    static QCoro::Task<void> runLoad(QPointer<ServerSwitchModel> self);
    static QCoro::Task<void> runSend(QPointer<ServerSwitchModel> self, bool value);

    const ShellL10n* texts_;
    bool started_ = false;
    bool loaded_ = false;
    bool enabled_ = false;
    std::optional<bool> shown_;
};

// The privacy page's switch for whether the public profile can be found in search; enabled only
// for an account with a public profile.
class SearchableTileModel : public ServerSwitchModel {
    Q_OBJECT
public:
    // `texts` may be null for English.
    SearchableTileModel(SettingsDiscover* discover, const ShellL10n* texts,
                        QObject* parent = nullptr);
    QString title() const override;
    QString hint() const override;

protected:
    QCoro::Task<Loaded> load() override;
    QCoro::Task<void> send(bool value) override;

private:
    SettingsDiscover* discover_;
};
