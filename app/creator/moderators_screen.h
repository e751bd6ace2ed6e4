/*
 * Declares two list pages built on CreatorPage, one for the creator's own moderators and one for
 * the profiles this account moderates. Each overrides load() to fill its records and its
 * CreatorRows model, and derives what QML shows from those records. Their actions start private
 * coroutines that take their arguments by value, so a later load can't change them midway.
 */
#pragma once

#include "creator/creator_page.h"
#include "creator/creator_records.h"

#include <QString>

namespace creator {

class CreatorRows;

// The creator's moderators: invite one by username, remove one. Only the invite is guarded.
class ModeratorsScreen : public CreatorPage {
    Q_OBJECT
    Q_PROPERTY(QString hint READ hint NOTIFY changed)
    Q_PROPERTY(QString field READ field WRITE setField NOTIFY changed)
    Q_PROPERTY(QString fieldLabel READ fieldLabel CONSTANT)
    Q_PROPERTY(QString inviteText READ inviteText CONSTANT)
    Q_PROPERTY(bool busy READ busy NOTIFY changed)
    Q_PROPERTY(bool inviteEnabled READ inviteEnabled NOTIFY changed)
    Q_PROPERTY(bool showFull READ showFull NOTIFY changed)
    Q_PROPERTY(QString fullText READ fullText CONSTANT)
    Q_PROPERTY(QString countText READ countText NOTIFY changed)
    Q_PROPERTY(bool showEmpty READ showEmpty NOTIFY changed)
    Q_PROPERTY(QString emptyText READ emptyText CONSTANT)
    Q_PROPERTY(QString removeText READ removeText CONSTANT)
    Q_PROPERTY(QObject* rows READ rowsObject CONSTANT)

public:
    explicit ModeratorsScreen(CreatorEnv env, QObject* parent = nullptr);
    ~ModeratorsScreen() override;

    QString title() const override;
    QString hint() const;
    QString field() const { return field_; }
    void setField(const QString& text);
    QString fieldLabel() const;
    QString inviteText() const;
    bool busy() const { return busy_; }
    // Pending invitations take up places too, since full() compares the whole list with the limit:
    // 3 active and 2 invited moderators fill a limit of 5.
    bool inviteEnabled() const { return loaded() && !busy_ && !list_.full(); }
    bool showFull() const { return loaded() && list_.full(); }
    QString fullText() const;
    QString countText() const;
    // loaded() matters here because the list is also empty before the first answer, when nothing
    // is known yet.
    bool showEmpty() const { return loaded() && list_.moderators.isEmpty(); }
    QString emptyText() const;
    QString removeText() const;
    CreatorRows& rows() { return *rows_; }
    // The pointer is set once in the constructor and only the model's contents change, which is
    // why the property can be CONSTANT.
    QObject* rowsObject();

    Q_INVOKABLE void invite();
    Q_INVOKABLE void remove(const QString& accountId);

protected:
    QCoro::Task<void> load(int generation) override;

private:
    QCoro::Task<void> sendInvite(QString typed);
    QCoro::Task<void> removeOne(Moderator moderator);

    // Starts empty with a limit of 5 and is replaced whole by each answer that arrives.
    ModeratorList list_;
    QString field_;
    // True from invite() until sendInvite() has its answer; removing a moderator doesn't touch it.
    bool busy_ = false;
    CreatorRows* rows_;
};

// The profiles that asked this account to moderate: accept, decline, open the queue or leave.
class ModeratingScreen : public CreatorPage {
    Q_OBJECT
    Q_PROPERTY(bool showEmpty READ showEmpty NOTIFY changed)
    Q_PROPERTY(QString emptyText READ emptyText CONSTANT)
    Q_PROPERTY(QObject* rows READ rowsObject CONSTANT)

public:
    explicit ModeratingScreen(CreatorEnv env, QObject* parent = nullptr);
    ~ModeratingScreen() override;

    QString title() const override;
    bool showEmpty() const { return loaded() && profiles_.isEmpty(); }
    QString emptyText() const;
    CreatorRows& rows() { return *rows_; }
    QObject* rowsObject();

    // By the profile's key: its id, or its handle when it has none.
    Q_INVOKABLE void accept(const QString& key);
    // Also declines an invitation, in which case no question is asked.
    Q_INVOKABLE void leave(const QString& key);
    Q_INVOKABLE void openQueue(const QString& key);
    // The card's first button: accept an invitation, open the queue of an accepted one.
    Q_INVOKABLE void primary(const QString& key);

protected:
    QCoro::Task<void> load(int generation) override;

private:
    // Null when no profile has this key, which the callers take as nothing to do.
    const ModeratingFor* find(const QString& key) const;
    QCoro::Task<void> acceptOne(ModeratingFor profile);
    QCoro::Task<void> leaveOne(ModeratingFor profile);

    // The rows are built from this list and actions look keys up in it, so load() replaces both
    // together.
    QList<ModeratingFor> profiles_;
    CreatorRows* rows_;
};

} // namespace creator
