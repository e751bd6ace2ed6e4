#pragma once

#include "creator/creator_page.h"

#include <QObject>
#include <QString>

namespace creator {

// The page of a creator kind ("analytics", "scheduled", "moderators", "commentQueue",
// "moderating"), its first load started; null for any other kind. handle is the profile's own
// (its queue is opened by it).
QObject* makeCreatorPage(const CreatorEnv& env, const QString& handle, const QString& kind);

// The studio's entry row to the creator tools hub of its profile.
class CreatorToolsTile : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString title READ title CONSTANT)
    Q_PROPERTY(QString hint READ hint CONSTANT)

public:
    CreatorToolsTile(CreatorEnv env, QString handle, QObject* parent = nullptr);
    ~CreatorToolsTile() override;

    QString title() const;
    QString hint() const;

    // Pushes the hub as a full page.
    Q_INVOKABLE void open();

private:
    CreatorEnv env_;
    QString handle_;
};

} // namespace creator
