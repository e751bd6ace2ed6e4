/*
 * Turns a look name into a decoded colour table and remembers the future of that work by name. A
 * request first searches the cache, then asks the current loader for PNG bytes and chains the
 * decoding onto them. Replacing the loader also empties the cache, so tables from the old one are
 * not handed out again.
 */
#include "filters/looks.h"

#include <QFile>
#include <QHash>
#include <QPromise>
#include <exception>
#include <stdexcept>

namespace {

// The bundled look tables live in the resources under the asset name.
QFuture<QByteArray> bundledLook(const QString& look) {
    QPromise<QByteArray> promise;
    QFuture<QByteArray> future = promise.future();
    promise.start();
    QFile file(QStringLiteral(":/varnok/") + Looks::lookAsset(look));
    if (file.open(QIODevice::ReadOnly)) {
        promise.addResult(file.readAll());
    } else {
        promise.setException(std::make_exception_ptr(std::runtime_error("missing look asset")));
    }
    promise.finish();
    return future;
}

struct LookCache {
    Looks::Loader load = bundledLook;
    QHash<QString, QFuture<Lut>> loads;
};

LookCache& lookCache() {
    static LookCache cache;
    return cache;
}

} // namespace

namespace Looks {

QFuture<Lut> lut(const QString& look) {
    LookCache& cache = lookCache();
    if (const auto it = cache.loads.constFind(look); it != cache.loads.constEnd())
        return *it;
    QFuture<QByteArray> reading;
    // A loader that throws instead of returning a failed future is turned into one here, so
    // callers see both failures alike and both are cached.
    try {
        reading = cache.load(look);
    } catch (...) {
        QPromise<QByteArray> failed;
        reading = failed.future();
        failed.start();
        failed.setException(std::current_exception());
        failed.finish();
    }
    // A failed read skips the decoding and passes its exception on; an error thrown by the
    // decoding ends up in the same future.
    QFuture<Lut> loading = reading.then([](const QByteArray& png) { return Lut::fromPng(png); });
    cache.loads.insert(look, loading);
    return loading;
}

void setLoader(Loader loader) {
    LookCache& cache = lookCache();
    cache.load = std::move(loader);
    cache.loads.clear();
}

void resetLoader() {
    setLoader(bundledLook);
}

QString lookAsset(const QString& look) {
    return QStringLiteral("assets/filters/luts/") + look + QStringLiteral(".png");
}

} // namespace Looks
