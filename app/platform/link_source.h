#pragma once

#include <QCoro/QCoroFwd>
#include <QObject>
#include <QUrl>
#include <optional>

// Links the operating system opens the app with: the one it was launched with, and every later
// one while it runs.
class LinkSource : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    ~LinkSource() override;

    virtual QCoro::Task<std::optional<QUrl>> initialLink() = 0;

signals:
    void link(const QUrl& url);
};
