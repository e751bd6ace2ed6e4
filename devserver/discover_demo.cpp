// The Discover part of the demo: Alice's and Bob's public profiles following each other, their
// clips and posts, a comment and its reply, a comment held by Alice's blocked word, likes, Bob's
// live, coins and three ads, one per kind of button. Profiles and follows are added where missing
// at every start; the content is seeded once per database.
#include "discover.h"
#include "discover_clips.h"
#include "discover_live_room.h"
#include "util.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QTime>
#include <cmath>

namespace devsrv {

namespace {

struct Rgb {
    int r, g, b;
};

// Appends bits most significant first, with the byte stuffing of entropy-coded data.
class BitWriter {
public:
    explicit BitWriter(QByteArray& out)
        : out_(out) {}
    void put(uint32_t bits, int count) {
        for (int i = count - 1; i >= 0; --i) {
            acc_ = static_cast<uint8_t>((acc_ << 1) | ((bits >> i) & 1));
            if (++filled_ == 8)
                flush();
        }
    }
    void finish() {
        while (filled_ != 0)
            put(1, 1); // padding is ones
    }

private:
    void flush() {
        out_.append(static_cast<char>(acc_));
        if (acc_ == 0xFF)
            out_.append('\0');
        acc_ = 0;
        filled_ = 0;
    }
    QByteArray& out_;
    uint8_t acc_ = 0;
    int filled_ = 0;
};

void segment(QByteArray& out, uint8_t marker, const QByteArray& body) {
    const int size = body.size() + 2;
    out.append('\xFF').append(static_cast<char>(marker));
    out.append(static_cast<char>(size >> 8)).append(static_cast<char>(size & 0xFF));
    out.append(body);
}

// A baseline JPEG of one colour. Every block of a plain picture has only its DC term, so each
// component needs two DC codes (no change, and the first value's size) and one AC code (end of
// block); that keeps the encoder a few lines and the file a few kilobytes.
QByteArray plainJpeg(Rgb c, int width, int height) {
    const double y = 0.299 * c.r + 0.587 * c.g + 0.114 * c.b;
    const double cb = 128 - 0.168736 * c.r - 0.331264 * c.g + 0.5 * c.b;
    const double cr = 128 + 0.5 * c.r - 0.418688 * c.g - 0.081312 * c.b;
    int dc[3];
    int size[3];
    const double levels[3] = {y, cb, cr};
    for (int i = 0; i < 3; ++i) {
        // With a quantizer of 1 the DC term of a flat block is 8 × (level − 128).
        dc[i] = static_cast<int>(std::lround(8 * (levels[i] - 128)));
        int magnitude = std::abs(dc[i]);
        size[i] = 0;
        while (magnitude > 0) {
            ++size[i];
            magnitude >>= 1;
        }
    }
    QByteArray out("\xFF\xD8", 2);
    segment(out, 0xE0, QByteArray("JFIF\0\x01\x01\0\0\x01\0\x01\0\0", 14));
    QByteArray dqt(1, '\0');
    dqt.append(QByteArray(64, '\x01'));
    segment(out, 0xDB, dqt);
    QByteArray sof;
    sof.append('\x08');
    sof.append(static_cast<char>(height >> 8)).append(static_cast<char>(height & 0xFF));
    sof.append(static_cast<char>(width >> 8)).append(static_cast<char>(width & 0xFF));
    sof.append('\x03');
    for (char id = 1; id <= 3; ++id)
        sof.append(id).append('\x11').append('\0');
    segment(out, 0xC0, sof);
    // One DC and one AC table per component: DC "0" is no change, "10" the first value's size.
    for (int i = 0; i < 3; ++i) {
        QByteArray dht;
        dht.append(static_cast<char>(i));
        QByteArray counts(16, '\0');
        counts[0] = 1;
        counts[1] = 1;
        dht.append(counts).append('\0').append(static_cast<char>(size[i]));
        segment(out, 0xC4, dht);
        QByteArray ac;
        ac.append(static_cast<char>(0x10 | i));
        QByteArray acCounts(16, '\0');
        acCounts[0] = 1;
        ac.append(acCounts).append('\0');
        segment(out, 0xC4, ac);
    }
    QByteArray sos;
    sos.append('\x03');
    for (int i = 0; i < 3; ++i)
        sos.append(static_cast<char>(i + 1)).append(static_cast<char>((i << 4) | i));
    sos.append('\0').append('\x3F').append('\0');
    segment(out, 0xDA, sos);
    BitWriter bits(out);
    const int blocks = ((width + 7) / 8) * ((height + 7) / 8);
    for (int b = 0; b < blocks; ++b)
        for (int i = 0; i < 3; ++i) {
            if (b == 0 && size[i] > 0) {
                bits.put(0b10, 2);
                const int v = dc[i] >= 0 ? dc[i] : dc[i] + (1 << size[i]) - 1;
                bits.put(static_cast<uint32_t>(v), size[i]);
            } else {
                bits.put(0, 1);
            }
            bits.put(0, 1); // end of block
        }
    bits.finish();
    out.append("\xFF\xD9", 2);
    return out;
}

QString storeMedia(Core& c, const QString& reel, const QString& profile, const char* role, int idx,
                   const QByteArray& bytes, const char* type = "image/jpeg") {
    const QString id = newUuid();
    QFile f(discover::mediaPath(c, id));
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate) || f.write(bytes) != bytes.size())
        return {};
    c.db->run(QStringLiteral("INSERT INTO d_media (id, reel_id, profile_id, role, idx, "
                             "content_type, size, created_at) VALUES (?, ?, ?, ?, ?, ?, ?, ?)"),
              {id, reel, profile, QString::fromLatin1(role), idx, QString::fromLatin1(type),
               bytes.size(), c.now()});
    return id;
}

