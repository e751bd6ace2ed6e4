// The public profile form over a loopback server: what it accepts as a handle and a name, what
// it sends, how a refusal shows, how its picture button changes the picture, and what it answers
// its opener after a picture or a back.
#include "discover/studio.h"
#include "kit/await.h"
#include "kit/recording_proxy.h"
#include "kit/temp_dir.h"
#include "media/file_pick_request.h"
#include "profiles_public/owner_openers.h"
#include "publish_support.h"

#include <QBuffer>
#include <QCoro/QCoroTask>
#include <QImage>
#include <QUrl>
#include <gtest/gtest.h>

using publish_support::english;

namespace {

struct FormWorld {
    kit::RecordingProxy proxy;
    std::unique_ptr<DiscoverApi> api;
    int photoAsks = 0;
    bool photoSaves = true;

    FormWorld() {
        api = publish_support::discoverOver(proxy.url());
        on("PUT", "/v1/me/profile", 204, {});
        // This is the profile a form reads back after its picture was changed. Its photo_url
        // differs from what the test profiles start with, so a test can tell that the reload
        // happened.
        on("GET", "/v1/me", 200,
           R"({"profile":{"handle":"alice","display_name":"Alice","photo_url":"https://x/p.jpg"}})");
    }
    // Answering the same method and path again replaces the earlier answer. Tests use this to
    // override the constructor's defaults and to change the server's state halfway through.
    void on(const QByteArray& method, const QByteArray& path, int status, QByteArray body) {
        proxy.answer(kit::RecordingProxy::methodAndTarget(method, "/discover" + path),
                     kit::ProxyAnswer{status, std::move(body), {}});
    }
    // Without a profile the form creates one; with a profile it edits that one. The changer counts
    // its calls and reads photoSaves when it runs, so a test may flip the flag after making the
    // form.
    std::unique_ptr<PublicProfileForm> form(std::optional<PublicProfile> profile = std::nullopt) {
        return std::make_unique<PublicProfileForm>(*api, std::move(profile), english(),
                                                   [this](QString) -> QCoro::Task<bool> {
                                                       ++photoAsks;
                                                       co_return photoSaves;
                                                   });
    }
    // The bodies come in the order they were sent, which lets a test check both how often a form
    // saved and what it sent.
    QList<QByteArray> saves() const {
        QList<QByteArray> out;
        for (const auto& r : proxy.requests())
            if (r.method == "PUT" && r.target == "/discover/v1/me/profile")
                out << r.body;
        return out;
    }
};

// It has no picture address, so the form's button starts out offering to add a picture.
PublicProfile shownProfile() {
    PublicProfile p;
    p.handle = QStringLiteral("alice");
    p.displayName = QStringLiteral("Alice");
    return p;
}

} // namespace

TEST(ProfileForm, TheHandleAndNameDecideWhetherItMaySave) {
    // Spaces around a handle and capitals are accepted, as both are normalised when sending. Two
    // characters are too few, and a dash, an at sign or an inner space is refused. A name of
    // nothing but spaces counts as empty.
    const struct {
        const char* handle;
        const char* name;
        bool valid;
    } cases[] = {
        {" Alice_E2E ", "Alice", true}, {"al", "Alice", false},     {"al-ice", "Alice", false},
        {"al@ice", "Alice", false},     {"al ice", "Alice", false}, {"a.b_c9", "Alice", true},
        {"alice", "   ", false},        {"alice", "", false},
    };
    FormWorld w;
    for (const auto& c : cases) {
        auto f = w.form();
        f->setHandle(c.handle);
        f->setName(c.name);
        EXPECT_EQ(f->saveEnabled(), c.valid) << c.handle << "/" << c.name;
    }
    auto f = w.form();
    // Overlong input is cut and not refused: 31 characters become 30, a name of 51 becomes 50, and
    // a bio loses its fourth line.
    f->setHandle(QString(31, u'a'));
    EXPECT_EQ(f->handle().size(), 30);
    f->setName(QString(51, u'n'));
    EXPECT_EQ(f->name().size(), 50);
    f->setBio("1\n2\n3\n4");
    EXPECT_EQ(f->bio(), "1\n2\n3");
}

TEST(ProfileForm, ASaveSendsTheFieldsTrimmedAndClosesWithTrue) {
    FormWorld w;
    auto f = w.form();
    EXPECT_EQ(f->title(), "Create your public profile");
    EXPECT_FALSE(f->photoShown());
    f->setHandle(" Alice_E2E ");
    f->setName("  Alice  ");
    kit::await(f->save());
    ASSERT_EQ(w.saves().size(), 1);
    // The handle is trimmed and lower-cased, the name just trimmed, and an empty bio is still
    // sent. The comparison is on raw bytes, so the order of the fields matters too.
    EXPECT_EQ(w.saves()[0], R"({"handle":"alice_e2e","display_name":"Alice","bio":""})");
    EXPECT_EQ(f->result(), true);
}

TEST(ProfileForm, ARefusalShowsUnderTheFieldsAndKeepsThemAsTyped) {
    const struct {
        int status;
        const char* body;
        const char* text;
    } cases[] = {{409, R"({"error":"handle_taken"})", "That name is taken. Try another."},
                 {429, R"({"error":"slow"})", "You've reached today's limit. Try again tomorrow."},
                 {500, R"({"error":"x"})", "Something went wrong. Try again."}};
    for (const auto& c : cases) {
        FormWorld w;
        w.on("PUT", "/v1/me/profile", c.status, c.body);
        auto f = w.form(shownProfile());
        // The spaces show that trimming for the request doesn't write back into the field.
        f->setHandle(" Taken ");
        kit::await(f->save());
        EXPECT_EQ(f->errorText(), c.text);
        EXPECT_EQ(f->handle(), " Taken ");
        // A refused save must not answer the opener with success; the form stays open for another
        // try.
        EXPECT_FALSE(f->result());
        EXPECT_TRUE(f->saveEnabled()) << "the button is usable again";
    }
}

TEST(ProfileForm, BackAnswersWhetherAPictureWasSaved) {
    FormWorld w;
    auto untouched = w.form(shownProfile());
    untouched->back();
    EXPECT_EQ(untouched->result(), false);

    auto f = w.form(shownProfile());
    EXPECT_EQ(f->title(), "Edit public profile");
    EXPECT_EQ(f->photoText(), "Add profile picture");
    // When the changer reports success the form fetches the profile again, and the address checked
    // below comes from that answer.
    kit::await(f->photo());
    EXPECT_EQ(w.photoAsks, 1);
    EXPECT_EQ(f->photoText(), "Change profile picture") << "the new profile is shown";
    EXPECT_EQ(f->photoUrl(), "https://x/p.jpg");
    f->back();
    // No field was saved, but the picture is already stored on the server, so the opener has to
    // learn that the profile changed.
    EXPECT_EQ(f->result(), true);

    // A changer that reports failure leaves nothing new on the server, so going back answers the
    // same as an untouched form.
    w.photoSaves = false;
    auto failed = w.form(shownProfile());
    kit::await(failed->photo());
    failed->back();
    EXPECT_EQ(failed->result(), false);
}

TEST(ProfileForm, ThePhotoButtonAsksForAPictureAndShowsTheOneSaved) {
    kit::TempDir dir;
    QByteArray jpeg;
    {
        QBuffer out(&jpeg);
        out.open(QIODevice::WriteOnly);
        QImage picture(40, 30, QImage::Format_RGB32);
        picture.fill(Qt::darkCyan);
        ASSERT_TRUE(picture.save(&out, "JPEG"));
    }
    dir.write("picture.jpg", jpeg);
    // The name ends like a picture's but the content is plain text, so a check of the extension
    // alone would let it through to the upload.
    dir.write("note.jpg", "not a picture");
    const struct {
        const char* name;
        const char* file; // none: the dialog is cancelled
        int upload;
        bool saved;
    } cases[] = {
        {"a picture, stored", "picture.jpg", 204, true},
        {"cancelled", nullptr, 204, false},
        {"a file that is no picture", "note.jpg", 204, false},
        {"an upload the server refuses", "picture.jpg", 500, false},
    };
    for (const auto& c : cases) {
        FormWorld w;
        // Each case has its own server, so the uploads counted at the end belong to this case
        // alone.
        w.on("PUT", "/v1/me/photo", c.upload, c.upload == 204 ? "" : R"({"error":"x"})");
        QStringList said;
        ProfilesEnv env;
        env.discover = w.api.get();
        env.snack = [&said](const QString& text) { said << text; };
        PublicProfile old = shownProfile();
        old.photoUrl = QStringLiteral("https://x/old.jpg");
        // The changer the app gives the form, asking the app's file dialog.
        PublicProfileForm f(*w.api, old, english(), profilePhotoChanger(env));
        FilePickRequest dialog;
        // The request has to be installed before the button is pressed, because the changer
        // reaches the dialog through this shared place and not through an argument.
        FilePickRequest::install(&dialog);
        f.photoNow();
        // The button's call returns before the change is finished. The dialog can be answered only
        // once it is asking, so the test waits for that first.
        ASSERT_TRUE(kit::eventually([&] { return dialog.asking(); })) << c.name;
        EXPECT_FALSE(dialog.many()) << c.name;
        if (c.file)
            dialog.accept({QUrl::fromLocalFile(dir.path(c.file))});
        else
            dialog.cancel();
        // Each outcome has its own sign to wait for: a stored picture shows its new address, and a
        // failed one produces a message. Cancelling produces neither, so the spin below is what
        // gives a wrong late effect the chance to appear.
        if (c.saved)
            EXPECT_TRUE(kit::eventually([&] { return f.photoUrl() == "https://x/p.jpg"; }))
                << c.name;
        else if (c.file)
            EXPECT_TRUE(kit::eventually([&] { return !said.isEmpty(); })) << c.name;
        kit::spin();
        // The dialog is a local of this loop, so it is taken out before it is destroyed; otherwise
        // the shared pointer would dangle.
        FilePickRequest::install(nullptr);
        int uploads = 0;
        for (const auto& r : w.proxy.requests())
            uploads += r.method == "PUT" && r.target == "/discover/v1/me/photo";
        // The unreadable file must be stopped before any request is sent, whereas the refused
        // upload does reach the server once.
        EXPECT_EQ(uploads, c.file && std::string_view(c.file) == "picture.jpg" ? 1 : 0) << c.name;
        EXPECT_EQ(said, c.saved  ? QStringList{english().photoSaved()}
                        : c.file ? QStringList{english().photoFailed()}
                                 : QStringList())
            << c.name;
        if (!c.saved)
            EXPECT_EQ(f.photoUrl(), "https://x/old.jpg") << c.name << ": the old picture stays";
        f.back();
        EXPECT_EQ(f.result(), c.saved) << c.name;
    }
}

TEST(FollowRequests, AnAnswerReloadsTheListAndAFailureKeepsTheRequest) {
    FormWorld w;
    // The second request names no requester, which the screen has to show with a placeholder name
    // and an empty handle. The first name holds markup, and the row must carry it unchanged as
    // text.
    w.on("GET", "/v1/me/follow-requests", 200,
         R"({"requests":[{"id":"q1","requester":{"handle":"bob","display_name":"<b>Bob</b>",
             "verified":true}},{"id":"q2"}]})");
    w.on("POST", "/v1/me/follow-requests/q2/decline", 500, R"({"error":"x"})");
    QStringList said;
    FollowRequestsScreen s(*w.api, english(), [&](const QString& t) { said << t; });
    kit::await(s.reload());
    ASSERT_EQ(s.rows().size(), 2);
    const QVariantMap bob = s.rows()[0].toMap();
    EXPECT_EQ(bob["key"], "request-q1");
    EXPECT_EQ(bob["name"], "<b>Bob</b>");
    EXPECT_EQ(bob["handle"], "@bob");
    EXPECT_TRUE(bob["verified"].toBool());
    const QVariantMap someone = s.rows()[1].toMap();
    EXPECT_FALSE(someone["known"].toBool());
    EXPECT_EQ(someone["name"], "Someone");
    EXPECT_EQ(someone["handle"], "");

    // The server refuses this decline, so the row has to stay for another try and the user is
    // told.
    kit::await(s.answer("q2", false));
    EXPECT_EQ(said, QStringList{"Something went wrong. Try again."});
    EXPECT_EQ(s.rows().size(), 2) << "the failed one stays";

    w.on("POST", "/v1/me/follow-requests/q1/approve", 204, {});
    // The emptied list is set before answering. The test never calls reload itself here, so an
    // empty screen afterwards proves that a successful answer fetched the list again.
    w.on("GET", "/v1/me/follow-requests", 200, R"({"requests":[]})");
    kit::await(s.answer("q1", true));
    EXPECT_TRUE(s.empty());
    EXPECT_EQ(s.emptyText(), "No follow requests.");
    // Still the one message from the failed decline: a success says nothing.
    EXPECT_EQ(said.size(), 1);

    w.on("GET", "/v1/me/follow-requests", 500, R"({"error":"x"})");
    kit::await(s.reload());
    EXPECT_EQ(s.state(), "failed");
}

