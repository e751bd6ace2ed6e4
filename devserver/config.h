#pragma once

#include <QMap>
#include <QString>
#include <QStringList>
#include <optional>

namespace devsrv {

struct Config {
    quint16 port = 0;
    QString bind = QStringLiteral("127.0.0.1");
    QString db = QStringLiteral(":memory:");
    QString mediaDir; // empty: a fresh private temporary folder
    bool demo = false;
    // Where the demo's generated clips are kept between starts; empty: "discover-demo" in the
    // media folder.
    QString demoClips;
    QString devKey; // empty: generated and printed
    qint64 accessTtlS = 900;
    qint64 maxMediaBytes = 4294967296LL + 65536; // 4 GiB of content plus the blob's overhead
    QStringList countries;                       // empty: every country
    QMap<QString, int> minAge;                   // per country; others use 13
    bool linking = true;
    bool businessLinking = true; // seat links
    bool betaEmail = true;
    QString rpId = QStringLiteral("localhost");
    bool allowRemote = false;
    // A second listener over TLS with a self-signed certificate; port 0 picks a free one. The
    // certificate (never the key) is written to tlsCertOut, or beside the database, or into a
    // private temporary folder for an in-memory database.
    bool tls = false;
    quint16 tlsPort = 0;
    QString tlsCertOut;
    qint64 maxReelBytes = 100LL * 1024 * 1024;
    qint64 maxBackupBytes = 52428800; // one account's server copy
    int discoverMaxProfiles = 3;
    // Screening reels are approved this many seconds after submit; none: only the dev route
    // decides. Demo mode takes 3 unless told otherwise.
    std::optional<qint64> discoverReviewAfterS;
    bool discoverReviewSet = false;
    // Seconds from a video reel's submit until its captions are made.
    qint64 captionsAfterS = 6;
    bool live = true;            // live streaming offered at all
    qint64 liveFollowers = 1000; // followers a profile needs to go live without an application
    QString liveRoomUrl;         // empty: this server's own relay
    bool verification = true;
    qint64 maxModerators = 5; // comment moderators a profile may ask
    // Calls: TURN credentials in the shared-secret scheme, and room tokens for group calls.
    QString turnUrl; // "turn:HOST:PORT"; empty: no TURN server
    QString turnSecret;
    qint64 turnTtlS = 86400;
    QString sfuUrl = QStringLiteral("wss://sfu.varnok.invalid");
    QByteArray sfuKey; // empty: 32 random bytes per run
    bool groupCalls = false;
    // The web host of the links the server makes; the app's configured web address uses it.
    QString webHost = QStringLiteral("web.varnok.invalid");
    int maxGroupMembers = 1000;

    int minimumAge(const QString& country) const { return minAge.value(country, 13); }
    bool countryAllowed(const QString& country) const {
        return countries.isEmpty() || countries.contains(country);
    }
};

// Reads the command line (without the program name). On a mistake yields nothing and sets error.
std::optional<Config> parseArgs(const QStringList& args, QString* error);

} // namespace devsrv