// A published photo post of plain pictures, its cover the first of them.
QString seedPost(Core& c, const QString& profile, const char* caption, const char* category,
                 const QList<Rgb>& colours, qint64 at) {
    const QString id = newUuid();
    c.db->run(QStringLiteral("INSERT INTO d_reels (id, profile_id, kind, caption, category, "
                             "photos, audience, status, decided_by, created_at, submitted_at, "
                             "published_at) VALUES (?, ?, 'photos', ?, ?, ?, 'everyone', "
                             "'approved', 'auto', ?, ?, ?)"),
              {id, profile, QString::fromUtf8(caption), QString::fromLatin1(category),
               colours.size(), at, at, at});
    for (qsizetype i = 0; i < colours.size(); ++i) {
        const QByteArray jpeg = plainJpeg(colours[i], 360, 640);
        if (i == 0)
            storeMedia(c, id, profile, "cover", 0, jpeg);
        storeMedia(c, id, profile, "photo", static_cast<int>(i), jpeg);
    }
    return id;
}

QByteArray fileBytes(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// A published video reel of one of the demo's clips, or a post of one plain picture of the
// given colour when there are no clips.
QString seedClip(Core& c, const QString& profile, const char* caption, const char* category,
                 const std::optional<DemoClip>& clip, Rgb fallback, qint64 at) {
    const QByteArray video = clip ? fileBytes(clip->video) : QByteArray();
    const QByteArray cover = clip ? fileBytes(clip->cover) : QByteArray();
    if (video.isEmpty() || cover.isEmpty())
        return seedPost(c, profile, caption, category, {fallback}, at);
    const QString id = newUuid();
    c.db->run(QStringLiteral("INSERT INTO d_reels (id, profile_id, kind, caption, category, "
                             "duration_ms, size, sha256, photos, audience, status, decided_by, "
                             "created_at, submitted_at, published_at) VALUES (?, ?, 'video', ?, "
                             "?, ?, ?, ?, 0, 'everyone', 'approved', 'auto', ?, ?, ?)"),
              {id, profile, QString::fromUtf8(caption), QString::fromLatin1(category), kDemoClipMs,
               video.size(), sha256(video), at, at, at});
    storeMedia(c, id, profile, "video", 0, video, "video/mp4");
    storeMedia(c, id, profile, "cover", 0, cover);
    return id;
}

void seedComment(Core& c, const QString& reel, const QString& author, const char* text,
                 const QString& replyTo, bool held = false) {
    const qint64 seq =
        c.db->scalar(QStringLiteral("SELECT COALESCE(MAX(seq), 0) + 1 FROM d_comments"))
            .toLongLong();
    const QString id = newUuid();
    c.db->run(QStringLiteral("INSERT INTO d_comments (id, reel_id, profile_id, text, reply_to, "
                             "held, created_at, seq) VALUES (?, ?, ?, ?, ?, ?, ?, ?)"),
              {id, reel, author, QString::fromUtf8(text),
               replyTo.isEmpty() ? QVariant() : QVariant(replyTo), held ? 1 : 0, c.now(), seq});
}

QString seedComment(Core& c, const QString& reel, const QString& author, const char* text) {
    seedComment(c, reel, author, text, QString());
    return c.db
        ->scalar(QStringLiteral("SELECT id FROM d_comments WHERE reel_id = ? ORDER BY seq DESC "
                                "LIMIT 1"),
                 {reel})
        .toString();
}

void seedLike(Core& c, const QString& reel, const QString& owner, const QString& liker) {
    c.db->run(QStringLiteral("INSERT OR IGNORE INTO d_likes (profile_id, reel_id, at) VALUES (?, "
                             "?, ?)"),
              {liker, reel, c.now()});
    c.db->run(QStringLiteral("INSERT OR IGNORE INTO d_acted (profile_id, reel_id, kind) VALUES "
                             "(?, ?, 'like')"),
              {liker, reel});
    discover::addNotice(c, owner, "like", liker, reel);
}

QString ensureProfile(Core& c, const QString& account, const char* handle, const char* name,
                      const char* bio) {
    const QString h = QString::fromLatin1(handle);
    QVariant id = c.db->scalar(QStringLiteral("SELECT id FROM d_profiles WHERE handle = ?"), {h});
    if (id.isValid() && !id.isNull())
        return id.toString();
    const QString made = newUuid();
    c.db->run(QStringLiteral("INSERT INTO d_profiles (id, account_id, handle, display_name, bio, "
                             "created_at) VALUES (?, ?, ?, ?, ?, ?)"),
              {made, account, h, QString::fromUtf8(name), QString::fromUtf8(bio), c.now()});
    return made;
}

// The creator tools' part: 40 synthetic viewers (server-side keys, no accounts) watching Alice's
// first post over the last 60 days and 3 watching another, so the figures show, a few are
// withheld and one total is partial; Bob moderates for Alice and has asked her to moderate for
// him; Alice holds comments and one of Bob's waits; one approved post of hers waits three days
// ahead and one rejected one will not go out.
void seedCreatorDemo(Core& c, const QString& alice, const QString& bob, const QStringList& accounts,
                     const QString& watched, const QString& glanced) {
    // A fixed-seed generator, so every demo database holds the same figures.
    uint32_t state = 40;
    const auto draw = [&state](uint32_t below) {
        state = state * 1664525u + 1013904223u;
        return (state >> 8) % below;
    };
    const char* sources[] = {"foryou", "foryou", "foryou", "following", "profile", "search"};
    const qint64 dayMs = 24LL * 3600 * 1000;
    const auto watch = [&](const QString& reel, const QString& viewer, qint64 at) {
        const QString day =
            QDateTime::fromMSecsSinceEpoch(at, Qt::UTC).date().toString(Qt::ISODate);
        const QString source = QString::fromLatin1(sources[draw(6)]);
        const bool completed = draw(3) == 0;
        const qint64 bucket = completed ? 9 : draw(10);
        const Json report = {{"completed", completed},
                             {"watch_ms", 600 * (bucket + 1) + draw(500)},
                             {"furthest_bucket", bucket},
                             {"source", source.toStdString()}};
        c.db->run(QStringLiteral("INSERT INTO d_views (reel_id, viewer, source, day, report, at) "
                                 "VALUES (?, ?, ?, ?, NULL, ?), (?, ?, ?, ?, ?, ?)"),
                  {reel, viewer, source, day, at, reel, viewer, source, day,
                   QString::fromStdString(report.dump()), at});
    };
    for (int i = 0; i < 40; ++i)
        watch(watched, QStringLiteral("demo-viewer-%1").arg(i), c.now() - draw(60) * dayMs);
    for (int i = 0; i < 3; ++i)
        watch(glanced, QStringLiteral("demo-viewer-%1").arg(i), c.now() - draw(20) * dayMs);

    if (accounts.size() >= 2) {
        c.db->run(QStringLiteral("INSERT OR IGNORE INTO d_moderators (profile_id, account_id, "
                                 "status, at) VALUES (?, ?, 'active', ?), (?, ?, 'invited', ?)"),
                  {alice, accounts[1], c.now(), bob, accounts[0], c.now()});
    }
    c.db->run(QStringLiteral("INSERT OR REPLACE INTO d_creator_settings (profile_id, "
                             "hold_comments) VALUES (?, 1)"),
              {alice});
    seedComment(c, glanced, bob, "Could you share the recipe?");
    c.db->run(QStringLiteral("UPDATE d_comments SET held = 1 WHERE id = (SELECT id FROM "
                             "d_comments WHERE reel_id = ? ORDER BY seq DESC LIMIT 1)"),
              {glanced});

    struct Later {
        const char* caption;
        const char* status;
        Rgb colour;
        int days;
    };
    const Later later[] = {{"Harbour at dusk", "approved", {230, 120, 70}, 3},
                           {"Night market", "rejected", {40, 40, 90}, 4}};
    for (const Later& l : later) {
        const QString id = seedPost(c, alice, l.caption, "travel", {l.colour}, c.now());
        c.db->run(QStringLiteral("UPDATE d_reels SET status = ?, publish_at = ?, time_zone = "
                                 "'UTC', published_at = NULL WHERE id = ?"),
                  {QString::fromLatin1(l.status), c.now() + l.days * dayMs, id});
    }
}

// The content of the demo: posts, talk, likes, a live, coins and an ad.
// Alice's studio: one own reel in each review state, older than the feed's posts, a pending
// follow request from Bob, one of Bob's reels saved by Alice and ready captions on her approved
// reel.
void seedStudioDemo(Core& c, const QString& alice, const QString& bob, const QString& bobsReel) {
    struct Studio {
        const char* caption;
        const char* status;
        const char* decidedBy;
        const char* rules;
        const char* reason;
        bool appealable;
        const char* appeal;
        bool onlyMe;
        bool pinned;
        Rgb colour;
    };
    const Studio reels[] = {
        {"Pinned: the harbour at dawn",
         "approved",
         "auto",
         "[]",
         "",
         false,
         nullptr,
         false,
         true,
         {230, 150, 70}},
        {"Lantern street",
         "approved_adult",
         "person",
         R"(["R1.2","R2.1"])",
         "R1.2",
         true,
         "open",
         false,
         false,
         {90, 50, 120}},
        {"The fight scene",
         "rejected",
         "auto",
         R"(["R2.3"])",
         "R2.3",
         true,
         nullptr,
         false,
         false,
         {150, 40, 40}},
        {"Just for me", "approved", "auto", "[]", "", false, nullptr, true, false, {60, 140, 120}},
        {"Storm over the bay",
         "sensitive",
         "person",
         "[]",
         "",
         false,
         nullptr,
         false,
         false,
         {60, 70, 90}},
        {"Still being checked",
         "screening",
         nullptr,
         "[]",
         "",
         false,
         nullptr,
         false,
         false,
         {200, 200, 210}},
    };
    qint64 at = c.now() - 3LL * 60 * 60 * 1000;
    QString approved;
    for (const Studio& r : reels) {
        at += 60 * 1000;
        const QString id = seedPost(c, alice, r.caption, "everyday", {r.colour}, at);
        const bool screening = QLatin1String(r.status) == QLatin1String("screening");
        c.db->run(
            QStringLiteral("UPDATE d_reels SET status = ?, decided_by = ?, rules = ?, "
                           "reason = ?, appealable = ?, appeal = ?, only_me = ?, "
                           "pinned_at = ?, published_at = ?, submitted_at = ? WHERE id = ?"),
            {QString::fromLatin1(r.status),
             r.decidedBy ? QVariant(QString::fromLatin1(r.decidedBy)) : QVariant(),
             QString::fromLatin1(r.rules), QString::fromLatin1(r.reason), r.appealable ? 1 : 0,
             r.appeal ? QVariant(QString::fromLatin1(r.appeal)) : QVariant(), r.onlyMe ? 1 : 0,
             r.pinned ? QVariant(at) : QVariant(), screening ? QVariant() : QVariant(at),
             // The demo's review approves submitted reels by itself; this one stays checked.
             screening ? QVariant() : QVariant(at), id});
        if (approved.isEmpty() && QLatin1String(r.status) == QLatin1String("approved"))
            approved = id;
    }
    c.db->run(QStringLiteral("INSERT OR REPLACE INTO d_captions (reel_id, state, vtt) VALUES (?, "
                             "'ready', ?)"),
              {approved, QStringLiteral("WEBVTT\n\n00:00:00.000 --> 00:00:02.000\nThe harbour "
                                        "wakes up.\n\n00:00:02.000 --> 00:00:04.000\nBoats head "
                                        "out.\n")});
    c.db->run(QStringLiteral("INSERT OR IGNORE INTO d_follow_requests (id, requester, target, at) "
                             "VALUES (?, ?, ?, ?)"),
              {newUuid(), bob, alice, c.now()});
    c.db->run(QStringLiteral("INSERT OR IGNORE INTO d_saves (profile_id, reel_id, at) VALUES (?, "
                             "?, ?)"),
              {alice, bobsReel, c.now()});
}

// The public side of the profiles: Bob verified, taking calls 9:00 to 17:30 and keeping two
// shelves; Alice with a second profile, and her profile views on with Bob's visit named (his own
// views are on, so he may be named).
void seedProfilesDemo(Core& c, const QString& alice, const QString& bob,
                      const QString& aliceAccount, const QStringList& bobsReels) {
    c.db->run(QStringLiteral("INSERT OR REPLACE INTO d_verification (profile_id, status, kind, "
                             "at) VALUES (?, 'verified', 'person', ?)"),
              {bob, c.now()});
    const qint64 offset = QDateTime::currentDateTime().offsetFromUtc() / 60;
    c.db->run(QStringLiteral("UPDATE d_profiles SET verified = 1, call_from = 540, call_to = 1050, "
                             "call_offset = ? WHERE id = ?"),
              {offset, bob});
    const struct {
        const char* title;
        const char* visibility;
        QStringList reels;
    } shelves[] = {
        {"Bakery tour", "everyone", bobsReels.mid(0, 2)},
        {"For friends", "followers", bobsReels.mid(2, 1)},
    };
    int position = 0;
    for (const auto& shelf : shelves) {
        const QString id = newUuid();
        c.db->run(QStringLiteral("INSERT INTO d_shelves (id, profile_id, title, visibility, "
                                 "position) VALUES (?, ?, ?, ?, ?)"),
                  {id, bob, QString::fromLatin1(shelf.title), QString::fromLatin1(shelf.visibility),
                   position++});
        for (int i = 0; i < shelf.reels.size(); ++i)
            c.db->run(QStringLiteral("INSERT INTO d_shelf_reels (shelf_id, reel_id, position) "
                                     "VALUES (?, ?, ?)"),
                      {id, shelf.reels[i], i});
    }
    if (!aliceAccount.isEmpty())
        ensureProfile(c, aliceAccount, "alice.art", "Alice Art", "Sketches and colour studies.");
    c.db->run(QStringLiteral("UPDATE d_profiles SET views_on = 1 WHERE id IN (?, ?)"),
              {alice, bob});
    c.db->run(QStringLiteral("INSERT INTO d_views (reel_id, viewer, source, day, at) VALUES (?, ?, "
                             "'profile_visit', '', ?)"),
              {discover::visitKey(alice), bob, c.now() - 2LL * 3600 * 1000});
}

void seedContent(Core& c, const QString& alice, const QString& bob, const QStringList& accounts,
                 const QList<DemoClip>& clips) {
    const auto clip = [&clips](int i) -> std::optional<DemoClip> {
        if (i < clips.size())
            return clips[i];
        return std::nullopt;
    };
    const QString adsAccount = c.makeAccount(QStringLiteral("+15550100090"), QStringLiteral("US"),
                                             QStringLiteral("1990-01"), QStringLiteral("adult"));
    const QString ads =
        ensureProfile(c, adsAccount, "demo_ads", "Demo Advertiser", "Things worth a look.");
    // Oldest first, a minute apart, so the feed shows them in a fixed order.
    qint64 at = c.now() - 60LL * 60 * 1000;
    const auto next = [&at] { return at += 60 * 1000; };
    const QString bob1 =
        seedClip(c, bob, "Sunrise over the harbour", "travel", clip(0), {235, 140, 60}, next());
    const QString bob2 =
        seedClip(c, bob, "The best croissant so far", "food", clip(1), {214, 170, 96}, next());
    const QString bob3 = seedClip(c, bob, "Rainy walk", "nature", clip(2), {70, 110, 150}, next());
    // Older than the feed's posts, so the feeds start as before: a sensitive clip of Bob's (the
    // veil) and one for his contacts that disappears a day after it was made (his reach badge).
    const qint64 earlier = c.now() - 4LL * 60 * 60 * 1000;
    const QString veiled =
        seedClip(c, bob, "Storm at the pier", "nature", clip(2), {50, 60, 80}, earlier);
    c.db->run(QStringLiteral("UPDATE d_reels SET status = 'sensitive', decided_by = 'person' "
                             "WHERE id = ?"),
              {veiled});
    const QString passing = seedClip(c, bob, "Today only: the market stalls", "everyday", clip(1),
                                     {200, 160, 90}, earlier + 60 * 1000);
    c.db->run(QStringLiteral("UPDATE d_reels SET audience = 'contacts', expires_in_h = 24, "
                             "created_at = ? WHERE id = ?"),
              {c.now(), passing});
    const QString alice1 =
        seedClip(c, alice, "First light", "nature", clip(3), {240, 200, 80}, next());
    const QString alice2 = seedClip(c, alice, "Coffee art", "food", clip(4), {120, 80, 50}, next());
    const QString alice3 = seedPost(c, alice, "Three colours", "art",
                                    {{200, 60, 80}, {60, 160, 90}, {60, 90, 200}}, next());
    const QString ad = seedClip(c, ads, "Try the demo", "tech", clip(6), {130, 60, 200}, next());
    const QString askAd =
        seedClip(c, ads, "Questions? Ask us", "tech", clip(5), {40, 150, 160}, next());
    const QString bakerAd = seedPost(c, ads, "Meet the baker", "food", {{190, 120, 70}}, next());
    const char* clipMedia = clips.isEmpty() ? "image" : "video";
    c.db->run(QStringLiteral("INSERT OR REPLACE INTO d_captions (reel_id, state, vtt) VALUES (?, "
                             "'ready', ?)"),
              {bob1, QStringLiteral("WEBVTT\n\n00:00:00.000 --> 00:00:02.500\nGood morning!\n\n"
                                    "00:00:02.500 --> 00:00:05.000\nLook at that light.\n")});

    const QString love = seedComment(c, alice1, bob, "Love this colour!");
    discover::addNotice(c, alice, "comment", bob, alice1);
    seedComment(c, alice1, alice, "Thank you!", love);
    discover::addNotice(c, bob, "reply", alice, alice1);
    // Alice keeps comments with "spoiler" back for review; Bob's waits in her held list.
    c.db->run(QStringLiteral("UPDATE d_profiles SET comment_filter = '[\"spoiler\"]' WHERE id = ?"),
              {alice});
    seedComment(c, alice1, bob, "no spoiler please", QString(), true);
    seedLike(c, alice1, alice, bob);
    seedLike(c, alice3, alice, bob);
    seedLike(c, bob2, bob, alice);
    seedLike(c, bob1, bob, alice);
    // Alice reposts Bob's sunrise: her library's reposts box and her profile's reposts tab.
    c.db->run(QStringLiteral("INSERT OR IGNORE INTO d_reposts (profile_id, reel_id, at) VALUES "
                             "(?, ?, ?)"),
              {alice, bob1, c.now()});
    c.db->run(QStringLiteral("INSERT OR IGNORE INTO d_acted (profile_id, reel_id, kind) VALUES "
                             "(?, ?, 'repost')"),
              {alice, bob1});
    discover::addNotice(c, bob, "repost", alice, bob1);
    seedCreatorDemo(c, alice, bob, accounts, alice1, alice2);
    seedStudioDemo(c, alice, bob, bob2);
    seedProfilesDemo(c, alice, bob, accounts.value(0), {bob1, bob2, bob3});

    const QString live = newUuid();
    c.db->run(QStringLiteral("INSERT INTO d_lives (id, profile_id, title, token_sha256, "
                             "started_at) VALUES (?, ?, 'Morning coffee', ?, ?)"),
              {live, bob, sha256(newToken().toUtf8()), c.now()});
    for (int i = 0; i < 2 && i < accounts.size(); ++i)
        c.db->run(QStringLiteral("INSERT OR REPLACE INTO d_wallets (account_id, coins) VALUES "
                                 "(?, ?)"),
                  {accounts[i], i == 0 ? 500 : 200});
    // A rose from Bob in Alice's wallet, earning her half its coin.
    if (!accounts.isEmpty()) {
        c.db->run(QStringLiteral("INSERT INTO d_gifts (account_id, from_profile, gift, coins, "
                                 "earned, at) VALUES (?, ?, 'rose', 1, 0.5, ?)"),
                  {accounts[0], bob, c.now()});
        c.db->run(QStringLiteral("UPDATE d_wallets SET earned = earned + 0.5 WHERE account_id = ?"),
                  {accounts[0]});
        discover::addNotice(c, alice, "gift", bob, QString(),
                            {QString(), QStringLiteral("rose"), 1});
    }
    // One ad per kind of button. The website ad is aimed at English, which its why answer
    // names; a country would keep it from a feed asked without one.
    // A millisecond apart, so the website ad comes first among ads never seen.
    qint64 adAt = c.now();
    const auto seedAd = [&c, &adAt](const QString& reel, const char* button, const QVariant& url,
                                    const QString& handle, const QVariant& account,
                                    const char* media, const char* countries, const char* langs) {
        c.db->run(QStringLiteral("INSERT INTO d_ads (id, reel_id, advertiser_id, advertiser_name, "
                                 "button, url, handle, account_id, media, countries, langs, "
                                 "created_at) VALUES (?, ?, 'demo-advertiser', 'Demo Advertiser', "
                                 "?, ?, ?, ?, ?, ?, ?, ?)"),
                  {newUuid(), reel, QString::fromLatin1(button), url, handle, account,
                   QString::fromLatin1(media), QString::fromLatin1(countries),
                   QString::fromLatin1(langs), adAt++});
    };
    seedAd(ad, "website", QStringLiteral("https://example.com/"), QStringLiteral("demo_ads"),
           adsAccount, clipMedia, "[]", R"(["en"])");
    const QString aliceAccount = accounts.value(0);
    seedAd(askAd, "message", QVariant(), QStringLiteral("alice"),
           aliceAccount.isEmpty() ? QVariant() : QVariant(aliceAccount), clipMedia, "[]", "[]");
    seedAd(bakerAd, "profile", QVariant(), QStringLiteral("bob"), QVariant(), "image", "[]", "[]");
}

} // namespace

