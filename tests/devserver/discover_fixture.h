/*
 * Drives the Discover API of one server from outside, so that a test can start with accounts and
 * reels in place. person() makes an account, signs it in and may give it a profile; the Person it
 * returns goes to as() and put(), which add its token and the /discover prefix. reel() and
 * photoPost() build on these: they announce a post, upload its media, submit it and let decide()
 * settle its status. feedIds() and sees() read back what one person is shown.
 */
#pragma once

// A local server in the process and the people, reels and calls that the Discover tests share.
#include "config.h"
#include "db.h"
#include "dev_server.h"
#include "smoke.h"

#include <QCryptographicHash>
#include <gtest/gtest.h>

namespace discover_fixture {

using namespace smoke;

// The smallest bytes the server takes for a video: an ISO-BMFF "ftyp" box first.
inline QByteArray fakeMp4(char fill = 'x') {
    // The lengths are passed because the literals hold NUL bytes, where a QByteArray made from a
    // bare char pointer would stop. The literal is split after \x10 because a hex escape takes
    // every hex digit that follows, and the f of ftyp is one. Three boxes of 16 bytes make 48 in
    // all, whatever the fill.
    QByteArray b("\0\0\0\x10"
                 "ftypisom\0\0\0\0",
                 16);
    b += QByteArray("\0\0\0\x10"
                    "moov",
                    8) +
         QByteArray(8, fill);
    b += QByteArray("\0\0\0\x10"
                    "mdat",
                    8) +
         QByteArray(8, fill);
    return b;
}

inline QByteArray fakeJpeg(char fill = 'j') {
    // 4 + 32 + 2 = 38 bytes, from the JPEG start marker to its end marker; another fill gives a
    // picture of the same size that can be told apart.
    return QByteArray("\xFF\xD8\xFF\xE0", 4) + QByteArray(32, fill) + QByteArray("\xFF\xD9", 2);
}

// Base64 of the 32 raw hash bytes, not of their hex form.
inline std::string digestOf(const QByteArray& b) {
    return QCryptographicHash::hash(b, QCryptographicHash::Sha256).toBase64().toStdString();
}

// A new account's session with a main profile of that handle, for servers of their own config.
inline Session sessionWithProfile(Client& c, const QString& phone, const char* handle) {
    Session session = c.phoneSession(c.account(phone));
    Resp saved =
        c.call("PUT", "/discover/v1/me/profile",
               Json{{"handle", handle}, {"display_name", handle}, {"bio", ""}}, session.access);
    EXPECT_EQ(saved.status, 204) << saved.body.constData();
    return session;
}

struct Person {
    Session session;
    QString profile; // id of the main profile
    std::string handle;
};

struct DiscoverServer : ::testing::Test {
    InProcess s;
    // Refers into s, so s must stay declared above it: members are initialised in the order of
    // their declaration.
    Client& c = *s.client;

    Resp as(const Person& p, const QByteArray& method, const QString& path,
            const std::optional<Json>& body = {}, const Headers& extra = {}) {
        return c.call(method, QStringLiteral("/discover") + path, body, p.session.access, extra);
    }
    // Media bytes go through raw(), which takes the whole URL and headers, so the base and the
    // bearer token are put together here.
    Resp put(const Person& p, const QString& path, const QByteArray& bytes, const char* type) {
        return c.raw(
            "PUT", c.base + QStringLiteral("/discover") + path, bytes,
            {{"Authorization", "Bearer " + p.session.access.toUtf8()}, {"Content-Type", type}});
    }

    Person person(const char* phone, const char* handle, const char* birth = "1990-03") {
        Resp a = c.dev("POST", "/dev/accounts",
                       Json{{"phone", phone}, {"country", "US"}, {"birth_month", birth}});
        // EXPECT and not ASSERT, because gtest's ASSERT macros return without a value and do not
        // compile in a function that returns one.
        EXPECT_EQ(a.status, 201) << a.body.constData();
        Person p;
        p.session = c.phoneSession(QString::fromStdString(a.json().value("account_id", "")));
        p.handle = handle;
        // An empty handle makes an account without a profile, and p.profile then stays empty.
        if (*handle) {
            Resp saved = as(p, "PUT", "/v1/me/profile",
                            Json{{"handle", handle}, {"display_name", handle}, {"bio", ""}});
            EXPECT_EQ(saved.status, 204) << saved.body.constData();
            // The save answers 204, which carries no body, so the new profile's id has to be read
            // from the list.
            Resp listed = as(p, "GET", "/v1/me/profiles");
            p.profile = QString::fromStdString(listed.json()["profiles"][0].value("id", ""));
        }
        return p;
    }

