#pragma once

#include <QByteArray>
#include <QCoro/QCoroFwd>
#include <QString>
#include <QUrl>
#include <chrono>
#include <memory>
#include <optional>

class Timers;
struct ServerConfig;

// One GET of the manifest: its status and body. Transport failures are raised.
struct ManifestReply {
    int status = 0;
    QByteArray body;
};

// How the manifest is fetched; tests give a fake.
class ManifestFetch {
public:
    virtual ~ManifestFetch();
    virtual QCoro::Task<ManifestReply> get(QUrl url) = 0;
};

// Over the network: https only, no redirects followed (a 3xx is just a status), a body of at most
// 64 KiB. A CA certificate, when given, is the only one trusted (the local download site).
std::shared_ptr<ManifestFetch> networkManifestFetch(std::optional<QString> caCertificate = {});

// Whether the download site offers a newer build of this app, and where to get it.
class DesktopUpdateSource {
public:
    static constexpr int kOwnBuild = 29;
    static constexpr auto kPlatform = "windows";
    static constexpr std::chrono::seconds kTimeout{15};

    DesktopUpdateSource(QString site, std::shared_ptr<ManifestFetch> fetch, Timers& timers);

    // The newer build number, or none. Failures (transport, the 15 s time-out, a body that is not
    // a JSON object, a page of the wrong type) are raised.
    QCoro::Task<std::optional<int>> newerVersion();
    // Opens the page through the host's url launcher; a refusal is ignored.
    QCoro::Task<void> update();
    const QString& page() const { return page_; }
    const QString& site() const { return site_; }

private:
    QString site_;
    QString page_;
    std::shared_ptr<ManifestFetch> fetch_;
    Timers& timers_;
};

// The page a manifest names, kept only when it is https on exactly the site's host and port with
// no user info; the default download page otherwise.
QString acceptedPage(const QString& site, const std::optional<QString>& page);

// The process's update source: none under the test harness, and none (with one debug line) when
// the download site is not https. Made once per process.
DesktopUpdateSource* updateSource(const ServerConfig& servers);
