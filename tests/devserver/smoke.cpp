/*
 * Tests a server from outside, over HTTP and WebSocket, and records mismatches through gtest.
 * InProcess starts the server, then builds a Client from its address and dev key; the Client's
 * fixtures create accounts and sessions whose tokens feed later calls. Requests and socket waits
 * look synchronous because they go through spinUntil, which turns the Qt event loop, so a Qt
 * application must exist. A failed expectation does not stop a fixture, which can then return
 * empty ids.
 */
#include "smoke.h"

#include "dev_server.h"
#include "kit/devserver_process.h"

#include <QEventLoop>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QRegularExpression>
#include <QTimer>
#include <gtest/gtest.h>
#include <openssl/ec.h>
#include <openssl/evp.h>
#include <openssl/x509.h>

namespace smoke {

// An empty body reads as an empty object, so value() with a default works on a 204 answer.
// Malformed text gives a discarded value without throwing, but value() on that does throw.
Json Resp::json() const {
    if (body.isEmpty())
        return Json::object();
    return Json::parse(body.constData(), body.constData() + body.size(), nullptr, false);
}

std::string Resp::error() const {
    Json j = json();
    if (j.is_object() && j.contains("error") && j["error"].is_string())
        return j["error"].get<std::string>();
    return {};
}

TestKey::TestKey()
    : key_(EVP_EC_gen("P-256")) {}
TestKey::~TestKey() {
    EVP_PKEY_free(static_cast<EVP_PKEY*>(key_));
}

QByteArray TestKey::spki() const {
    unsigned char* out = nullptr;
    // Given a null pointer, i2d_PUBKEY allocates the buffer itself. QByteArray copies the bytes,
    // so the buffer must still be released with OPENSSL_free.
    const int n = i2d_PUBKEY(static_cast<EVP_PKEY*>(key_), &out);
    QByteArray der(reinterpret_cast<const char*>(out), n);
    OPENSSL_free(out);
    return der;
}

QByteArray TestKey::sign(const QByteArray& message) const {
    EVP_MD_CTX* ctx = EVP_MD_CTX_new();
    size_t len = 0;
    EVP_DigestSignInit(ctx, nullptr, EVP_sha256(), nullptr, static_cast<EVP_PKEY*>(key_));
    EVP_DigestSign(ctx, nullptr, &len, reinterpret_cast<const unsigned char*>(message.constData()),
                   message.size());
    QByteArray sig(static_cast<qsizetype>(len), '\0');
    EVP_DigestSign(ctx, reinterpret_cast<unsigned char*>(sig.data()), &len,
                   reinterpret_cast<const unsigned char*>(message.constData()), message.size());
    // The first size was an upper bound. A DER ECDSA signature varies in length, up to 72 bytes
    // for P-256, so the unused tail is cut off.
    sig.resize(static_cast<qsizetype>(len));
    EVP_MD_CTX_free(ctx);
    return sig;
}

QString b64url(const QByteArray& bytes) {
    return QString::fromLatin1(
        bytes.toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals));
}

QString b64(const QByteArray& bytes) {
    return QString::fromLatin1(bytes.toBase64());
}

// The zero byte marks where the label ends, so no other split gives the same bytes: "ab" and "c"
// become 61 62 00 63.
QByteArray labelled(const char* label, const QByteArray& payload) {
    return QByteArray(label) + '\0' + payload;
}

// A missing key ends this check, since ASSERT returns from the function, but the calling test runs
// on. A wrong type is recorded and the next keys are still checked. Unlisted keys pass unnoticed.
void expectKeys(const Json& j, const std::vector<std::pair<const char*, char>>& keys,
                const std::string& where) {
    ASSERT_TRUE(j.is_object()) << where;
    for (const auto& [k, t] : keys) {
        ASSERT_TRUE(j.contains(k)) << where << " lacks " << k;
        const Json& v = j[k];
        const bool ok = (t == 's' && v.is_string()) || (t == 'i' && v.is_number_integer()) ||
                        (t == 'b' && v.is_boolean()) || (t == 'a' && v.is_array()) ||
                        (t == 'o' && v.is_object()) || (t == 'n' && v.is_null());
        EXPECT_TRUE(ok) << where << ": " << k << " is " << v.dump();
    }
}

