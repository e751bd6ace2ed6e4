#pragma once

#include "filters/looks.h"

#include <QPromise>

namespace kit {

// A look loader whose every table arrives as bytes that are no PNG, so every load fails.
inline Looks::Loader brokenLookLoader() {
    return [](const QString&) {
        QPromise<QByteArray> broken;
        broken.start();
        broken.addResult(QByteArray("not a png"));
        broken.finish();
        return broken.future();
    };
}

} // namespace kit
