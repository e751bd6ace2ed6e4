/*
 * Reads the server addresses from a JSON file and checks them before use. load fetches the bytes
 * and fromText parses them, passing addresses through the two acceptable functions. The file
 * counts as a whole: one refused entry discards the good ones too and gives back the built-in set,
 * so addresses from a bad file are never mixed with defaults. Keys that are left out keep their
 * default.
 */
#include "shell/server_config.h"

#include "platform/json.h"
#include "platform/paths.h"

#include <QDebug>
#include <QFile>
#include <QHostAddress>
#include <QUrl>

bool acceptableServerAddress(const QString& address) {
    // Strict parsing rejects malformed text instead of repairing it. An address carrying a user
    // name or password is refused even over https.
    const QUrl url(address, QUrl::StrictMode);
    if (!url.isValid() || url.host().isEmpty() || !url.userInfo().isEmpty())
        return false;
    if (url.scheme() == u"https")
        return true;
    if (url.scheme() != u"http")
        return false;
    const QString host = url.host();
    // No name is looked up: any host other than localhost must be a literal loopback address,
    // since a name parses to a null address.
    return host == u"localhost" || QHostAddress(host).isLoopback();
}

bool acceptableSocketAddress(const QString& address) {
    // Only this copy changes scheme, so ws to localhost is judged as http to localhost and passes,
    // while the caller keeps the original text.
    QUrl url(address, QUrl::StrictMode);
    if (url.scheme() == u"wss")
        url.setScheme(QStringLiteral("https"));
    else if (url.scheme() == u"ws")
        url.setScheme(QStringLiteral("http"));
    return acceptableServerAddress(url.toString());
}

ServerConfig ServerConfig::fromText(const QByteArray& text) {
    ServerConfig config;
    const auto json = parseValue(text);
    if (!json || !json->is_object() || getInt64(*json, "v") != 1) {
        qDebug() << "servers.json unreadable: built-in servers used";
        return ServerConfig();
    }
    struct Field {
        const char* key;
        QString ServerConfig::*member;
    } fields[] = {
        {"identity", &ServerConfig::identity}, {"messaging", &ServerConfig::messaging},
        {"media", &ServerConfig::media},       {"calls", &ServerConfig::calls},
        {"download", &ServerConfig::download}, {"web", &ServerConfig::web},
        {"web_alt", &ServerConfig::webAlt},
    };
    for (const auto& f : fields) {
        const auto it = json->find(f.key);
        if (it == json->end())
            continue;
        const auto value = getString(*json, f.key);
        if (!value || !acceptableServerAddress(*value)) {
            qDebug() << "servers.json names a refused address: built-in servers used";
            return ServerConfig();
        }
        QString address = *value;
        // Every trailing slash goes, so a base ending in two slashes is stored with none and paths
        // can be appended uniformly.
        while (address.endsWith(u'/'))
            address.chop(1);
        config.*f.member = address;
    }
    // Must follow the loop, because it judges config.download. A file naming download_ca without a
    // loopback download address is refused, as the default host is not loopback.
    if (json->contains("download_ca")) {
        const auto ca = getString(*json, "download_ca");
        const QUrl download(config.download);
        const QHostAddress host(download.host());
        const bool loopback =
            download.host() == u"localhost" || (!host.isNull() && host.isLoopback());
        // Trust of its own only for a local site: never for a real host.
        if (!ca || ca->isEmpty() || download.scheme() != u"https" || !loopback) {
            qDebug() << "servers.json names a refused download_ca: built-in servers used";
            return ServerConfig();
        }
        config.downloadCa = *ca;
    }
    if (json->contains("push")) {
        const auto push = getString(*json, "push");
        if (!push || !acceptableSocketAddress(*push)) {
            qDebug() << "servers.json names a refused push address: built-in servers used";
            return ServerConfig();
        }
        config.push = *push;
        while (config.push.endsWith(u'/'))
            config.push.chop(1);
    }
    return config;
}

ServerConfig ServerConfig::load(const QString& appData) {
    QFile file(joinPath(appData, "servers.json"));
    // An absent file is normal and stays silent; one that cannot be opened leaves a debug line.
    if (!file.exists())
        return ServerConfig();
    if (!file.open(QIODevice::ReadOnly)) {
        qDebug() << "servers.json unreadable: built-in servers used";
        return ServerConfig();
    }
    return fromText(file.readAll());
}
