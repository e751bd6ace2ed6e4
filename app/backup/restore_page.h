#pragma once

#include "api/http_backup_api.h"
#include "backup/restore_throttle.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <functional>
#include <memory>
#include <optional>

class BackupService;
class OnboardingL10n;

// "12.3 MB": decimal units, one decimal at most (half away from zero), at least 1 KB, with the
// grouping and digits of the language.
QString backupSize(qint64 bytes, const QString& localeName = QStringLiteral("en"));

// The page that restores a slot's chats from the server copy or a file: choose, fetching,
// secret, working, done. Every text it shows is a property here; QML only lays them out.
class RestorePage : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString step READ stepName NOTIFY changed)
    Q_PROPERTY(QString title READ title CONSTANT)
    Q_PROPERTY(QString intro READ intro CONSTANT)
    Q_PROPERTY(QString serverTitle READ serverTitle CONSTANT)
    Q_PROPERTY(QString serverSubtitle READ serverSubtitle NOTIFY changed)
    Q_PROPERTY(bool serverEnabled READ serverEnabled NOTIFY changed)
    Q_PROPERTY(QString fileTitle READ fileTitle CONSTANT)
    Q_PROPERTY(QString skipLabel READ skipLabel CONSTANT)
    Q_PROPERTY(QString fetchingText READ fetchingText CONSTANT)
    Q_PROPERTY(QString secretPrompt READ secretPrompt NOTIFY changed)
    Q_PROPERTY(QString secretLabel READ secretLabel NOTIFY changed)
    Q_PROPERTY(bool secretIsCode READ secretIsCode NOTIFY changed)
    Q_PROPERTY(QString goLabel READ goLabel CONSTANT)
    Q_PROPERTY(QString errorText READ errorText NOTIFY changed)
    Q_PROPERTY(bool hasError READ hasError NOTIFY changed)
    Q_PROPERTY(QString workingText READ workingText CONSTANT)
    Q_PROPERTY(double progress READ progress NOTIFY changed)
    Q_PROPERTY(bool progressKnown READ progressKnown NOTIFY changed)
    Q_PROPERTY(QString doneText READ doneText NOTIFY changed)
    Q_PROPERTY(QString doneLabel READ doneLabel CONSTANT)

public:
    enum class Step { choose, fetching, secret, working, done };

    RestorePage(BackupService* backup, std::function<void()> done, QObject* parent = nullptr);
    ~RestorePage() override;

    BackupService* backup() const { return backup_; }
    Step step() const { return step_; }
    QString stepName() const;
    QString title() const;
    QString intro() const;
    QString serverTitle() const;
    QString serverSubtitle() const;
    bool serverEnabled() const { return remote_.has_value(); }
    QString fileTitle() const;
    QString skipLabel() const;
    QString fetchingText() const;
    QString secretPrompt() const;
    QString secretLabel() const;
    bool secretIsCode() const;
    QString goLabel() const;
    QString errorText() const { return error_.value_or(QString()); }
    bool hasError() const { return error_.has_value(); }
    QString workingText() const;
    double progress() const { return progress_.value_or(0.0); }
    bool progressKnown() const { return progress_.has_value(); }
    QString doneText() const;
    QString doneLabel() const;
    const std::optional<QString>& file() const { return file_; }

    // Looks the server copy up once; a failure reads as none.
    Q_INVOKABLE void lookUp();
    Q_INVOKABLE void takeServer();
    Q_INVOKABLE void takeFile();
    Q_INVOKABLE void submit(const QString& secret);
    // The done action, once; the last file taken is discarded.
    Q_INVOKABLE void finish();

    // The same verbs for tests, awaited.
    QCoro::Task<void> lookUpNow();
    QCoro::Task<void> take(bool server);
    QCoro::Task<void> restoreWith(QString secret);

signals:
    void changed();

private:
    void setFile(std::optional<QString> file);
    const OnboardingL10n& texts() const;

    QPointer<BackupService> backup_;
    std::function<void()> done_;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
    Step step_ = Step::choose;
    bool lookedUp_ = false;
    bool lookingUp_ = false;
    std::optional<RemoteBackup> remote_;
    std::optional<QString> file_;
    bool code_ = false;
    std::optional<QString> error_;
    std::optional<double> progress_;
    std::optional<RestoreResult> result_;
};
