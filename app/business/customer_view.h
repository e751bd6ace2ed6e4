#pragma once

// The business marks on the chat screens.

#include "l10n/catalogue.h"

#include <QObject>
#include <QString>
#include <functional>

class BusinessController;
class BusinessL10n;
class BusinessWatch;

// The open cases at the top of a seat device's chat list; it leads to the inbox.
class BusinessInboxEntryModel final : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool shown READ shown NOTIFY changed)
    Q_PROPERTY(QString title READ title NOTIFY changed)
    Q_PROPERTY(QString subtitle READ subtitle NOTIFY changed)
    Q_PROPERTY(QString chevron READ chevron NOTIFY changed)
public:
    BusinessInboxEntryModel(BuildContext ctx, std::function<void()> open,
                            QObject* parent = nullptr);

    // Only on a device that holds a seat whose session has not ended; at no open case too.
    bool shown() const;
    QString title() const;
    // The business's name.
    QString subtitle() const;
    int openCases() const;
    QString chevron() const;

    Q_INVOKABLE void open();

signals:
    void changed();

private:
    const BusinessController* seat() const;
    // The open cases count the chat's threads too: a new customer chat changes them.
    void followChat();

    BuildContext ctx_;
    std::function<void()> open_;
    BusinessWatch* watch_;
    QMetaObject::Connection chatLink_;
};
