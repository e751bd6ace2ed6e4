#pragma once

// A public-profile screen's surroundings for its tests: a real Discover client behind a
// recording proxy (the back one answers, the front one records and can hold a request), the
// navigator, the said snacks and English texts.
#include "discover/discover_api.h"
#include "kit/await.h"
#include "kit/recording_proxy.h"
#include "l10n/discover/discover_l10n.h"
#include "l10n/locale_scope.h"
#include "profiles_public/profiles_env.h"
#include "shell/app_navigator.h"

#include <QCoro/QCoroTask>
#include <QStringList>
#include <gtest/gtest.h>
#include <memory>

// The English Discover catalogue, made once.
inline const DiscoverL10n& englishDiscover() {
    static const std::unique_ptr<DiscoverL10n> texts =
        lookupDiscoverL10n(Locale(QStringLiteral("en")));
    return *texts;
}

struct ProfilesWorld : ::testing::Test {
    kit::RecordingProxy back;
    kit::RecordingProxy front{back.port()};
    std::unique_ptr<DiscoverApi> discover;
    AppNavigator navigator;
    QStringList said;
    std::unique_ptr<LocaleScope> scope;

    ProfilesWorld() {
        using namespace std::chrono_literals;
        back.answer(kit::RecordingProxy::any(), kit::ProxyAnswer{200, "{}", {}});
        discover = std::make_unique<DiscoverApi>(
            front.url() + "/discover",
            []() -> QCoro::Task<std::optional<QString>> { co_return QStringLiteral("tok"); },
            nullptr, DiscoverTimeouts{2s, 2s, 2s, 2s});
    }
    ~ProfilesWorld() override { navigator.popToHome(); }

    ProfilesEnv env() {
        ProfilesEnv e;
        e.discover = discover.get();
        e.navigator = &navigator;
        e.snack = [this](const QString& text) { said << text; };
        if (scope)
            e.ctx = contextOf(*scope);
        return e;
    }
    // Answers a method and a path below /discover, with or without a query.
    void on(const QByteArray& method, const QByteArray& path, int status, const QByteArray& body) {
        back.answer(matching(method, path), kit::ProxyAnswer{status, body, {}});
    }
    void hold(const QByteArray& method, const QByteArray& path, std::chrono::milliseconds wait) {
        front.delay(matching(method, path), wait);
    }
    static kit::RecordingProxy::Match matching(const QByteArray& method, const QByteArray& path) {
        const QByteArray target = "/discover" + path;
        return [method, target](const kit::RecordedRequest& r) {
            return r.method == method && (r.target == target || r.target.startsWith(target + "?"));
        };
    }
    int asked(const QByteArray& method, const QByteArray& path) const {
        int n = 0;
        for (const kit::RecordedRequest& r : front.requests())
            n += r.method == method && r.target == "/discover" + path;
        return n;
    }
    // The bodies sent to a method and path, oldest first.
    QList<QByteArray> bodies(const QByteArray& method, const QByteArray& path) const {
        QList<QByteArray> out;
        for (const kit::RecordedRequest& r : front.requests())
            if (r.method == method && r.target == "/discover" + path)
                out << r.body;
        return out;
    }
    static bool until(const std::function<bool()>& done) {
        using namespace std::chrono_literals;
        return kit::eventually(done, 10s);
    }
};

// The profile page of "bob" as the server answers it, with fields to vary.
struct PageBody {
    bool mine = false;
    bool locked = false;
    bool following = false;
    bool requested = false;
    const char* accountId = "acc-bob";
    int followers = 10;

    QByteArray json() const {
        QByteArray b = R"({"handle":"bob","display_name":"Bob","bio":"Coffee","verified":true,)";
        b += "\"followers\":" + QByteArray::number(followers) +
             ",\"following\":" + (following ? "true" : "false") +
             ",\"following_count\":3,\"likes\":1234,";
        b += QByteArray("\"locked\":") + (locked ? "true" : "false") +
             ",\"requested\":" + (requested ? "true" : "false") +
             ",\"mine\":" + (mine ? "true" : "false");
        if (accountId)
            b += ",\"account_id\":\"" + QByteArray(accountId) + "\"";
        b += R"(,"reels":[{"id":"r1","author":{"handle":"bob"},"pinned":true}]})";
        return b;
    }
};
