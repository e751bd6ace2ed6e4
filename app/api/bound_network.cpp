#include "api/bound_network.h"

#include <QCoreApplication>
#include <QNetworkAccessManager>
#include <QThread>

BoundNetworkManager::BoundNetworkManager()
    : manager_(new QNetworkAccessManager) {
    // Only a manager of the application's own thread can be its child.
    QCoreApplication* app = QCoreApplication::instance();
    if (app && app->thread() == QThread::currentThread())
        manager_->setParent(app);
}

QNetworkAccessManager* BoundNetworkManager::get() const {
    return static_cast<QNetworkAccessManager*>(manager_.data());
}

BoundNetworkManager::~BoundNetworkManager() {
    delete manager_.data();
}