TEST(SavedReels, TheFirstPageShowsAndTheViewerClosingReloadsIt) {
    FormWorld w;
    // The answer promises a further page at offset 2, which gives the screen the chance to ask for
    // it wrongly.
    w.on("GET", "/v1/me/saved?offset=0", 200,
         R"({"reels":[{"id":"s1","author":{"handle":"bob"}},{"id":"s2","author":{"handle":"eve"}}],
             "next_offset":2})");
    std::vector<std::pair<int, int>> opened; // list size, index
    SavedReelsScreen s(*w.api, english(),
                       [&](std::vector<SharedReelPtr> reels, int index) -> QCoro::Task<void> {
                           opened.emplace_back(int(reels.size()), index);
                           // Unsaved while watching.
                           w.on("GET", "/v1/me/saved?offset=0", 200,
                                R"({"reels":[{"id":"s2","author":{"handle":"eve"}}]})");
                           co_return;
                       });
    kit::await(s.load());
    EXPECT_EQ(s.reels().size(), 2) << "the next page is not asked for";
    kit::await(s.open(1));
    // The viewer gets the whole loaded list of two and the index of the tapped reel, not that reel
    // alone.
    EXPECT_EQ(opened, (std::vector<std::pair<int, int>>{{2, 1}}));
    ASSERT_EQ(s.reels().size(), 1);
    EXPECT_EQ(s.reels().at(0)->reel().id, "s2");
    int saves = 0;
    for (const auto& r : w.proxy.requests())
        saves += r.target.startsWith("/discover/v1/me/saved");
    // One request from the first load and one after the viewer closed. The prefix also matches
    // other offsets, so a fetch of the next page would make it three.
    EXPECT_EQ(saves, 2);

    w.on("GET", "/v1/me/saved?offset=0", 200, R"({"reels":[]})");
    kit::await(s.load());
    EXPECT_TRUE(s.empty());
    EXPECT_EQ(s.emptyText(), "Reels you save show up here. Only you can see them.");
}
