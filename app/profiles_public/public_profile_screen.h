#pragma once

#include <QObject>
#include <QString>

class DiscoverApi;

// A public profile opened by its handle. Until the public profiles land it shows the handle and a
// back button.
class PublicProfileScreen : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString handle READ handle CONSTANT)
    Q_PROPERTY(QString title READ title CONSTANT)
    Q_PROPERTY(QString backLabel READ backLabel CONSTANT)

public:
    PublicProfileScreen(DiscoverApi& discover, QString handle, QObject* parent = nullptr);

    DiscoverApi& discover() const { return discover_; }
    QString handle() const { return handle_; }
    // "@" and the handle.
    QString title() const;
    QString backLabel() const;

private:
    DiscoverApi& discover_;
    QString handle_;
};
