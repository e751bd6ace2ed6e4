#pragma once

#include <QCoro/QCoroFwd>
#include <QObject>
#include <QString>
#include <functional>
#include <memory>
#include <optional>

class ShellL10n;

// One awaited answer of the prompt; it outlives the prompt, so a waiter always wakes.
class DeviceLockAnswer : public QObject {
    Q_OBJECT
public:
    bool done = false;
    std::optional<QString> password;
signals:
    void ready();
};

// The app's own password prompt, which the root shows above everything, the lock cover too. C++
// opens it with a reason and awaits each answer; the prompt answers with `submit` or `cancel`.
class DeviceLockPrompt : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool asking READ asking NOTIFY changed)
    Q_PROPERTY(bool busy READ busy NOTIFY changed)
    Q_PROPERTY(QString reason READ reason NOTIFY changed)
    Q_PROPERTY(QString error READ error NOTIFY changed)
    Q_PROPERTY(bool errorShown READ errorShown NOTIFY changed)
    Q_PROPERTY(QString fieldLabel READ fieldLabel NOTIFY changed)
    Q_PROPERTY(QString okText READ okText NOTIFY changed)
    Q_PROPERTY(QString cancelText READ cancelText NOTIFY changed)
    Q_PROPERTY(bool okEnabled READ okEnabled NOTIFY changed)

public:
    using Texts = std::function<const ShellL10n&()>;
    explicit DeviceLockPrompt(Texts texts = {}, QObject* parent = nullptr);
    ~DeviceLockPrompt() override;

    bool asking() const { return asking_; }
    bool busy() const { return busy_; }
    QString reason() const { return reason_; }
    QString error() const { return error_; }
    bool errorShown() const { return !error_.isEmpty(); }
    QString fieldLabel() const;
    QString okText() const;
    QString cancelText() const;
    // A password is being checked: nothing more is taken until it is.
    bool okEnabled() const { return asking_ && !busy_; }

    // An empty password, or one given while another is checked, is not taken.
    Q_INVOKABLE void submit(const QString& password);
    Q_INVOKABLE void cancel();

    // Opens the prompt (or keeps it open) and waits for the next answer: a password, or none
    // when cancelled.
    QCoro::Task<std::optional<QString>> next(QString reason);
    void setBusy(bool busy);
    // Keeps the prompt open with the error under the field.
    void showError(QString error);
    void close();

signals:
    void changed();

private:
    void answer(std::optional<QString> password);

    Texts texts_;
    bool asking_ = false;
    bool busy_ = false;
    QString reason_;
    QString error_;
    std::shared_ptr<DeviceLockAnswer> pending_;
};
