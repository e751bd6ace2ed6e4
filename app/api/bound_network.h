#pragma once

#include <QPointer>

class QNetworkAccessManager;

// A network manager that goes down with the application at the latest. A request still in flight
// at exit keeps its suspended call, and with it the client that owns this, alive for good; the
// manager's reply thread must not run on past the application, so the application deletes the
// manager when the owner has not.
class BoundNetworkManager {
public:
    BoundNetworkManager();
    ~BoundNetworkManager();
    BoundNetworkManager(const BoundNetworkManager&) = delete;
    BoundNetworkManager& operator=(const BoundNetworkManager&) = delete;

    // Null once the application has gone.
    QNetworkAccessManager* get() const;
    QNetworkAccessManager* operator->() const { return get(); }

private:
    QPointer<QObject> manager_;
};