void seedDiscoverDemo(Core& c, const QStringList& accounts) {
    struct Profile {
        const char* handle;
        const char* name;
        const char* bio;
    };
    const Profile profiles[] = {
        {"alice", "Alice", "Light, coffee and long walks."},
        {"bob", "Bob", "Trying every bakery in town."},
    };
    // The content goes in once: the advertiser's profile marks a seeded database. Only then are
    // the clips needed.
    const bool seeded =
        c.db->exists(QStringLiteral("SELECT 1 FROM d_profiles WHERE handle = 'demo_ads'"));
    QList<DemoClip> clips;
    if (!seeded && accounts.size() >= 2)
        clips = demoClips(c.cfg.demoClips.isEmpty()
                              ? QDir(c.mediaDir).filePath(QStringLiteral("discover-demo"))
                              : c.cfg.demoClips);
    QStringList ids;
    Db::Tx tx(*c.db);
    for (int i = 0; i < 2 && i < accounts.size(); ++i)
        ids << ensureProfile(c, accounts[i], profiles[i].handle, profiles[i].name, profiles[i].bio);
    if (ids.size() == 2) {
        for (int i = 0; i < 2; ++i)
            c.db->run(QStringLiteral("INSERT OR IGNORE INTO d_follows (follower, followee, at) "
                                     "VALUES (?, ?, ?)"),
                      {ids[i], ids[1 - i], c.now()});
        if (!seeded) {
            // The other's follow is each one's oldest notice.
            for (int i = 0; i < 2; ++i)
                discover::addNotice(c, ids[i], "follower", ids[1 - i]);
            seedContent(c, ids[0], ids[1], accounts, clips);
            // Alice's announced live, tomorrow at 20:00 server time, which Bob asked to hear of.
            const QDateTime tomorrow(QDateTime::fromMSecsSinceEpoch(c.now()).date().addDays(1),
                                     QTime(20, 0));
            const QString announced = newUuid();
            c.db->run(QStringLiteral("INSERT INTO d_scheduled (id, profile_id, title, starts_at, "
                                     "created_at) VALUES (?, ?, 'Evening sketches', ?, ?)"),
                      {announced, ids[0], tomorrow.toMSecsSinceEpoch(), c.now()});
            c.db->run(QStringLiteral("INSERT INTO d_reminders (scheduled_id, profile_id) VALUES "
                                     "(?, ?)"),
                      {announced, ids[1]});
        }
    }
    discover::setTranscript(
        c, {QStringLiteral("Hello from the demo"), QStringLiteral("and thanks for watching")});
    tx.commit();
    // Bob's seeded live plays from the server itself while anyone watches.
    if (c.liveRelay && ids.size() == 2) {
        Rows q = c.db->run(QStringLiteral("SELECT id FROM d_lives WHERE profile_id = ? AND title "
                                          "= 'Morning coffee' AND ended_at IS NULL"),
                           {ids[1]});
        while (q.next())
            c.liveRelay->addBroadcast(q.value(0).toString());
    }
}