// The predicate is tested before the bound, so one that already holds succeeds even with a bound
// of 0. Slots run inside this call and can change the caller's state.
bool spinUntil(const std::function<bool()>& pred, int boundMs) {
    QEventLoop loop;
    QTimer bound;
    bound.setSingleShot(true);
    bound.start(boundMs);
    while (!pred()) {
        if (!bound.isActive())
            return false;
        loop.processEvents(QEventLoop::WaitForMoreEvents, 20);
    }
    return true;
}

Client::Client(QString b, QString key)
    : base(std::move(b))
    , devKey(std::move(key)) {}

Resp Client::raw(const QByteArray& method, const QString& url, const QByteArray& body,
                 const Headers& headers) {
    QNetworkRequest req{QUrl(url, QUrl::StrictMode)};
    for (const auto& [k, v] : headers)
        req.setRawHeader(k, v);
    req.setAttribute(QNetworkRequest::Http2AllowedAttribute, false);
    QNetworkReply* reply = nullptr;
    if (method == "GET" && body.isEmpty())
        reply = nam_.get(req);
    else if (method == "HEAD")
        reply = nam_.head(req);
    else
        reply = nam_.sendCustomRequest(req, method, body);
    bool done = false;
    QObject::connect(reply, &QNetworkReply::finished, [&] { done = true; });
    spinUntil([&] { return done; }, 60000);
    Resp r;
    r.status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    r.body = reply->readAll();
    for (const auto& [k, v] : reply->rawHeaderPairs())
        r.headers.insert(k.toLower(), v);
    // The finished slot refers to the local `done`. Aborting makes a timed-out reply finish while
    // that variable still exists, not after the return.
    if (!done)
        reply->abort();
    reply->deleteLater();
    return r;
}

Resp Client::call(const QByteArray& method, const QString& path, const std::optional<Json>& body,
                  const QString& token, const Headers& extra) {
    // raw() sets headers in list order and a later duplicate replaces an earlier one, so
    // Content-Type, and Authorization when a token is given, win over `extra`.
    Headers h = extra;
    h.append(qMakePair(QByteArray("Content-Type"), QByteArray("application/json")));
    if (!token.isEmpty())
        h.append(qMakePair(QByteArray("Authorization"), "Bearer " + token.toUtf8()));
    return raw(method, base + path, body ? QByteArray::fromStdString(body->dump()) : QByteArray(),
               h);
}

Resp Client::dev(const QByteArray& method, const QString& path, const std::optional<Json>& body) {
    return call(method, path, body, {}, {qMakePair(QByteArray("X-Dev-Key"), devKey.toUtf8())});
}

QString Client::account(const QString& phone, const QString& username) {
    Json b = {{"phone", phone.toStdString()}, {"country", "US"}, {"birth_month", "1990-03"}};
    if (!username.isEmpty())
        b["username"] = username.toStdString();
    Resp r = dev("POST", "/dev/accounts", b);
    EXPECT_EQ(r.status, 201) << r.body.constData();
    return QString::fromStdString(r.json().value("account_id", ""));
}

static Session fromJson(const Json& j) {
    Session s;
    s.account = QString::fromStdString(j.value("account_id", ""));
    s.device = QString::fromStdString(j.value("device_id", ""));
    s.access = QString::fromStdString(j.value("access_token", ""));
    s.refresh = QString::fromStdString(j.value("refresh_token", ""));
    return s;
}

Session Client::phoneSession(const QString& account, const QString& name) {
    Resp r = dev("POST", "/dev/sessions",
                 Json{{"account_id", account.toStdString()}, {"device_name", name.toStdString()}});
    EXPECT_EQ(r.status, 201) << r.body.constData();
    return fromJson(r.json());
}

// The registered key is plain text built from the device id: "d1" gives "sig-d1", sent as
// "c2lnLWQx".
Session Client::messagingDevice(const QString& account, const QString& name) {
    Session s = phoneSession(account, name);
    Resp r =
        call("POST", "/v1/devices",
             Json{{"signature_key", b64(("sig-" + s.device).toUtf8()).toStdString()}}, s.access);
    EXPECT_EQ(r.status, 204) << r.body.constData();
    return s;
}

