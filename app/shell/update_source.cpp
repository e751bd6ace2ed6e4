/*
 * Finds out from a manifest on the download site whether a newer build exists, and opens its page
 * in the launcher. Each query races a detached fetch against a detached time-out; the first to end
 * stores a reply or an error and resumes the waiting newerVersion(). That method then checks the
 * manifest step by step and remembers the page, which update() opens later. One source serves the
 * whole process, made on the first call of updateSource() that gets past callsHere().
 */
#include "shell/update_source.h"

#include "platform/clock.h"
#include "platform/detach.h"
#include "platform/harness.h"
#include "platform/json.h"
#include "platform/native_channels.h"
#include "shell/server_config.h"

#include <QCoro/QCoroNetworkReply>
#include <QCoro/QCoroTask>
#include <QDebug>
#include <QFile>
#include <QHostAddress>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QSslCertificate>
#include <QSslConfiguration>
#include <coroutine>

ManifestFetch::~ManifestFetch() = default;

namespace {

// 65536 bytes; a body of just that size still passes.
constexpr qint64 kMaxBody = 64 * 1024;

class ManifestTooLarge : public std::runtime_error {
public:
    ManifestTooLarge()
        : std::runtime_error("ManifestTooLarge") {}
};

class ManifestTimeout : public std::runtime_error {
public:
    ManifestTimeout()
        : std::runtime_error("ManifestTimeout") {}
};

class ManifestInvalid : public std::runtime_error {
public:
    explicit ManifestInvalid(const char* what)
        : std::runtime_error(what) {}
};

// Owns the manager its requests run on, so it must outlive them; fetchInto holds a shared
// reference for that.
class NetworkManifestFetch final : public ManifestFetch {
public:
    explicit NetworkManifestFetch(std::optional<QString> ca)
        : ca_(std::move(ca)) {}

    QCoro::Task<ManifestReply> get(QUrl url) override {
        QNetworkRequest request(url);
        // A redirect could lead off the download site: it is only a status here.
        request.setAttribute(QNetworkRequest::RedirectPolicyAttribute,
                             QNetworkRequest::ManualRedirectPolicy);
        request.setTransferTimeout(
            int(std::chrono::milliseconds(DesktopUpdateSource::kTimeout).count()));
        if (ca_) {
            QSslConfiguration ssl = QSslConfiguration::defaultConfiguration();
            // This replaces the default authorities rather than adding to them: only the
            // certificates from this path vouch for the server.
            ssl.setCaCertificates(QSslCertificate::fromPath(*ca_));
            request.setSslConfiguration(ssl);
        }
        QNetworkReply* reply = manager_.get(request);
        // Stops an oversized body while it is still arriving, instead of after all of it has been
        // buffered. The abort ends the reply with OperationCanceledError, which is tested below.
        QObject::connect(reply, &QNetworkReply::downloadProgress, reply,
                         [reply](qint64 received, qint64) {
                             if (received > kMaxBody)
                                 reply->abort();
                         });
        auto waiting = qCoro(reply).waitForFinished();
        co_await std::move(waiting);
        // Deletion waits for the event loop, so the reply can still be read in the rest of this
        // method, which does not suspend again.
        reply->deleteLater();
        const QByteArray body = reply->readAll();
        if (body.size() > kMaxBody || reply->error() == QNetworkReply::OperationCanceledError)
            throw ManifestTooLarge();
        const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
        // Without an HTTP status no server answered. A 404 or a redirect does have one and is
        // returned as an ordinary reply.
        if (!status.isValid())
            throw std::runtime_error("ManifestUnreachable");
        co_return ManifestReply{status.toInt(), body};
    }

private:
    std::optional<QString> ca_;
    QNetworkAccessManager manager_;
};

// The first of a fetch and a time-out; a fetch that loses is left to end on its own, a time-out
// that loses ends at once.
struct Race {
    // Set once by the side that ends first; the other side sees it and drops its own result.
    bool done = false;
    std::optional<ManifestReply> reply;
    std::exception_ptr error;
    // Empty until someone waits, and for good when the race is settled before that.
    std::coroutine_handle<> waiter;
    SleepCancel timeUp;

    void settle() {
        if (done)
            return;
        // `done` is set before the cancel, which may resume timeOut at once: it must find the race
        // over and add no error. The waiter is emptied before it is resumed, so it is resumed only
        // once.
        done = true;
        timeUp.cancel();
        if (waiter)
            std::exchange(waiter, nullptr).resume();
    }
};

// Awaits the race's end; it points at the race, so a copy made on the way still waits for it.
struct RaceEnd {
    Race* race;
    // If the race ended before the await, the waiter goes on without suspending.
    bool await_ready() const { return race->done; }
    void await_suspend(std::coroutine_handle<> h) { race->waiter = h; }
    void await_resume() const {}
};

QCoro::Task<void> fetchInto(std::shared_ptr<Race> race, std::shared_ptr<ManifestFetch> fetch,
                            QUrl url) {
    try {
        auto getting = fetch->get(url);
        ManifestReply reply = co_await std::move(getting);
        if (!race->done)
            race->reply = std::move(reply);
    } catch (...) {
        if (!race->done)
            race->error = std::current_exception();
    }
    race->settle();
}

QCoro::Task<void> timeOut(std::shared_ptr<Race> race, Timers& timers) {
    auto waiting = timers.sleepUnless(DesktopUpdateSource::kTimeout, race->timeUp);
    co_await std::move(waiting);
    // The sleep ends here both when time is up and when it is cancelled; `done` tells the two
    // apart.
    if (!race->done)
        race->error = std::make_exception_ptr(ManifestTimeout());
    race->settle();
}

bool isLoopback(const QString& host) {
    if (host == u"localhost")
        return true;
    const QHostAddress address(host);
    return !address.isNull() && address.isLoopback();
}

} // namespace

