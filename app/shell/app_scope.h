#pragma once

#include <QObject>
#include <QPointer>
#include <QtQml/qqmlregistration.h>
#include <functional>
#include <memory>

class AppSettings;
class AppScopeAttached;
class CallManager;
class CallsScope;
class ChatEngine;
class ExpressionStore;
class PhoneAccounts;
class QQuickItem;

// What the app frame hands every screen below it, from the outside in: the settings, the account
// slots, the backup service, the overlay style, the text scale, the rebuild point, the app-lock
// gate, the expression store and the calls. One per root; QML reaches it as `AppScope.scope`.
class AppScope : public QObject {
    Q_OBJECT
    QML_ATTACHED(AppScopeAttached)
    Q_PROPERTY(QObject* settings READ settingsObject CONSTANT)
    Q_PROPERTY(QObject* accounts READ accountsObject CONSTANT)
    Q_PROPERTY(QObject* backup READ backup NOTIFY changed)
    Q_PROPERTY(QString overlayStyle READ overlayStyle NOTIFY changed)
    Q_PROPERTY(bool textScaler READ hasTextScaler NOTIFY changed)
    Q_PROPERTY(double textScale READ textScale NOTIFY changed)
    Q_PROPERTY(bool locked READ locked NOTIFY changed)
    Q_PROPERTY(QObject* callManager READ callManagerObject NOTIFY changed)
    // Above every page: rings, dismissals and the ongoing-call bar; none while no chat runs.
    Q_PROPERTY(QObject* calls READ callsObject NOTIFY callsChanged)
    Q_PROPERTY(bool rightToLeft READ rightToLeft WRITE setRightToLeft NOTIFY rightToLeftChanged)

public:
    // `gate` answers whether the app lock covers the app right now; `unlock` asks the device to
    // lift it.
    AppScope(AppSettings& settings, PhoneAccounts& accounts, double systemTextScale,
             std::function<bool()> gate, std::function<void()> unlock, QObject* parent = nullptr);
    ~AppScope() override;

    // The scope of the nearest item at or above `item` that was given one, or none.
    static AppScope* of(const QQuickItem* item);
    static AppScopeAttached* qmlAttachedProperties(QObject* object);

    AppSettings& settings() const { return settings_; }
    PhoneAccounts& accounts() const { return accounts_; }
    QObject* settingsObject() const;
    QObject* accountsObject() const;
    QObject* backup() const { return backup_; }
    // "light" over a dark theme, else "dark".
    QString overlayStyle() const;
    // Only a text scale other than 1 in the settings scales the system's factor.
    bool hasTextScaler() const;
    double textScale() const;
    bool locked() const { return gate_ && gate_(); }
    // The lock cover's one action.
    Q_INVOKABLE void unlock();
    CallManager* callManager() const;
    QObject* callManagerObject() const;
    ChatEngine* engine() const;
    CallsScope* calls() const { return callsScope_.get(); }
    QObject* callsObject() const;
    ExpressionStore* expressions() const { return expressions_; }
    bool rightToLeft() const { return rightToLeft_; }
    void setRightToLeft(bool rightToLeft);

    void setBackup(QObject* backup);
    // The running chat's parts; all null while no chat runs. The rebuild point then follows the
    // call manager instead of the settings.
    void setChat(CallManager* calls, ChatEngine* engine, ExpressionStore* expressions);
    // Tells every dependent to read again.
    void rebuild() { emit changed(); }

signals:
    void changed();
    void callsChanged();
    void rightToLeftChanged();

private:
    AppSettings& settings_;
    PhoneAccounts& accounts_;
    double systemTextScale_;
    std::function<bool()> gate_;
    std::function<void()> unlock_;
    QPointer<QObject> backup_;
    QPointer<CallManager> calls_;
    QPointer<ChatEngine> engine_;
    ExpressionStore* expressions_ = nullptr;
    QMetaObject::Connection rebuildPoint_;
    std::unique_ptr<CallsScope> callsScope_;
    bool rightToLeft_ = false;
};

// `AppScope.scope` on any item: the scope set on it, or else the one of its nearest ancestor.
class AppScopeAttached : public QObject {
    Q_OBJECT
    Q_PROPERTY(AppScope* scope READ scope WRITE setScope NOTIFY scopeChanged)

public:
    explicit AppScopeAttached(QObject* owner);

    AppScope* scope() const;
    void setScope(AppScope* scope);
    AppScope* ownScope() const { return own_; }

signals:
    void scopeChanged();

private:
    QPointer<AppScope> own_;
};