Session Client::onboard(const QString& phone, const TestKey& key) {
    Resp r = call("POST", "/v1/auth/phone/start",
                  Json{{"phone", phone.toStdString()}, {"channel", "sms"}});
    EXPECT_EQ(r.status, 202) << r.body.constData();
    const std::string vid = r.json().value("verification_id", "");
    // The code is read back through the dev endpoint. A "+" in the phone number must become %2B,
    // as a bare one in a query may be read as a space.
    Resp codes = dev("GET", QStringLiteral("/dev/codes?to=") +
                                QString::fromLatin1(QUrl::toPercentEncoding(phone)));
    const std::string code = codes.json()["codes"][0].value("code", "");
    Resp v = call("POST", "/v1/auth/phone/verify", Json{{"verification_id", vid}, {"code", code}});
    EXPECT_EQ(v.status, 200) << v.body.constData();
    Resp a = call("POST", "/v1/accounts",
                  Json{{"phone_proof", v.json().value("phone_proof", "")},
                       {"country", "US"},
                       {"birth_month", "1990-03"}});
    EXPECT_EQ(a.status, 201) << a.body.constData();
    const std::string token = a.json().value("enrollment_token", "");
    // The signature covers the label, a zero byte and the same token text that is sent, which ties
    // the key to this enrolment.
    Resp e = call("POST", "/v1/devices/enroll",
                  Json{{"enrollment_token", token},
                       {"device_name", "Phone"},
                       {"public_key", b64url(key.spki()).toStdString()},
                       {"signature", b64url(key.sign(labelled("varnok-enrol-device",
                                                              QByteArray::fromStdString(token))))
                                         .toStdString()}});
    EXPECT_EQ(e.status, 201) << e.body.constData();
    return fromJson(e.json());
}

void Client::advance(qint64 seconds) {
    Resp r = dev("POST", "/dev/clock", Json{{"advance_s", seconds}});
    EXPECT_EQ(r.status, 200);
}

Socket::Socket(const QString& url)
    : ws_(std::make_unique<QWebSocket>())
    , url_(url) {
    QObject::connect(ws_.get(), &QWebSocket::textMessageReceived,
                     [this](const QString& t) { raw << t; });
    QObject::connect(ws_.get(), &QWebSocket::disconnected,
                     [this] { closeCode_ = static_cast<int>(ws_->closeCode()); });
}

// A close during the wait ends it early, and the second state check tells success from failure.
// closeCode_ is not reset, so one Socket serves one connection.
bool Socket::open() {
    ws_->open(QUrl(url_));
    return spinUntil([this] {
               return ws_->state() == QAbstractSocket::ConnectedState || closeCode_.has_value();
           }) &&
           ws_->state() == QAbstractSocket::ConnectedState;
}

void Socket::send(const QString& text) {
    ws_->sendTextMessage(text);
}

// read_ counts the frames handed out, while raw keeps them: with three received and two taken, the
// third returns at once. A frame that is not JSON comes back as a discarded value, nullopt means a
// timeout.
std::optional<Json> Socket::next(int boundMs) {
    if (!spinUntil([this] { return raw.size() > read_; }, boundMs))
        return std::nullopt;
    return Json::parse(raw[read_++].toStdString(), nullptr, false);
}

// A predicate that never holds makes the wait last the whole period. Earlier frames not yet taken
// by next() do not count.
bool Socket::quiet(int settleMs) {
    const qsizetype before = raw.size();
    spinUntil([] { return false; }, settleMs);
    return raw.size() == before;
}

std::optional<int> Socket::waitClosed(int boundMs) {
    spinUntil([this] { return closeCode_.has_value(); }, boundMs);
    return closeCode_;
}

InProcess::InProcess()
    : InProcess(devsrv::Config{}) {}

InProcess::InProcess(devsrv::Config config) {
    // Port 0 lets the system pick a free port and overrides the caller's choice.
    config.port = 0;
    if (config.devKey.isEmpty())
        config.devKey = QStringLiteral("test-dev-key");
    if (config.demo && config.demoClips.isEmpty())
        config.demoClips = kit::demoClipsFolder();
    server = std::make_unique<devsrv::DevServer>(config);
    server->setLogSink([](const QString&) {});
    QString error;
    const bool ok = server->start(&error);
    EXPECT_TRUE(ok) << error.toStdString();
    // The chosen port is not known before start(), so the address is read here.
    client = std::make_unique<Client>(server->baseUrl(), server->devKey());
}

// Defined here because the header only forward-declares DevServer, and unique_ptr needs the full
// type to delete it. The client, declared last, goes before the server.
InProcess::~InProcess() = default;

QString InProcess::wsUrl() const {
    QString u = server->baseUrl();
    u.replace(QStringLiteral("http://"), QStringLiteral("ws://"));
    return u + QStringLiteral("/v1/ws");
}

} // namespace smoke