std::shared_ptr<ManifestFetch> networkManifestFetch(std::optional<QString> caCertificate) {
    return std::make_shared<NetworkManifestFetch>(std::move(caCertificate));
}

// A named page counts only when it is an https URL without user info on the site's own host and
// port; otherwise the site's /download page is used. port(443) fills in a missing port, so a URL
// with an explicit :443 matches a site that names none.
QString acceptedPage(const QString& site, const std::optional<QString>& page) {
    const QUrl base(site);
    const QString fallback = site + QStringLiteral("/download");
    if (!page || page->isEmpty())
        return fallback;
    const QUrl url(*page, QUrl::StrictMode);
    if (!url.isValid() || url.scheme() != u"https" || !url.userInfo().isEmpty() ||
        url.host().isEmpty() || url.host() != base.host() || url.port(443) != base.port(443))
        return fallback;
    return *page;
}

// The page starts as the site's /download, so update() has one to open even before a check has
// found a build.
DesktopUpdateSource::DesktopUpdateSource(QString site, std::shared_ptr<ManifestFetch> fetch,
                                         Timers& timers)
    : site_(std::move(site))
    , page_(site_ + QStringLiteral("/download"))
    , fetch_(std::move(fetch))
    , timers_(timers) {}

QCoro::Task<std::optional<int>> DesktopUpdateSource::newerVersion() {
    auto race = std::make_shared<Race>();
    const QUrl url(site_ + QStringLiteral("/downloads/latest.json"));
    // Both run from here on; whichever ends first settles the race.
    detach(nullptr, fetchInto(race, fetch_, url), QStringLiteral("update manifest fetch"));
    detach(nullptr, timeOut(race, timers_), QStringLiteral("update check time-out"));
    // RaceEnd holds a bare pointer; the local `race` keeps the object alive across the wait.
    co_await RaceEnd{race.get()};
    if (race->error)
        std::rethrow_exception(race->error);
    const ManifestReply reply = *race->reply;
    // Any other status means no update is known, not a failure.
    if (reply.status != 200)
        co_return std::nullopt;
    // Checked again here because the fetch can be any ManifestFetch, not just the network one with
    // its own limit.
    if (reply.body.size() > kMaxBody)
        throw ManifestTooLarge();
    const std::optional<Json> manifest = parseValue(reply.body);
    if (!manifest || !manifest->is_object())
        throw ManifestInvalid("ManifestInvalid");
    // A manifest that is no object is an error, but a missing entry for this platform only means
    // there is nothing newer.
    const auto entry = manifest->find(kPlatform);
    if (entry == manifest->end() || !entry->is_object())
        co_return std::nullopt;
    const auto build = entry->find("build");
    if (build == entry->end() || !build->is_number_integer())
        co_return std::nullopt;
    const int64_t number = build->get<int64_t>();
    // Equal builds are not newer. A number such as 2147483648 would not fit the int returned, so
    // it counts as no update.
    if (number <= kOwnBuild || number > std::numeric_limits<int>::max())
        co_return std::nullopt;
    std::optional<QString> page;
    const auto named = entry->find("page");
    if (named != entry->end()) {
        // The page may be absent, but one of another type fails the whole check and leaves `page_`
        // as it was.
        if (!named->is_string())
            throw ManifestInvalid("ManifestInvalid");
        page = QString::fromStdString(named->get<std::string>());
    }
    // Reached only for a newer build, so the page always changes together with a version that is
    // reported.
    page_ = acceptedPage(site_, page);
    co_return int(number);
}

QCoro::Task<void> DesktopUpdateSource::update() {
    try {
        auto launching = NativeChannels::instance().invoke(
            QStringLiteral("varnok/url_launcher"), QStringLiteral("launch"),
            ChannelValue(ChannelMap{{QStringLiteral("url"), ChannelValue(page_)}}));
        co_await std::move(launching);
    } catch (const ChannelFailure&) {
        // A refusal of the launcher leaves the app as it is.
    }
}

DesktopUpdateSource* updateSource(const ServerConfig& servers) {
    if (callsHere())
        return nullptr;
    // Built once: the configuration of the first call to get here decides, and later calls return
    // the same source, or the same null, whatever they pass.
    static std::unique_ptr<DesktopUpdateSource> made =
        [&]() -> std::unique_ptr<DesktopUpdateSource> {
        const QUrl site(servers.download);
        if (site.scheme() != u"https") {
            qDebug().noquote() << "updates: the download site is not https";
            return nullptr;
        }
        // The local download site's own certificate, never for a real host.
        std::optional<QString> ca;
        if (!servers.downloadCa.isEmpty()) {
            if (isLoopback(site.host()))
                ca = servers.downloadCa;
            else
                qDebug().noquote()
                    << "updates: download_ca refused for a host that is not loopback";
        }
        // The source keeps a reference to these timers. As a static completed before `made`, they
        // are destroyed after it.
        static SystemTimers timers;
        return std::make_unique<DesktopUpdateSource>(servers.download, networkManifestFetch(ca),
                                                     timers);
    }();
    return made.get();
}