    static Json description(const QByteArray& video, Json extra = Json::object()) {
        Json d = {{"caption", "A clip"},  {"category", "music"},       {"duration_ms", 6000},
                  {"size", video.size()}, {"sha256", digestOf(video)}, {"audience", "everyone"},
                  {"expires_in_h", 0}};
        // Keys in extra replace the defaults: a caption of "coffee draft" takes the place of "A
        // clip".
        for (const auto& [k, v] : extra.items())
            d[k] = v;
        return d;
    }

    // A submitted reel, decided with the status unless it is empty.
    QString reel(const Person& p, const std::string& status = "approved",
                 Json extra = Json::object()) {
        const QByteArray video = fakeMp4();
        Resp made = as(p, "POST", "/v1/reels", description(video, std::move(extra)));
        EXPECT_EQ(made.status, 201) << made.body.constData();
        const QString id = QString::fromStdString(made.json().value("id", ""));
        EXPECT_EQ(put(p, "/v1/reels/" + id + "/video", video, "video/mp4").status, 204);
        EXPECT_EQ(put(p, "/v1/reels/" + id + "/cover", fakeJpeg(), "image/jpeg").status, 204);
        EXPECT_EQ(as(p, "POST", "/v1/reels/" + id + "/submit").status, 204);
        // With an empty status the reel stays submitted but undecided, which tests use for a reel
        // that others must not find.
        if (!status.empty()) {
            EXPECT_EQ(decide(id, status).status, 204);
        }
        return id;
    }

    // A submitted post of one photo, decided like reel().
    QString photoPost(const Person& p, const std::string& status = "approved") {
        Resp made = as(p, "POST", "/v1/reels",
                       Json{{"kind", "photos"},
                            {"caption", "Photos"},
                            {"category", "art"},
                            {"photos", 1},
                            {"audience", "everyone"},
                            {"expires_in_h", 0}});
        EXPECT_EQ(made.status, 201) << made.body.constData();
        const QString id = QString::fromStdString(made.json().value("id", ""));
        EXPECT_EQ(put(p, "/v1/reels/" + id + "/photos/0", fakeJpeg(), "image/jpeg").status, 204);
        EXPECT_EQ(put(p, "/v1/reels/" + id + "/cover", fakeJpeg(), "image/jpeg").status, 204);
        EXPECT_EQ(as(p, "POST", "/v1/reels/" + id + "/submit").status, 204);
        if (!status.empty()) {
            EXPECT_EQ(decide(id, status).status, 204);
        }
        return id;
    }

    // Goes through the dev route and needs no Person. It may be called again on a decided reel,
    // for example to turn an approved one to "hidden".
    Resp decide(const QString& id, const std::string& status) {
        return c.dev("POST", "/dev/discover/reels/" + id + "/decision", Json{{"status", status}});
    }

    // Keeps the server's order, so callers can compare whole lists.
    std::vector<std::string> feedIds(const Person& p, const QString& query = "?offset=0") {
        Resp r = as(p, "GET", "/v1/feed" + query);
        EXPECT_EQ(r.status, 200) << r.body.constData();
        std::vector<std::string> ids;
        const Json answer = r.json();
        for (const Json& reel : answer["reels"])
            ids.push_back(reel.value("id", ""));
        return ids;
    }

    // Hidden and missing both answer 404; anything else (an expired token) is a broken test.
    bool sees(const Person& p, const QString& id) {
        Resp r = as(p, "GET", "/v1/reels/" + id);
        EXPECT_TRUE(r.status == 200 || r.status == 404) << r.status << " " << r.body.constData();
        return r.status == 200;
    }
};

} // namespace discover_fixture
