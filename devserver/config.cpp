/*
 * Turns the command line into a Config, starting from the struct's defaults and overwriting fields
 * as options are read. parseArgs walks the list from left to right, taking a bare flag alone and
 * any other option together with the argument after it. Two small helpers read a value as a number
 * or a switch. The first value that does not fit ends the parse with a message in *error and no
 * Config. When an option is repeated the later value wins, except that --min-age adds to its map.
 */
#include "config.h"

#include <QRegularExpression>

namespace devsrv {

namespace {

// Exact and case-sensitive: "On", "true" or an empty value gives nullopt, which callers report as
// a mistake instead of taking it as off. Test the optional before its content, since a held false
// is a valid answer.
std::optional<bool> onOff(const QString& v) {
    if (v == QLatin1String("on"))
        return true;
    if (v == QLatin1String("off"))
        return false;
    return std::nullopt;
}

// Zero passes too; refused are negatives and text that is not a whole number within qint64.
// Options that need at least 1 therefore add their own *n < 1 test, while --port 0 gets through.
std::optional<qint64> positive(const QString& v) {
    bool ok = false;
    const qint64 n = v.toLongLong(&ok);
    if (!ok || n < 0)
        return std::nullopt;
    return n;
}

} // namespace

// An empty list gives the defaults. *error is written on failure only, so it says nothing after a
// success.
std::optional<Config> parseArgs(const QStringList& args, QString* error) {
    Config c;
    // Returning nullopt from here lets each check end with "return fail(...)", which drops the
    // partly filled c.
    auto fail = [&](const QString& what) {
        *error = what;
        return std::nullopt;
    };
    for (int i = 0; i < args.size(); ++i) {
        const QString& a = args[i];
        // Flags must be recognised before the code below takes the next argument, or "--demo
        // --port 80" would use up --port as the value of --demo. A new flag needs its name here
        // and its own branch below, where the final else stands for --allow-remote.
        const bool isFlag = a == QLatin1String("--demo") || a == QLatin1String("--allow-remote") ||
                            a == QLatin1String("--tls");
        if (isFlag) {
            if (a == QLatin1String("--demo"))
                c.demo = true;
            else if (a == QLatin1String("--tls"))
                c.tls = true;
            else
                c.allowRemote = true;
            continue;
        }
        // Runs before the option is identified, so an unknown option in last place is reported as
        // missing its value, not as unknown.
        if (i + 1 >= args.size())
            return fail(QStringLiteral("missing value after %1").arg(a));
        // Steps i onto the value; the loop's own ++i then moves past it. The value is taken
        // whatever it looks like, so "--db --demo" sets db to "--demo".
        const QString v = args[++i];
        if (a == QLatin1String("--port")) {
            auto n = positive(v);
            // The bound comes before the cast to quint16, which would turn 65536 into 0.
            if (!n || *n > 65535)
                return fail(QStringLiteral("bad --port"));
            c.port = static_cast<quint16>(*n);
        } else if (a == QLatin1String("--tls-port")) {
            auto n = positive(v);
            if (!n || *n > 65535)
                return fail(QStringLiteral("bad --tls-port"));
            c.tlsPort = static_cast<quint16>(*n);
        } else if (a == QLatin1String("--tls-cert-out")) {
            if (v.isEmpty())
                return fail(QStringLiteral("empty --tls-cert-out"));
            c.tlsCertOut = v;
        } else if (a == QLatin1String("--bind")) {
            c.bind = v;
        } else if (a == QLatin1String("--db")) {
            c.db = v;
        } else if (a == QLatin1String("--media-dir")) {
            c.mediaDir = v;
        } else if (a == QLatin1String("--dev-key")) {
            if (v.isEmpty())
                return fail(QStringLiteral("empty --dev-key"));
            c.devKey = v;
        } else if (a == QLatin1String("--access-ttl")) {
            auto n = positive(v);
            if (!n || *n < 1)
                return fail(QStringLiteral("bad --access-ttl"));
            c.accessTtlS = *n;
        } else if (a == QLatin1String("--max-media-bytes")) {
            auto n = positive(v);
            // Zero is accepted here, unlike for the backup and reel limits.
            if (!n)
                return fail(QStringLiteral("bad --max-media-bytes"));
            c.maxMediaBytes = *n;
        } else if (a == QLatin1String("--countries")) {
            // "DE,,FR" gives two entries. A value of "," gives an empty list, which countryAllowed
            // reads as every country. Spaces are kept, so "DE, FR" holds " FR".
            c.countries = v.split(QLatin1Char(','), Qt::SkipEmptyParts);
        } else if (a == QLatin1String("--min-age")) {
            for (const QString& pair : v.split(QLatin1Char(','), Qt::SkipEmptyParts)) {
                // "DE=16,FR=15" adds two entries. A pair must split into exactly two parts, so
                // "DE" and "DE=1=6" are refused, and kv[1] is read only once it is known to exist.
                // A later pair for the same country replaces the earlier one.
                const auto kv = pair.split(QLatin1Char('='));
                auto n = kv.size() == 2 ? positive(kv[1]) : std::nullopt;
                if (!n)
                    return fail(QStringLiteral("bad --min-age"));
                c.minAge.insert(kv[0], static_cast<int>(*n));
            }
        } else if (a == QLatin1String("--linking") || a == QLatin1String("--beta-email") ||
                   a == QLatin1String("--business-linking")) {
            // The conditional below picks one of three bool fields by reference, so *b lands in
            // the field itself. Its last arm stands for --business-linking; another name in the
            // condition above would need an arm of its own.
            auto b = onOff(v);
            if (!b)
                return fail(QStringLiteral("%1 takes on or off").arg(a));
            (a == QLatin1String("--linking")      ? c.linking
             : a == QLatin1String("--beta-email") ? c.betaEmail
                                                  : c.businessLinking) = *b;
        } else if (a == QLatin1String("--rp-id")) {
            c.rpId = v;
        } else if (a == QLatin1String("--max-backup-bytes")) {
            auto n = positive(v);
            if (!n || *n < 1)
                return fail(QStringLiteral("bad --max-backup-bytes"));
            c.maxBackupBytes = *n;
        } else if (a == QLatin1String("--max-reel-bytes")) {
            auto n = positive(v);
            if (!n || *n < 1)
                return fail(QStringLiteral("bad --max-reel-bytes"));
            c.maxReelBytes = *n;
        } else if (a == QLatin1String("--discover-max-profiles")) {
            auto n = positive(v);
            // The upper bound also keeps the cast to int exact.
            if (!n || *n < 1 || *n > 100)
                return fail(QStringLiteral("bad --discover-max-profiles"));
            c.discoverMaxProfiles = static_cast<int>(*n);
        } else if (a == QLatin1String("--captions-after")) {
            bool ok = false;
            const qint64 n = v.toLongLong(&ok);
            if (!ok || n < 0 || n > 86400)
                return fail(QStringLiteral("bad --captions-after"));
            c.captionsAfterS = n;
        } else if (a == QLatin1String("--discover-review-after")) {
            // Tested before positive(), which would refuse the word. "off" empties the optional,
            // while 0 is a held value and means approval with no delay.
            if (v == QLatin1String("off")) {
                c.discoverReviewAfterS.reset();
            } else {
                auto n = positive(v);
                if (!n)
                    return fail(QStringLiteral("bad --discover-review-after"));
                c.discoverReviewAfterS = *n;
            }
            // Set for "off" as well: an explicit "off" and an option not given both leave
            // discoverReviewAfterS empty, and this flag tells them apart.
            c.discoverReviewSet = true;
        } else if (a == QLatin1String("--live") || a == QLatin1String("--verification")) {
            auto b = onOff(v);
            if (!b)
                return fail(QStringLiteral("%1 takes on or off").arg(a));
            (a == QLatin1String("--live") ? c.live : c.verification) = *b;
        } else if (a == QLatin1String("--live-followers")) {
            auto n = positive(v);
            if (!n)
                return fail(QStringLiteral("bad --live-followers"));
            c.liveFollowers = *n;
        } else if (a == QLatin1String("--max-moderators")) {
            auto n = positive(v);
            if (!n)
                return fail(QStringLiteral("bad --max-moderators"));
            c.maxModerators = *n;
        } else if (a == QLatin1String("--live-room-url")) {
            if (!v.startsWith(QLatin1String("wss://")) && !v.startsWith(QLatin1String("ws://")) &&
                !v.startsWith(QLatin1String("https://")) && !v.startsWith(QLatin1String("http://")))
                return fail(QStringLiteral("bad --live-room-url"));
            c.liveRoomUrl = v;
        } else if (a == QLatin1String("--turn-url")) {
            // TURN URIs may end in a query such as "?transport=udp"; the value here has to be the
            // bare form without one.
            if (!v.startsWith(QLatin1String("turn:")) || v.contains(QLatin1Char('?')))
                return fail(QStringLiteral("bad --turn-url"));
            c.turnUrl = v;
        } else if (a == QLatin1String("--turn-secret")) {
            if (v.isEmpty())
                return fail(QStringLiteral("empty --turn-secret"));
            c.turnSecret = v;
        } else if (a == QLatin1String("--turn-ttl")) {
            auto n = positive(v);
            if (!n || *n < 1)
                return fail(QStringLiteral("bad --turn-ttl"));
            c.turnTtlS = *n;
        } else if (a == QLatin1String("--sfu-url")) {
            if (!v.startsWith(QLatin1String("wss://")) && !v.startsWith(QLatin1String("ws://")))
                return fail(QStringLiteral("bad --sfu-url"));
            c.sfuUrl = v;
        } else if (a == QLatin1String("--sfu-key")) {
            const QByteArray key = QByteArray::fromBase64(v.toLatin1());
            // The length is counted after decoding: 16 characters of base64 give only 12 bytes and
            // are refused, while 16 bytes take 24 characters with padding.
            if (key.size() < 16)
                return fail(QStringLiteral("bad --sfu-key (base64 of 16 bytes or more)"));
            c.sfuKey = key;
        } else if (a == QLatin1String("--group-calls")) {
            auto b = onOff(v);
            if (!b)
                return fail(QStringLiteral("--group-calls takes on or off"));
            c.groupCalls = *b;
        } else if (a == QLatin1String("--web-host")) {
            static const QRegularExpression host(
                QRegularExpression::anchoredPattern(QStringLiteral("[A-Za-z0-9.-]+(:[0-9]+)?")));
            if (!host.match(v).hasMatch())
                return fail(QStringLiteral("bad --web-host"));
            c.webHost = v;
        } else if (a == QLatin1String("--demo-clips")) {
            if (v.isEmpty())
                return fail(QStringLiteral("empty --demo-clips"));
            c.demoClips = v;
        } else if (a == QLatin1String("--max-group-members")) {
            auto n = positive(v);
            if (!n || *n < 1 || *n > 1000)
                return fail(QStringLiteral("bad --max-group-members"));
            c.maxGroupMembers = static_cast<int>(*n);
        } else {
            return fail(QStringLiteral("unknown option %1").arg(a));
        }
    }
    return c;
}

} // namespace devsrv
