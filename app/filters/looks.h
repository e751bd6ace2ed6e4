#pragma once

#include "filters/lut.h"

#include <QFuture>
#include <QString>
#include <functional>

namespace Looks {

// From a look name to its PNG's bytes; the future may fail.
using Loader = std::function<QFuture<QByteArray>(const QString& look)>;

// The look's table, loaded once per process: every caller gets the same pending, finished or
// failed load, and a failed load is never retried. UI thread only.
QFuture<Lut> lut(const QString& look);

// Replaces the loader and forgets every cached load (tests, tools).
void setLoader(Loader loader);
// Back to reading the app's own assets, cache emptied.
void resetLoader();

// "assets/filters/luts/<look>.png"
QString lookAsset(const QString& look);

} // namespace Looks