namespace discover {

namespace {

const char* const kNoticeKinds[] = {"like",
                                    "comment",
                                    "reply",
                                    "repost",
                                    "gift",
                                    "follower",
                                    "live",
                                    "reel_approved",
                                    "reel_rejected",
                                    "coins_granted",
                                    "follow_accepted",
                                    "follow_request",
                                    "verified",
                                    "varnok_gift"};

QString handleProfile(Core& c, const QString& handle) {
    const QVariant id =
        c.db->scalar(QStringLiteral("SELECT id FROM d_profiles WHERE handle = ?"), {handle});
    if (!id.isValid() || id.isNull())
        throw Fail{404, "not_found"};
    return id.toString();
}

} // namespace

void addNoticeDevRoute(Core& core) {
    Core* c = &core;
    // Written straight, past the switches and the push wake-up, so a test gets exactly the
    // notices it asked for.
    core.add("POST", "/dev/discover/notices", Guard::Dev, [c](Ctx& x) {
        const QString profile = handleProfile(*c, reqStr(x.body, "handle"));
        const QString kind = reqStr(x.body, "kind");
        const qint64 count = reqInt(x.body, "count");
        bool known = false;
        for (const char* k : kNoticeKinds)
            known = known || kind == QLatin1String(k);
        if (!known || count < 1 || count > 500)
            badRequest();
        const auto actorHandle = optStr(x.body, "actor");
        const QVariant actor = actorHandle ? QVariant(handleProfile(*c, *actorHandle)) : QVariant();
        const auto orNull = [](const std::optional<QString>& v) {
            return v && !v->isEmpty() ? QVariant(*v) : QVariant();
        };
        const QVariant reel = orNull(optStr(x.body, "reel_id"));
        const QVariant live = orNull(optStr(x.body, "live_id"));
        const QVariant gift = orNull(optStr(x.body, "gift"));
        const qint64 coins = x.body.contains("coins") ? reqInt(x.body, "coins") : 0;
        Json ids = Json::array();
        Db::Tx tx(*c->db);
        for (qint64 i = 0; i < count; ++i) {
            c->db->run(QStringLiteral("INSERT INTO d_notices (profile_id, kind, actor_id, reel_id, "
                                      "live_id, gift, coins, at) VALUES (?, ?, ?, ?, ?, ?, ?, ?)"),
                       {profile, kind, actor, reel, live, gift, coins, c->now()});
            ids.push_back(c->db->scalar(QStringLiteral("SELECT last_insert_rowid()")).toLongLong());
        }
        tx.commit();
        Json j = Json::object();
        j["ids"] = ids;
        return Reply::json(201, j);
    });
}

} // namespace discover

} // namespace devsrv
