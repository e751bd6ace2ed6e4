#pragma once

#include "l10n/catalogue.h"
#include "shell/window_sayer.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QVariantList>

class ChatOpener;
class ChatScreenEngine;

// The new-group screen: members picked from the known people or added by username, in the
// order picked, then a name; the group's conversation then takes this screen's place.
class NewGroupModel : public QObject, public WindowSayer {
    Q_OBJECT
    Q_PROPERTY(QString title READ title NOTIFY changed)
    Q_PROPERTY(QString subtitle READ subtitle NOTIFY changed)
    Q_PROPERTY(QString backTooltip READ backTooltip NOTIFY changed)
    Q_PROPERTY(QVariantList selected READ selectedList NOTIFY changed)
    Q_PROPERTY(bool stripVisible READ stripVisible NOTIFY changed)
    Q_PROPERTY(QString searchHint READ searchHint NOTIFY changed)
    Q_PROPERTY(bool addByUsernameVisible READ addByUsernameVisible NOTIFY changed)
    Q_PROPERTY(QString addByUsernameText READ addByUsernameText NOTIFY changed)
    Q_PROPERTY(QString emptyText READ emptyText NOTIFY changed)
    Q_PROPERTY(QVariantList people READ peopleList NOTIFY changed)
    Q_PROPERTY(bool nextVisible READ nextVisible NOTIFY changed)
    Q_PROPERTY(bool nextEnabled READ nextEnabled NOTIFY changed)
    Q_PROPERTY(QString nextText READ nextText NOTIFY changed)
    Q_PROPERTY(QString nextArrow READ nextArrow NOTIFY changed)
    // the name dialog
    Q_PROPERTY(QString nameLabel READ nameLabel NOTIFY changed)
    Q_PROPERTY(QString nameHint READ nameHint NOTIFY changed)
    Q_PROPERTY(QString nameNote READ nameNote NOTIFY changed)
    Q_PROPERTY(QString createText READ createText NOTIFY changed)
    Q_PROPERTY(QString cancelText READ cancelText NOTIFY changed)
    Q_PROPERTY(bool createEnabled READ createEnabled NOTIFY changed)
    Q_PROPERTY(int nameLimit READ nameLimit CONSTANT)
    Q_PROPERTY(QString snack READ snack NOTIFY snackChanged)

public:
    NewGroupModel(ChatScreenEngine& engine, BuildContext ctx, ChatOpener& opener,
                  QObject* parent = nullptr);
    ~NewGroupModel() override;

    QString title() const;
    QString subtitle() const;
    QString backTooltip() const;
    const QStringList& selectedIds() const { return order_; }
    QVariantList selectedList() const;
    bool stripVisible() const { return !order_.isEmpty(); }
    QString searchHint() const;
    bool addByUsernameVisible() const;
    QString addByUsernameText() const;
    // The candidates: people added by username first, then the known people.
    QStringList candidates() const;
    QStringList shown() const;
    QString emptyText() const;
    QVariantList peopleList() const;
    bool nextVisible() const { return !order_.isEmpty(); }
    bool nextEnabled() const { return !order_.isEmpty() && !busy_; }
    QString nextText() const;
    // The forward arrow beside it, pointing to the end side of the app's language.
    QString nextArrow() const;
    QString nameLabel() const;
    QString nameHint() const;
    QString nameNote() const;
    QString createText() const;
    QString cancelText() const;
    bool createEnabled() const { return !name_.trimmed().isEmpty() && !busy_; }
    static constexpr int kNameLimit = 100;
    int nameLimit() const { return kNameLimit; }
    bool busy() const { return busy_; }
    QString snack() const { return snack_; }

    Q_INVOKABLE void setQuery(const QString& text);
    Q_INVOKABLE void toggle(const QString& accountId);
    // A person found by username (with the handle, empty when none): remembered, kept among
    // the candidates and selected.
    Q_INVOKABLE void addPerson(const QString& accountId, const QString& handle);
    Q_INVOKABLE void next();
    Q_INVOKABLE void setName(const QString& text);
    Q_INVOKABLE void create();

signals:
    void changed();
    void snackChanged();
    void nameDialogAsked();

private:
    QPointer<ChatScreenEngine> engine_;
    BuildContext ctx_;
    ChatOpener& opener_;
    QString query_;
    QStringList order_;               // selected, in the order picked
    QHash<QString, QString> handles_; // username known for a selected account, or empty
    QStringList extra_;               // added by username, not among the known people
    QString name_;
    bool busy_ = false;
    QString snack_;
};
