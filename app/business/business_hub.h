#pragma once

// How every business view reaches the controller of the running slot.

#include <QObject>
#include <QPointer>

class BusinessController;
class BusinessDirectory;
class QQuickItem;

// The process-wide holder of the running slot's controller; only the runner writes it.
class BusinessHub final : public QObject {
    Q_OBJECT
    Q_PROPERTY(QObject* current READ currentObject NOTIFY currentChanged)
public:
    static BusinessHub& instance();

    BusinessController* current() const;
    QObject* currentObject() const;
    void setCurrent(BusinessController* controller);
    // Clears current only when it still holds this controller.
    void clearIf(BusinessController* controller);

    // The join page of the add-account page's new slot (a NewSlotDevice), in the language of
    // `where`; null when the slot cannot join.
    Q_INVOKABLE QObject* joinScreen(QObject* slotDevice, QQuickItem* where) const;
    // The business line of an account row, in the language of `where`.
    Q_INVOKABLE QObject* accountBadge(const QString& slot, QQuickItem* where) const;

signals:
    void currentChanged();

private:
    BusinessHub() = default;
    QPointer<BusinessController> current_;
};

// One signal for a C++ view: the hub moved to another controller, or the current one changed.
class BusinessWatch final : public QObject {
    Q_OBJECT
public:
    explicit BusinessWatch(QObject* parent = nullptr);
    BusinessController* current() const;

signals:
    void changed();

private:
    void follow();
    QMetaObject::Connection followed_;
};

// The device-wide directory over the platform secret store, made on first use.
BusinessDirectory& businessDirectory();
// Null until something made it: the account badge shows nothing before.
BusinessDirectory* businessDirectoryIfMade();

// Registers BusinessHub for QML as the singleton "BusinessHub" of module Varnok.
void registerBusinessTypes();
