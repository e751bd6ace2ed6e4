#pragma once

// The local server's side of the profile roads: a client of a fresh fixture account that already
// has its public profile, reels published and approved at once, and the surroundings every road
// shares.
#include "discover/discover_api.h"
#include "kit/await.h"
#include "kit/devserver_process.h"
#include "kit/recording_proxy.h"
#include "kit/reel_media_bytes.h"
#include "l10n/discover/discover_l10n.h"
#include "platform/json.h"
#include "profiles_public/profiles_env.h"
#include "shell/app_navigator.h"

#include <QCoro/QCoroTask>
#include <QStringList>
#include <functional>
#include <gtest/gtest.h>
#include <memory>

// A client through `proxy` of a new adult account on `phone`; its id goes to `account` if given.
inline std::shared_ptr<DiscoverApi> profileClient(kit::DevServerProcess& server,
                                                  kit::RecordingProxy& proxy, const char* phone,
                                                  const char* handle, const char* name,
                                                  QString* account = nullptr) {
    const QString id = server.fixtureAccount(QString::fromLatin1(phone));
    if (account)
        *account = id;
    const QString token = QString::fromStdString(server.phoneSession(id).value("access_token", ""));
    auto made = std::make_shared<DiscoverApi>(proxy.url() + "/discover",
                                              [token]() -> QCoro::Task<std::optional<QString>> {
                                                  co_return std::optional<QString>(token);
                                              });
    kit::await(made->saveProfile({"", QString::fromLatin1(name), QString::fromLatin1(handle)}));
    return made;
}

// A six-second video reel for everyone, approved by the dev route; its id. Its cover can be
// drawn, for the roads that show it.
inline QString publishApproved(kit::DevServerProcess& server, DiscoverApi& discover,
                               const char* caption) {
    using namespace std::chrono_literals;
    PublishVideo reel;
    reel.audience = "everyone";
    reel.caption = QString::fromLatin1(caption);
    reel.category = "nature";
    reel.durationMs = 6000;
    reel.cover = kit::drawableJpeg();
    reel.video = kit::reelMp4();
    const QString id = kit::await(discover.publish(reel), 60s);
    // Only published reels take gifts or go on a shelf.
    const Json approved = {{"status", "approved"}};
    server.dev("POST", "/dev/discover/reels/" + id + "/decision", &approved);
    return id;
}

// A fresh local server behind a recording proxy, the app's navigator and the snacks said.
struct ProfileRoads : ::testing::Test {
    kit::DevServerProcess server;
    std::unique_ptr<kit::RecordingProxy> proxy;
    AppNavigator navigator;
    QStringList said;

    void SetUp() override {
        ASSERT_TRUE(server.ok()) << server.log().toStdString();
        proxy = std::make_unique<kit::RecordingProxy>(server.port());
    }
    ~ProfileRoads() override { navigator.popToHome(); }

    std::shared_ptr<DiscoverApi> client(const char* phone, const char* handle, const char* name,
                                        QString* account = nullptr) {
        return profileClient(server, *proxy, phone, handle, name, account);
    }
    ProfilesEnv env(DiscoverApi& discover) {
        ProfilesEnv e;
        e.discover = &discover;
        e.navigator = &navigator;
        e.snack = [this](const QString& text) { said << text; };
        return e;
    }
    QString publish(DiscoverApi& discover, const char* caption) {
        return publishApproved(server, discover, caption);
    }
    // The next request to `route` is answered with `status` and the error word alone.
    void failNext(const char* route, int status, const char* error) {
        ASSERT_TRUE(server.fault(
            {{"route", route}, {"times", 1}, {"status", status}, {"body", {{"error", error}}}}));
    }
    // The requests the proxy passed with this method and target, query left out.
    int sent(const QByteArray& method, const QByteArray& target) const {
        int n = 0;
        for (const kit::RecordedRequest& r : proxy->requests())
            n += r.method == method && (r.target == target || r.target.startsWith(target + "?"));
        return n;
    }
    // The English texts the screens say.
    static const DiscoverL10n& texts() { return ProfilesEnv().texts(); }
    static bool until(const std::function<bool()>& done) {
        using namespace std::chrono_literals;
        return kit::eventually(done, 15s);
    }
};
