#pragma once

#include <QColor>
#include <QObject>
#include <QString>
#include <functional>
#include <optional>

class ShellL10n;

// What protects a backup: exactly one of the two is present.
struct BackupKeyChoice {
    std::optional<QString> password; // as typed, at least 8 UTF-16 units
    std::optional<QString> code;     // 64 digits, no separators
};

// 0 too short, 1 weak, 2 fair, 3 strong: length in UTF-16 units and the classes a-z, A-Z, 0-9
// and anything else. It only informs; any password of 8 or more is accepted.
int passwordStrength(const QString& password);

// Choosing a password or taking a generated 64-digit code. It closes once, through `done`, with
// a choice or (the back button) with none.
class BackupKeySetupPage : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString title READ title CONSTANT)
    Q_PROPERTY(QString backLabel READ backLabel CONSTANT)
    Q_PROPERTY(QString warning READ warning CONSTANT)
    Q_PROPERTY(bool codeShown READ codeShown NOTIFY changed)
    Q_PROPERTY(QString passwordLabel READ passwordLabel CONSTANT)
    Q_PROPERTY(QString passwordError READ passwordError NOTIFY changed)
    Q_PROPERTY(bool strengthShown READ strengthShown NOTIFY changed)
    Q_PROPERTY(double strengthFill READ strengthFill NOTIFY changed)
    Q_PROPERTY(QColor strengthColour READ strengthColour NOTIFY changed)
    Q_PROPERTY(QString strengthText READ strengthText NOTIFY changed)
    Q_PROPERTY(QString repeatLabel READ repeatLabel CONSTANT)
    Q_PROPERTY(QString repeatError READ repeatError NOTIFY changed)
    Q_PROPERTY(QString continueLabel READ continueLabel CONSTANT)
    Q_PROPERTY(QString useKeyLabel READ useKeyLabel CONSTANT)
    Q_PROPERTY(QString useKeyHint READ useKeyHint CONSTANT)
    Q_PROPERTY(QString keyTitle READ keyTitle CONSTANT)
    Q_PROPERTY(QString keyShownOnce READ keyShownOnce CONSTANT)
    Q_PROPERTY(QString codeText READ codeText NOTIFY changed)
    Q_PROPERTY(QString writtenLabel READ writtenLabel CONSTANT)
    Q_PROPERTY(bool written READ written NOTIFY changed)
    Q_PROPERTY(bool codeContinueEnabled READ written NOTIFY changed)
    Q_PROPERTY(QString usePasswordLabel READ usePasswordLabel CONSTANT)

public:
    using Done = std::function<void(std::optional<BackupKeyChoice>)>;
    using Generate = std::function<QString()>;

    // `texts` may be null for English; `generate` makes codes (BackupKeyCode::generate if none).
    BackupKeySetupPage(Done done, const ShellL10n* texts, Generate generate = {},
                       QObject* parent = nullptr);
    ~BackupKeySetupPage() override;

    QString title() const;
    QString backLabel() const;
    QString warning() const;
    bool codeShown() const { return code_.has_value(); }
    QString passwordLabel() const;
    QString passwordError() const;
    bool strengthShown() const { return !password_.isEmpty(); }
    int strength() const { return passwordStrength(password_); }
    double strengthFill() const { return strength() / 3.0; }
    QColor strengthColour() const;
    QString strengthText() const;
    QString repeatLabel() const;
    QString repeatError() const;
    QString continueLabel() const;
    QString useKeyLabel() const;
    QString useKeyHint() const;
    QString keyTitle() const;
    QString keyShownOnce() const;
    QString codeText() const;
    QString writtenLabel() const;
    bool written() const { return written_; }
    QString usePasswordLabel() const;
    bool tried() const { return tried_; }
    bool closed() const { return !done_; }

    // Every change of the password rebuilds the page; one of the repeat does not.
    Q_INVOKABLE void setPassword(const QString& text);
    Q_INVOKABLE void setRepeat(const QString& text);
    Q_INVOKABLE void submitPassword();
    // A fresh code each time, not yet confirmed as written down.
    Q_INVOKABLE void useCode();
    Q_INVOKABLE void setWritten(bool on);
    Q_INVOKABLE void continueWithCode();
    // Back to the password view, both fields as they were.
    Q_INVOKABLE void usePassword();
    Q_INVOKABLE void back();

signals:
    void changed();

private:
    const ShellL10n& texts() const;
    void close(std::optional<BackupKeyChoice> choice);

    Done done_;
    const ShellL10n* texts_;
    Generate generate_;
    QString password_;
    QString repeat_;
    std::optional<QString> code_;
    bool written_ = false;
    bool tried_ = false;
};
