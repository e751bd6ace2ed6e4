// The demo's scripted customer: links as another device of Bob, writes to Alice's bakery once and
// exits, so the business has an open case to show after `scripts/run`.
//
// usage: varnok-demo-customer <server address> <dev key>

#include "api/api_error.h"
#include "api/api_path.h"
#include "api/http_exchange.h"
#include "api/http_messaging_api.h"
#include "api/identity_api.h"
#include "bridge/native_lib.h"
#include "chat/chat_engine.h"
#include "crypto/mls_vault.h"
#include "crypto/secure_state_key_store.h"
#include "device/device_key.h"
#include "platform/clock.h"
#include "platform/json.h"
#include "session/identity_device.h"
#include "session/session_manager.h"
#include "storage/local_store.h"
#include "storage/secure_session_store.h"
#include "storage/secure_values.h"
#include "storage/slot_names.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QMap>
#include <QTemporaryDir>
#include <QTimer>
#include <cstdio>
#include <exception>

namespace {

const QString kDeviceName = QStringLiteral("Demo script");
const QString kGreeting = QStringLiteral("Hello! Are you open on Saturday?");
// The business's window, and Bob's, may still be linking when the script starts.
constexpr int kPeerTries = 60;

// The script's device lives only as long as the script: its secrets stay in memory.
class MemorySecureValues final : public SecureValues {
public:
    QCoro::Task<std::optional<QString>> read(QString key) override {
        const auto found = values_.constFind(key);
        if (found == values_.constEnd())
            co_return std::nullopt;
        co_return *found;
    }
    QCoro::Task<void> write(QString key, QString value) override {
        values_.insert(key, value);
        co_return;
    }
    QCoro::Task<void> remove(QString key) override {
        values_.remove(key);
        co_return;
    }

private:
    QMap<QString, QString> values_;
};

void say(const QString& line) {
    std::fprintf(stderr, "demo customer: %s\n", qPrintable(line));
}

QCoro::Task<void> pause(Timers& timers, std::chrono::milliseconds wait) {
    co_await timers.sleep(std::chrono::duration_cast<std::chrono::microseconds>(wait));
}

// Approves the script's link on Bob's account through the demo's development route.
QCoro::Task<void> approve(HttpExchange& dev, QString devKey, QString linkId) {
    Json body = Json::object();
    body["account"] = "bob";
    body["link_id"] = linkId.toStdString();
    HttpExchange::Options options;
    options.headers.append({QByteArray("x-dev-key"), devKey.toUtf8()});
    const ApiPath path("/dev/demo/approve");
    auto sending = dev.send("POST", path, jsonBody(body), std::nullopt, options);
    const HttpReply reply = co_await std::move(sending);
    if (reply.status != 200)
        throw ApiError(reply.status, QStringLiteral("demo_approve"));
}

QCoro::Task<int> run(QString server, QString devKey) {
    SystemClock clock;
    SystemTimers timers;
    MemorySecureValues values;
    QTemporaryDir folder;
    if (!folder.isValid())
        throw std::runtime_error("no scratch folder");

    co_await NativeLib::sharedStart();

    IdentityApi identity(server, clock, timers);
    HttpExchange dev(server, timers);
    SoftwareDeviceKey key;
    SessionManager sessions(
        identity, SecureSessionStore(SlotNames::session(QStringLiteral("0")), values), clock);
    IdentityDevice device(identity, key, sessions, kDeviceName);

    // Link as Bob's computer: show a link, approve it, enrol with the returned token.
    const Bytes publicKey = co_await device.publicKey();
    const Bytes digest = QCryptographicHash::hash(publicKey, QCryptographicHash::Sha256);
    const LinkStart link = co_await identity.linkBegin(kDeviceName, digest);
    co_await approve(dev, devKey, link.linkId);
    const std::optional<QString> enrolment =
        co_await identity.linkPoll(link.linkId, link.pollToken);
    if (!enrolment)
        throw std::runtime_error("the approved link gave no enrolment token");
    co_await device.enroll(*enrolment);
    const std::optional<Session> session = sessions.current();
    if (!session)
        throw std::runtime_error("not signed in after enrolment");
    const QString token = session->accessToken;
    say(QStringLiteral("linked as Bob's device \"%1\"").arg(kDeviceName));

    // Every device of an account names the account's username, as the app's chat start does:
    // one that names none would make Alice's app forget Bob's.
    const Json account = co_await identity.me(token);
    std::optional<QString> username;
    if (const auto it = account.find("username"); it != account.end() && it->is_string())
        username = QString::fromStdString(it->get<std::string>());

    const std::optional<QString> alice =
        co_await identity.lookupUsername(token, QStringLiteral("alice"));
    if (!alice)
        throw std::runtime_error("no account with the username alice");

    SecureStateKeyStore keys(SlotNames::vaultKey(QStringLiteral("0")), values);
    std::shared_ptr<FileLocalStore> store = FileLocalStore::create(folder.path());
    const QString me = session->accountId + QLatin1Char(':') + session->deviceId;
    std::shared_ptr<MlsVault> vault = co_await MlsVault::openIn(me, keys, store);
    TokenSource tokens = [token]() -> QCoro::Task<std::optional<QString>> {
        co_return std::optional<QString>(token);
    };
    ChatEngineParts parts;
    parts.accountId = session->accountId;
    parts.api = std::make_shared<HttpMessagingApi>(server, tokens, timers);
    parts.deviceId = session->deviceId;
    parts.myUsername = username;
    parts.store = store;
    parts.vault = vault;
    parts.lookupUsername = [&identity, token](QString username) {
        return identity.lookupUsername(token, std::move(username));
    };
    std::shared_ptr<HttpMessagingApi> messaging = parts.api;
    ChatEngine engine(std::move(parts), clock, timers);
    co_await engine.ready();

    // Bob's window links just before the script runs. A chat made before that window has
    // published its device would leave it out until another member's app adds it, and it could
    // never read the greeting.
    bool window = false;
    int tries = 0;
    for (; tries < kPeerTries && !window; ++tries) {
        const QList<MessagingDeviceKey> own =
            co_await messaging->accountDevices(session->accountId);
        for (const MessagingDeviceKey& d : own)
            window = window || d.deviceId != session->deviceId;
        if (!window)
            co_await pause(timers, std::chrono::seconds(1));
    }
    if (!window)
        say(QStringLiteral("no window of Bob's to read along"));
    else if (tries > 1)
        // A window that has just published its device uploads its key packages next.
        co_await pause(timers, std::chrono::seconds(1));

    // Alice's window publishes its device when it links; until then there is no one to add.
    std::optional<ChatThread> thread;
    for (int i = 0; i < kPeerTries && !thread; ++i) {
        bool unavailable = false;
        try {
            thread = co_await engine.openDirect(*alice);
        } catch (const PeerUnavailable&) {
            unavailable = true;
        }
        if (unavailable)
            co_await pause(timers, std::chrono::seconds(1));
    }
    if (!thread)
        throw std::runtime_error("Alice's bakery has no device to write to");
    const ChatMessage sent = co_await engine.sendText(thread->conversation.id, kGreeting);
    co_await engine.close();
    if (sent.status != MessageStatus::sent)
        throw std::runtime_error("the greeting was not sent");
    say(QStringLiteral("Bob wrote to Alice's bakery"));
    co_return 0;
}

// A failure names its type and, for a server refusal, the code only.
QString describe(std::exception_ptr error) {
    try {
        std::rethrow_exception(error);
    } catch (const ApiError& e) {
        return QStringLiteral("server refused (%1 %2)").arg(e.status()).arg(e.error());
    } catch (const std::exception& e) {
        return QString::fromUtf8(e.what());
    } catch (...) {
        return QStringLiteral("unknown failure");
    }
}

QCoro::Task<void> script(QString server, QString devKey) {
    int code = 1;
    try {
        code = co_await run(server, devKey);
    } catch (...) {
        say(describe(std::current_exception()));
    }
    QCoreApplication::exit(code);
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() != 3) {
        std::fprintf(stderr, "usage: varnok-demo-customer <server address> <dev key>\n");
        return 2;
    }
    std::optional<QCoro::Task<void>> running;
    QTimer::singleShot(0, &app, [&] { running.emplace(script(args.at(1), args.at(2))); });
    return app.exec();
}
