#pragma once

// A creator page's surroundings for its view-model tests: a real Discover client behind a
// recording proxy, a manual clock, the navigator and the snack bar, English texts.
#include "creator/creator_page.h"
#include "discover/discover_api.h"
#include "kit/await.h"
#include "kit/manual_clock.h"
#include "kit/recording_proxy.h"
#include "l10n/locale_scope.h"
#include "shell/app_navigator.h"
#include "shell/snack_messenger.h"

#include <QCoro/QCoroTask>
#include <gtest/gtest.h>
#include <memory>

struct CreatorPageWorld : ::testing::Test {
    kit::RecordingProxy proxy;
    std::unique_ptr<DiscoverApi> discover;
    kit::ManualClock clock;
    SnackMessenger snacks{clock};
    AppNavigator navigator;
    std::unique_ptr<LocaleScope> scope = std::make_unique<LocaleScope>(appDelegates());

    CreatorPageWorld() {
        using namespace std::chrono_literals;
        proxy.answer(kit::RecordingProxy::any(), kit::ProxyAnswer{200, "{}", {}});
        discover = std::make_unique<DiscoverApi>(
            proxy.url() + "/discover",
            []() -> QCoro::Task<std::optional<QString>> { co_return QStringLiteral("tok"); },
            nullptr, DiscoverTimeouts{3s, 3s, 3s, 3s});
    }

    creator::CreatorEnv env() {
        return creator::CreatorEnv{discover.get(), &navigator, &snacks, &clock, contextOf(*scope)};
    }
    // Answers a method and a path below /discover, with or without a query.
    void on(const QByteArray& method, const QByteArray& path, int status, const QByteArray& body) {
        const QByteArray target = "/discover" + path;
        proxy.answer(
            [method, target](const kit::RecordedRequest& r) {
                return r.method == method &&
                       (r.target == target || r.target.startsWith(target + "?"));
            },
            kit::ProxyAnswer{status, body, {}});
    }
    // The targets asked so far with this method, below /discover.
    QList<QByteArray> asked(const QByteArray& method) const {
        QList<QByteArray> targets;
        for (const kit::RecordedRequest& r : proxy.requests())
            if (r.method == method)
                targets.append(r.target.mid(int(qstrlen("/discover"))));
        return targets;
    }
    QByteArray bodyOf(const QByteArray& method, const QByteArray& path) const {
        for (const kit::RecordedRequest& r : proxy.requests())
            if (r.method == method && r.target == "/discover" + path)
                return r.body;
        return {};
    }
};
