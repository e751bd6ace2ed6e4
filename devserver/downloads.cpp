// The download site: the update manifest the app reads, a small download page, and a dev route
// that stores the manifest as given (invalid on purpose when a test wants that).
#include "core.h"

namespace devsrv {

namespace {

constexpr qsizetype kManifestLimit = 64 * 1024;

// The build the stored manifest names for the app's platform, when it names one.
std::optional<qint64> latestBuild(const std::optional<QByteArray>& manifest) {
    if (!manifest)
        return std::nullopt;
    const Json parsed = Json::parse(manifest->toStdString(), nullptr, false);
    if (!parsed.is_object() || !parsed.contains("windows") || !parsed["windows"].is_object())
        return std::nullopt;
    const Json& build = parsed["windows"]["build"];
    if (!build.is_number_integer())
        return std::nullopt;
    return build.get<qint64>();
}

} // namespace

void addDownloadRoutes(Core& core) {
    Core* c = &core;
    core.add(
        "GET", "/downloads/latest.json", Guard::None,
        [c](Ctx&) {
            if (!c->downloadManifest)
                return Reply::error(404, "not_found");
            Reply r;
            r.body = *c->downloadManifest;
            r.contentType = QByteArrayLiteral("application/json");
            return r;
        },
        false);
    core.add(
        "GET", "/download", Guard::None,
        [c](Ctx&) {
            const std::optional<qint64> build = latestBuild(c->downloadManifest);
            const QString named =
                build ? QStringLiteral("build %1").arg(*build) : QStringLiteral("no build yet");
            Reply r;
            r.body = QStringLiteral("<!doctype html><html><head><meta charset=\"utf-8\">"
                                    "<title>Varnok downloads</title></head><body>"
                                    "<h1>Varnok for Windows</h1><p>Latest: %1.</p></body></html>")
                         .arg(named)
                         .toUtf8();
            r.contentType = QByteArrayLiteral("text/html; charset=utf-8");
            return r;
        },
        false);
    core.add(
        "PUT", "/dev/downloads/latest.json", Guard::Dev,
        [c](Ctx& x) {
            if (x.req.body.size() > kManifestLimit)
                return Reply::error(413, "too_large");
            c->downloadManifest = x.req.body;
            return Reply::none(204);
        },
        false);
}

} // namespace devsrv
