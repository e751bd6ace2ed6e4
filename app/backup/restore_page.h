#pragma once

#include <QObject>
#include <QPointer>
#include <QString>
#include <functional>

class BackupService;

// The page that restores a slot's chats from a backup. Until the backup subsystem lands it only
// offers its done button, which hands control back through the done callback once.
class RestorePage : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString doneLabel READ doneLabel CONSTANT)

public:
    RestorePage(BackupService* backup, std::function<void()> done, QObject* parent = nullptr);

    BackupService* backup() const { return backup_; }
    QString doneLabel() const;
    // A second press while the page slides out does nothing.
    Q_INVOKABLE void finish();

private:
    QPointer<BackupService> backup_;
    std::function<void()> done_;
};
