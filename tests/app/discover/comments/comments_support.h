/*
 * Stands between the comments tests and a real DiscoverApi: a test sets canned answers, runs a
 * screen against them, then asks what was sent. The /discover prefix is part of the client's base
 * address and is added again when answers are set and requests looked up, so tests name paths
 * without it. Messages for the user collect in one list.
 */
#pragma once

// What the comments tests share: a client behind a proxy that answers by rules, the English
// catalogue, and what the screens said.
#include "discover/discover_api.h"
#include "discover/ui/reel_sheets.h"
#include "kit/recording_proxy.h"
#include "l10n/discover/discover_l10n.h"

#include <QCoro/QCoroTask>
#include <QStringList>
#include <memory>

namespace comments_support {

inline const DiscoverL10n& english() {
    // Built once and kept for the whole process, so a reference held by a screen stays valid from
    // test to test.
    static const std::unique_ptr<DiscoverL10n> texts =
        lookupDiscoverL10n(Locale(QStringLiteral("en")));
    return *texts;
}

struct World {
    // Declared before api, so it exists when its url is read and outlives the client that calls
    // it.
    kit::RecordingProxy proxy;
    std::unique_ptr<DiscoverApi> api;
    ReelSheetHost sheets;
    QStringList said;

    World() {
        api = std::make_unique<DiscoverApi>(
            proxy.url() + QStringLiteral("/discover"),
            []() -> QCoro::Task<std::optional<QString>> { co_return QStringLiteral("tok"); });
    }
    void on(const char* method, const char* target, int status, QByteArray body) {
        proxy.answer(kit::RecordingProxy::methodAndTarget(method, QByteArray("/discover") + target),
                     kit::ProxyAnswer{status, std::move(body), {}});
    }
    // The callback keeps a pointer to this World, so whatever holds it must not outlive the World.
    std::function<void(const QString&)> sayer() {
        return [this](const QString& text) { said << text; };
    }
    int count(const QByteArray& method, const QByteArray& target) const {
        int n = 0;
        for (const auto& r : proxy.requests())
            if (r.method == method && r.target == QByteArray("/discover") + target)
                ++n;
        return n;
    }
    // The last matching request wins. An empty result can mean no request or an empty body; count
    // tells the two apart.
    QByteArray bodyOf(const QByteArray& method, const QByteArray& target) const {
        QByteArray out;
        for (const auto& r : proxy.requests())
            if (r.method == method && r.target == QByteArray("/discover") + target)
                out = r.body;
        return out;
    }
};

} // namespace comments_support
