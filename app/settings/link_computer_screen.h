#pragma once

#include "api/identity_records.h"

#include <QCoro/QCoroFwd>
#include <QObject>
#include <QString>
#include <functional>
#include <memory>
#include <optional>

class AccountActions;
class AnswerLatch;
class CameraScanner;
class Clock;
class FrameSource;
class ShellL10n;

// Links a computer by its QR code: scans, shows which computer asks, asks the owner again when
// the app lock is on, approves, and closes with true; backing out closes with false. Server
// refusals show under the camera and scanning goes on.
class LinkComputerScreen : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString title READ title NOTIFY changed)
    Q_PROPERTY(QString hint READ hint NOTIFY changed)
    Q_PROPERTY(QString warning READ warning NOTIFY changed)
    Q_PROPERTY(bool busy READ busy NOTIFY changed)
    Q_PROPERTY(QString error READ error NOTIFY changed)
    Q_PROPERTY(QObject* scanner READ scannerObject CONSTANT)
    Q_PROPERTY(bool confirmShown READ confirmShown NOTIFY changed)
    Q_PROPERTY(QString confirmIcon READ confirmIcon NOTIFY changed)
    Q_PROPERTY(QString confirmTitle READ confirmTitle NOTIFY changed)
    Q_PROPERTY(QString confirmBody READ confirmBody NOTIFY changed)
    Q_PROPERTY(QString historyNote READ historyNote NOTIFY changed)
    Q_PROPERTY(QString cancelText READ cancelText NOTIFY changed)
    Q_PROPERTY(QString approveText READ approveText NOTIFY changed)

public:
    // What the screen reaches outside itself.
    struct Deps {
        std::function<QCoro::Task<LinkPreview>(QString linkId)> preview;
        std::function<QCoro::Task<void>(QString linkId)> approve;
        // Read without subscribing; false without settings.
        std::function<bool()> appLockOn;
        std::function<QCoro::Task<bool>(QString reason)> deviceUnlock;
        // Closes the screen with its result.
        std::function<void(bool linked)> close;
        std::function<void(const QString&)> say;
        QString slot;
        const Clock* clock = nullptr;
        std::function<const ShellL10n&()> texts;
    };
    // The deps for an account's own link calls.
    static Deps depsOf(AccountActions& account);

    LinkComputerScreen(Deps deps, std::unique_ptr<FrameSource> frames, QObject* parent = nullptr);
    ~LinkComputerScreen() override;

    QString title() const;
    QString hint() const;
    QString warning() const;
    bool busy() const { return busy_; }
    QString error() const { return error_; }
    CameraScanner& scanner() const { return *scanner_; }
    QObject* scannerObject() const;
    bool confirmShown() const { return preview_.has_value(); }
    QString confirmIcon() const;
    QString confirmTitle() const;
    QString confirmBody() const;
    QString historyNote() const;
    QString cancelText() const;
    QString approveText() const;

    // One scanned text.
    void onCode(const QString& text);
    // The confirmation dialog's answer; closing it any other way answers no.
    Q_INVOKABLE void answerConfirm(bool approve);
    // The way back.
    Q_INVOKABLE void back();

signals:
    void changed();

private:
    QCoro::Task<void> handle(QString text, QString linkId);
    QString failureText() const;
    void finish(bool linked);

    Deps deps_;
    std::unique_ptr<CameraScanner> scanner_;
    bool handling_ = false;
    bool busy_ = false;
    bool closed_ = false;
    QString error_;
    std::optional<QString> lastFailed_;
    std::optional<LinkPreview> preview_;
    std::shared_ptr<AnswerLatch> confirm_;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};
