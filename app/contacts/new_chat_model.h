#pragma once

#include "l10n/catalogue.h"
#include "shell/window_sayer.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QVariantList>
#include <memory>

class ChatOpener;
class ChatScreenEngine;
class ContactSync;

// Why a username look-up found nobody to open; worded when read, in the language of that moment.
enum class LookupError { none, failed, nobody };

// Which of the new-chat screen's other targets exist in this build.
struct NewChatTargets {
    bool newGroup = false;
    bool openGroups = false;
    bool findContacts = false;
};

// The new-chat screen: the known people filtered by the query, the action tiles and the
// username look-up with its busy flag and error line.
class NewChatModel : public QObject, public WindowSayer {
    Q_OBJECT
    Q_PROPERTY(QString title READ title NOTIFY changed)
    Q_PROPERTY(QString backTooltip READ backTooltip NOTIFY changed)
    Q_PROPERTY(QString subtitle READ subtitle NOTIFY changed)
    Q_PROPERTY(QString searchHint READ searchHint NOTIFY changed)
    Q_PROPERTY(QString query READ query NOTIFY changed)
    Q_PROPERTY(QString error READ error NOTIFY changed)
    Q_PROPERTY(bool tilesVisible READ tilesVisible NOTIFY changed)
    Q_PROPERTY(bool newGroupVisible READ newGroupVisible NOTIFY changed)
    Q_PROPERTY(QString newGroupText READ newGroupText NOTIFY changed)
    Q_PROPERTY(bool findGroupsVisible READ findGroupsVisible NOTIFY changed)
    Q_PROPERTY(bool findContactsVisible READ findContactsVisible NOTIFY changed)
    Q_PROPERTY(bool finding READ finding NOTIFY changed)
    // the find-contacts question
    Q_PROPERTY(QString findContactsTitle READ findContactsTitle NOTIFY changed)
    Q_PROPERTY(QString findContactsBody READ findContactsBody NOTIFY changed)
    Q_PROPERTY(QString notNowText READ notNowText NOTIFY changed)
    Q_PROPERTY(QString allowText READ allowText NOTIFY changed)
    Q_PROPERTY(bool findByUsernameVisible READ findByUsernameVisible NOTIFY changed)
    Q_PROPERTY(QString findByUsernameText READ findByUsernameText NOTIFY changed)
    Q_PROPERTY(QString findByUsernameHint READ findByUsernameHint NOTIFY changed)
    Q_PROPERTY(bool lookupVisible READ lookupVisible NOTIFY changed)
    Q_PROPERTY(QString lookupText READ lookupText NOTIFY changed)
    Q_PROPERTY(bool lookingUp READ lookingUp NOTIFY changed)
    Q_PROPERTY(QString header READ header NOTIFY changed)
    Q_PROPERTY(QString emptyText READ emptyText NOTIFY changed)
    Q_PROPERTY(QVariantList people READ peopleList NOTIFY changed)
    Q_PROPERTY(QString snack READ snack NOTIFY snackChanged)

public:
    NewChatModel(ChatScreenEngine& engine, BuildContext ctx, ChatOpener& opener,
                 NewChatTargets targets = {}, QObject* parent = nullptr);
    ~NewChatModel() override;

    QString title() const;
    QString backTooltip() const;
    QString subtitle() const;
    QString searchHint() const;
    const QString& query() const { return query_; }
    QString error() const;
    bool tilesVisible() const { return query_.trimmed().isEmpty(); }
    bool newGroupVisible() const { return tilesVisible() && targets_.newGroup; }
    QString newGroupText() const;
    bool findGroupsVisible() const { return tilesVisible() && targets_.openGroups; }
    // Offered while a contact sync exists and the address book is not open to it.
    bool findContactsVisible() const {
        return tilesVisible() && (targets_.findContacts || notGranted_);
    }
    bool finding() const { return finding_; }
    QString findContactsTitle() const;
    QString findContactsBody() const;
    QString notNowText() const;
    QString allowText() const;
    bool findByUsernameVisible() const;
    QString findByUsernameText() const;
    QString findByUsernameHint() const;
    bool lookupVisible() const;
    QString lookupText() const;
    bool lookingUp() const { return lookingUp_; }
    QString header() const;
    QString emptyText() const;
    // The people shown for the query, in order.
    QStringList shown() const;
    QVariantList peopleList() const;
    const QString& snack() const { return snack_; }
    // The trimmed query without its first "@", lower-cased.
    QString name() const;

    Q_INVOKABLE void setQuery(const QString& text);
    Q_INVOKABLE void lookUp();
    Q_INVOKABLE void openPerson(const QString& accountId);
    // The find-contacts tile asks first; allow runs the permission and a forced sync.
    Q_INVOKABLE void findContacts();
    Q_INVOKABLE void allowFindContacts();

signals:
    void changed();
    void snackChanged();
    void usernameSheetRequested();
    void findContactsAsked();

private:
    void open(const QString& accountId, std::optional<QString> username);

    QPointer<ChatScreenEngine> engine_;
    BuildContext ctx_;
    ChatOpener& opener_;
    NewChatTargets targets_;
    QString query_;
    LookupError error_ = LookupError::none;
    bool lookingUp_ = false;
    QString snack_;
    std::shared_ptr<ContactSync> sync_;
    bool notGranted_ = false;
    bool finding_ = false;
};

// The sheet that takes an exact username (looked up) or an account id.
class NewChatSheetModel : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString title READ title NOTIFY changed)
    Q_PROPERTY(QString closeText READ closeText NOTIFY changed)
    Q_PROPERTY(QString fieldLabel READ fieldLabel NOTIFY changed)
    Q_PROPERTY(QString fieldHint READ fieldHint NOTIFY changed)
    Q_PROPERTY(QString text READ text NOTIFY changed)
    Q_PROPERTY(QString error READ error NOTIFY changed)
    Q_PROPERTY(QString help READ help NOTIFY changed)
    Q_PROPERTY(bool modeVisible READ modeVisible CONSTANT)
    Q_PROPERTY(QString modeText READ modeText NOTIFY changed)
    Q_PROPERTY(QString startText READ startText NOTIFY changed)
    Q_PROPERTY(bool startEnabled READ startEnabled NOTIFY changed)

public:
    struct Result {
        QString accountId;
        std::optional<QString> handle;
    };

    // Without a lookup the sheet takes account ids only.
    NewChatSheetModel(ChatScreenEngine* lookup, BuildContext ctx,
                      std::optional<QString> title = std::nullopt,
                      std::optional<QString> action = std::nullopt, QObject* parent = nullptr);

    QString title() const;
    QString closeText() const;
    QString fieldLabel() const;
    QString fieldHint() const;
    const QString& text() const { return text_; }
    QString error() const;
    QString help() const;
    bool modeVisible() const { return hasLookup_; }
    QString modeText() const;
    QString startText() const;
    bool startEnabled() const;
    bool byUsername() const { return byUsername_; }
    bool busy() const { return busy_; }

    Q_INVOKABLE void setText(const QString& text);
    Q_INVOKABLE void switchMode();
    Q_INVOKABLE void start();
    // The sheet went away without a result; nothing is touched afterwards.
    Q_INVOKABLE void close();

signals:
    void changed();
    void finished(const QString& accountId, const QString& handle);
    void closed();

private:
    QPointer<ChatScreenEngine> lookup_;
    BuildContext ctx_;
    std::optional<QString> title_;
    std::optional<QString> action_;
    bool hasLookup_ = false;
    bool byUsername_ = false;
    bool busy_ = false;
    bool open_ = true;
    QString text_;
    LookupError error_ = LookupError::none;
};
