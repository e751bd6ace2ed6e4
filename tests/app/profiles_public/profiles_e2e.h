#pragma once

// The local server's side of the profile roads: a client of a fresh fixture account that already
// has its public profile, and reels published and approved at once.
#include "discover/discover_api.h"
#include "kit/await.h"
#include "kit/devserver_process.h"
#include "kit/recording_proxy.h"
#include "kit/reel_media_bytes.h"
#include "platform/json.h"

#include <QCoro/QCoroTask>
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

// A six-second video reel for everyone, approved by the dev route; its id.
inline QString publishApproved(kit::DevServerProcess& server, DiscoverApi& discover,
                               const char* caption) {
    using namespace std::chrono_literals;
    PublishVideo reel;
    reel.audience = "everyone";
    reel.caption = QString::fromLatin1(caption);
    reel.category = "nature";
    reel.durationMs = 6000;
    reel.cover = kit::reelJpeg();
    reel.video = kit::reelMp4();
    const QString id = kit::await(discover.publish(reel), 60s);
    // Only published reels take gifts or go on a shelf.
    const Json approved = {{"status", "approved"}};
    server.dev("POST", "/dev/discover/reels/" + id + "/decision", &approved);
    return id;
}
