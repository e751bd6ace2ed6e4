/*
 * Offers the interface a list page whose texts and rows are read as properties and whose two
 * invokable methods take a reel's id. The private coroutines do the waiting work behind them.
 */
#pragma once

#include "creator/creator_page.h"
#include "creator/creator_records.h"

#include <QList>

namespace creator {

class CreatorRows;

// The profile's posts waiting for their time: each can be moved (unless stopped) or cancelled.
class ScheduledScreen : public CreatorPage {
    Q_OBJECT
    Q_PROPERTY(QString emptyText READ emptyText CONSTANT)
    Q_PROPERTY(bool showEmpty READ showEmpty NOTIFY changed)
    Q_PROPERTY(QString moveText READ moveText CONSTANT)
    Q_PROPERTY(QString cancelText READ cancelText CONSTANT)
    Q_PROPERTY(QObject* rows READ rowsObject CONSTANT)

public:
    explicit ScheduledScreen(CreatorEnv env, QObject* parent = nullptr);
    ~ScheduledScreen() override;

    QString title() const override;
    QString emptyText() const;
    bool showEmpty() const;
    QString moveText() const;
    QString cancelText() const;
    CreatorRows& rows() { return *rows_; }
    QObject* rowsObject();

    Q_INVOKABLE void move(const QString& id);
    Q_INVOKABLE void cancel(const QString& id);

protected:
    // Replaces reels_ and the rows together when an answer for this generation arrives.
    QCoro::Task<void> load(int generation) override;

private:
    // Takes the reel by value so that it outlasts a reload of the list.
    QCoro::Task<void> moveReel(ScheduledReel reel);
    QCoro::Task<void> cancelReel(ScheduledReel reel);
    // Null when no loaded reel has the id, in which case move and cancel do nothing.
    const ScheduledReel* find(const QString& id) const;

    QList<ScheduledReel> reels_;
    // Created in the constructor as a child of the screen; rows() dereferences it unchecked.
    CreatorRows* rows_;
};

} // namespace creator
