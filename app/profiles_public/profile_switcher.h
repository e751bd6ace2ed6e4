#pragma once

#include "discover/profile_records.h"
#include "discover/ui/reel_sheets.h"
#include "profiles_public/profiles_env.h"

#include <QCoro/QCoroFwd>
#include <QObject>
#include <QPointer>
#include <QVariantList>
#include <exception>
#include <functional>
#include <optional>

// The text of a failed profile creation.
QString addProfileError(const DiscoverL10n& texts, const std::exception_ptr& failure);

// The sheet of the account's public profiles: one row per profile, the in-use one checked, and
// an add row while there is room for another. It loads the list once.
class SwitcherSheet final : public SheetModel {
    Q_OBJECT
    Q_PROPERTY(QString title READ title CONSTANT)
    // "loading", "failed" or "list".
    Q_PROPERTY(QString state READ state NOTIFY changed)
    Q_PROPERTY(QString failedText READ failedText CONSTANT)
    // Per row: key, id, title, subtitle, photo, initials, verified, inUse.
    Q_PROPERTY(QVariantList rows READ rows NOTIFY changed)
    Q_PROPERTY(QString inUseLabel READ inUseLabel CONSTANT)
    Q_PROPERTY(bool showAdd READ showAdd NOTIFY changed)
    Q_PROPERTY(QString addText READ addText CONSTANT)

public:
    struct Choice {
        bool acting = false;
        bool first = false;
        ReelsProfile profile;
    };

    explicit SwitcherSheet(ProfilesEnv env, QObject* parent = nullptr);
    ~SwitcherSheet() override;

    QString title() const;
    QString state() const;
    QString failedText() const;
    QVariantList rows() const;
    QString inUseLabel() const;
    bool showAdd() const;
    QString addText() const;

    Q_INVOKABLE void choose(const QString& id);
    Q_INVOKABLE void chooseAdd();
    const std::optional<Choice>& choice() const { return choice_; }
    bool addChosen() const { return add_; }

signals:
    void changed();

private:
    QCoro::Task<void> load();
    int inUseIndex() const;

    ProfilesEnv env_;
    std::optional<MyProfiles> list_;
    bool failed_ = false;
    std::optional<Choice> choice_;
    bool add_ = false;
};

// Lets the user pick the acting profile, or add one; true when the acting profile changed. The
// sheet shows on `sheets`; once `context` has gone nothing is switched.
QCoro::Task<bool> showProfileSwitcher(QPointer<QObject> context, ProfilesEnv env,
                                      ReelSheetHost& sheets);

// Makes a further public profile of the account.
class AddProfileScreen final : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString title READ title CONSTANT)
    Q_PROPERTY(QString hint READ hint CONSTANT)
    Q_PROPERTY(QString handleLabel READ handleLabel CONSTANT)
    Q_PROPERTY(QString handleHelp READ handleHelp CONSTANT)
    Q_PROPERTY(QString handleText READ handleText WRITE setHandleText NOTIFY changed)
    Q_PROPERTY(bool handleBad READ handleBad NOTIFY changed)
    Q_PROPERTY(QString nameLabel READ nameLabel CONSTANT)
    Q_PROPERTY(QString nameText READ nameText WRITE setNameText NOTIFY changed)
    Q_PROPERTY(QString errorText READ errorText NOTIFY changed)
    // Empty while busy: the button shows its progress instead.
    Q_PROPERTY(QString createText READ createText NOTIFY changed)
    Q_PROPERTY(bool canCreate READ canCreate NOTIFY changed)
    Q_PROPERTY(bool busy READ busy NOTIFY changed)

public:
    struct Created {
        QString handle;
        QString id;
    };

    static constexpr int kHandleLimit = 30;
    static constexpr int kNameLimit = 50;

    AddProfileScreen(ProfilesEnv env, std::function<void(Created)> onCreated = {},
                     QObject* parent = nullptr);
    ~AddProfileScreen() override;

    QString title() const;
    QString hint() const;
    QString handleLabel() const;
    QString handleHelp() const;
    QString handleText() const { return handle_; }
    void setHandleText(const QString& text);
    // The typed handle, trimmed and lower-cased.
    QString normalHandle() const;
    bool handleBad() const;
    QString nameLabel() const;
    QString nameText() const { return name_; }
    void setNameText(const QString& text);
    QString errorText() const { return error_; }
    QString createText() const;
    bool valid() const;
    bool canCreate() const { return valid() && !busy_; }
    bool busy() const { return busy_; }

    Q_INVOKABLE void tapCreate();
    QCoro::Task<void> create();

signals:
    void changed();
    void closeRequested();

private:
    ProfilesEnv env_;
    std::function<void(Created)> onCreated_;
    QString handle_;
    QString name_;
    QString error_;
    bool busy_ = false;
};

// Pushes the add screen ("addProfile"); the created profile, or none when the user left.
QCoro::Task<std::optional<AddProfileScreen::Created>> openAddProfile(ProfilesEnv env);

// "Posted as @handle" (or "Live as …") above publishing controls; nothing until the client has
// learned the acting handle. With `fetch` it asks the server for it once.
class ActingAsLine final : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool shown READ shown NOTIFY changed)
    Q_PROPERTY(QString text READ text NOTIFY changed)

public:
    ActingAsLine(ProfilesEnv env, bool live, bool fetch, QObject* parent = nullptr);
    ~ActingAsLine() override;

    bool shown() const { return handle_.has_value(); }
    QString text() const;

signals:
    void changed();

private:
    QCoro::Task<void> fetch();

    ProfilesEnv env_;
    bool live_;
    std::optional<QString> handle_;
};
