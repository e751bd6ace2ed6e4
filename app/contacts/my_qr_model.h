#pragma once

#include "l10n/catalogue.h"
#include "platform/json_fwd.h"
#include "shell/window_sayer.h"

#include <QCoro/QCoroFwd>
#include <QObject>
#include <QString>
#include <functional>
#include <optional>

// The own QR code and invite link: loading, failed, the code of the username's link, or the
// way to choose a username first.
class MyQrModel : public QObject, public WindowSayer {
    Q_OBJECT
    Q_PROPERTY(QString title READ title NOTIFY changed)
    Q_PROPERTY(QString backTooltip READ backTooltip NOTIFY changed)
    Q_PROPERTY(QString state READ stateName NOTIFY changed)
    Q_PROPERTY(QString failedText READ failedText NOTIFY changed)
    Q_PROPERTY(QString link READ link NOTIFY changed)
    Q_PROPERTY(QString codeLabel READ codeLabel NOTIFY changed)
    Q_PROPERTY(QString handle READ handle NOTIFY changed)
    Q_PROPERTY(QString hint READ hint NOTIFY changed)
    Q_PROPERTY(QString shareText READ shareText NOTIFY changed)
    Q_PROPERTY(QString copyText READ copyText NOTIFY changed)
    Q_PROPERTY(QString privacyText READ privacyText NOTIFY changed)
    Q_PROPERTY(QString needsUsernameText READ needsUsernameText NOTIFY changed)
    Q_PROPERTY(QString chooseText READ chooseText NOTIFY changed)
    Q_PROPERTY(QString snack READ snack NOTIFY snackChanged)
    // Where the screen shows the username dialog that `choose` opens; null without one.
    Q_PROPERTY(QObject* usernameDialog READ usernameDialog CONSTANT)

public:
    enum class State { loading, failed, code, needsUsername };
    // The identity server's record of the account.
    using LoadMe = std::function<QCoro::Task<Json>()>;
    // The username dialog: the saved username, or none when cancelled.
    using ChooseUsername = std::function<QCoro::Task<std::optional<QString>>()>;
    // What the running chat does with a new username.
    using OnUsername = std::function<QCoro::Task<void>(QString)>;

    MyQrModel(BuildContext ctx, QString webBase, LoadMe loadMe, ChooseUsername choose = {},
              OnUsername onUsername = {}, QObject* parent = nullptr);

    // The holder of the dialog the choose step opens, shown by the screen; set once, before
    // the screen is made.
    void setUsernameDialog(QObject* holder) { dialogHolder_ = holder; }
    QObject* usernameDialog() const { return dialogHolder_; }

    State state() const { return state_; }
    QString stateName() const;
    QString title() const;
    QString backTooltip() const;
    QString failedText() const;
    // The code's text: exactly the invite link of the username.
    QString link() const;
    QString codeLabel() const;
    QString handle() const;
    QString hint() const;
    QString shareText() const;
    QString copyText() const;
    QString privacyText() const;
    QString needsUsernameText() const;
    QString chooseText() const;
    QString snack() const { return snack_; }
    const std::optional<QString>& username() const { return username_; }

    // The username of the record: a string, null or absent; any other type fails. One that
    // breaks the username rule counts as none, so no code is drawn that could not be opened.
    static std::optional<QString> usernameOf(const Json& me);

    QCoro::Task<void> load();
    QCoro::Task<void> shareNow();
    QCoro::Task<void> chooseNow();
    Q_INVOKABLE void reload();
    Q_INVOKABLE void share();
    Q_INVOKABLE void copy();
    Q_INVOKABLE void chooseUsername();

signals:
    void changed();
    void snackChanged();

private:
    void say(const QString& text);

    BuildContext ctx_;
    QString webBase_;
    LoadMe loadMe_;
    ChooseUsername choose_;
    QObject* dialogHolder_ = nullptr;
    OnUsername onUsername_;
    State state_ = State::loading;
    std::optional<QString> username_;
    QString snack_;
};
