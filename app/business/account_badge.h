#pragma once

// The business line under an account row: the business's name and the seat's role.

#include "l10n/catalogue.h"

#include <QObject>
#include <QString>
#include <functional>

class BusinessDirectory;
class BusinessL10n;

class BusinessAccountBadgeModel final : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString slot READ slot CONSTANT)
    // False before any directory exists and for a slot without a seat.
    Q_PROPERTY(bool shown READ shown NOTIFY changed)
    // "Bakery · Owner"; "Business · Owner" for an unnamed business.
    Q_PROPERTY(QString text READ text NOTIFY changed)
    Q_PROPERTY(QString key READ key CONSTANT)
public:
    // Where the device's directory is once made; the app's is made by the first business runner.
    using Directory = std::function<BusinessDirectory*()>;

    BusinessAccountBadgeModel(QString slot, BuildContext ctx, Directory directory,
                              QObject* parent = nullptr);

    QString slot() const { return slot_; }
    bool shown() const;
    QString text() const;
    QString key() const { return QStringLiteral("account-business-") + slot_; }

signals:
    void changed();

private:
    // Follows the directory's changes once it exists; a badge is made each time the sheet opens.
    void follow();
    const BusinessL10n& texts() const;

    QString slot_;
    BuildContext ctx_;
    Directory directory_;
    bool following_ = false;
};
