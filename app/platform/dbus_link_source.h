#pragma once

#include "platform/link_source.h"

#include <QDBusConnection>
#include <QStringList>
#include <functional>
#include <memory>

// Links through the session bus: the app owns a name of its own and answers
// org.freedesktop.Application there. No activation file is installed, so a link never starts the
// app and the launch link is always none.
class DBusLinkSource final : public LinkSource {
    Q_OBJECT
public:
    static constexpr auto kService = "invalid.varnok.Varnok";
    static constexpr auto kPath = "/invalid/varnok/Varnok";
    static constexpr int kMaxLinks = 8;
    static constexpr int kMaxLength = 2048;

    // None, with one debug line, without a session bus or when another instance holds the name.
    // `raise` brings the window to the front.
    static std::unique_ptr<DBusLinkSource> create(std::function<void()> raise);
    static std::unique_ptr<DBusLinkSource> create(std::function<void()> raise, QDBusConnection bus);
    ~DBusLinkSource() override;

    QCoro::Task<std::optional<QUrl>> initialLink() override;

    // What the bus calls reach.
    void activate();
    void open(const QStringList& uris);

private:
    DBusLinkSource(std::function<void()> raise, QDBusConnection bus);

    std::function<void()> raise_;
    QDBusConnection bus_;
    // The name and the object are this source's to give back.
    bool owned_ = false;
};

// The https links of one Open call, at most kMaxLinks, each at most kMaxLength characters and
// strictly parsed; everything else is left out.
QList<QUrl> acceptedLinks(const QStringList& uris);
