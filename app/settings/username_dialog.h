#pragma once

#include <QCoro/QCoroFwd>
#include <QObject>
#include <QPointer>
#include <QString>
#include <functional>
#include <memory>
#include <optional>

class AnswerLatch;
class ApiError;
class ShellL10n;

// The text a refused username change shows under the field.
QString usernameErrorText(const ShellL10n& texts, const ApiError& error);

// The username dialog: the field behind "@", a save that sends the trimmed name, the server's
// refusals under the field. It ends with the name as the server stored it, or none when
// cancelled. Nothing is checked here: the server judges the name.
class UsernameDialog : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString title READ title CONSTANT)
    Q_PROPERTY(QString prefix READ prefix CONSTANT)
    Q_PROPERTY(QString hint READ hint CONSTANT)
    Q_PROPERTY(QString cancelText READ cancelText CONSTANT)
    Q_PROPERTY(QString saveText READ saveText CONSTANT)
    Q_PROPERTY(QString field READ field NOTIFY changed)
    Q_PROPERTY(QString error READ error NOTIFY changed)
    Q_PROPERTY(bool busy READ busy NOTIFY changed)

public:
    // Sends the name; answers the stored form.
    using Save = std::function<QCoro::Task<QString>(QString name)>;

    UsernameDialog(std::optional<QString> current, Save save, const ShellL10n* texts,
                   QObject* parent = nullptr);
    ~UsernameDialog() override;

    QString title() const;
    QString prefix() const { return QStringLiteral("@"); }
    QString hint() const;
    QString cancelText() const;
    QString saveText() const;
    QString field() const { return field_; }
    QString error() const { return error_; }
    bool busy() const { return busy_; }
    bool finished() const { return outcome_.has_value(); }

    Q_INVOKABLE void setField(const QString& text);
    // The save button and the keyboard's submit; nothing while a save runs.
    Q_INVOKABLE void save();
    Q_INVOKABLE void cancel();

    // The save itself. A refusal stays in the dialog; any other failure leaves it open and is
    // thrown to the caller.
    QCoro::Task<void> saveName();
    // The stored name, or none when the dialog was cancelled or destroyed.
    QCoro::Task<std::optional<QString>> result();

signals:
    void changed();

private:
    void finish(std::optional<QString> name);
    const ShellL10n& texts() const;

    Save save_;
    const ShellL10n* texts_;
    QString field_;
    QString error_;
    bool busy_ = false;
    std::optional<std::optional<QString>> outcome_;
    std::shared_ptr<AnswerLatch> latch_;
};

// Where a screen shows its username dialog: the QML UsernameDialogHost loads the dialog while
// one is open. A screen exposes one of these as a property and calls `ask`; for example the
// account page, and the invite QR screen before it can show a link.
class UsernameDialogHolder : public QObject {
    Q_OBJECT
    Q_PROPERTY(QObject* dialog READ dialog NOTIFY changed)

public:
    explicit UsernameDialogHolder(QObject* parent = nullptr);
    ~UsernameDialogHolder() override;

    UsernameDialog* dialog() const { return dialog_; }
    // Opens the dialog (closing one still open as cancelled) and waits for its end.
    QCoro::Task<std::optional<QString>> ask(std::optional<QString> current,
                                            UsernameDialog::Save save, const ShellL10n* texts);

signals:
    void changed();

private:
    QPointer<UsernameDialog> dialog_;
};
