/*
 * Makes, keeps and uses a P-256 signing key through OpenSSL. SoftwareDeviceKey holds the pair in
 * memory and generates it when it is first needed; StoredDeviceKey wraps such a key and moves its
 * private scalar to and from the secret store as hexadecimal. Signing and reading the public key
 * of a stored key both go through load(), which joins a running load or starts one and then caches
 * the result. A reset raises generation_, so a load begun earlier cannot refill the cache.
 */
#include "device/device_key.h"

#include "device/signature_encoding.h"
#include "platform/harness.h"
#include "storage/platform_secure_values.h"
#include "storage/slot_names.h"

#include <cstring>
#include <openssl/bn.h>
#include <openssl/core_names.h>
#include <openssl/ec.h>
#include <openssl/evp.h>
#include <openssl/param_build.h>
#include <stdexcept>

namespace {

// Wipes the number before freeing it, because some of the numbers held this way are private
// scalars.
struct BnFree {
    void operator()(BIGNUM* b) const { BN_clear_free(b); }
};
using Bn = std::unique_ptr<BIGNUM, BnFree>;

// Makes a deleter type out of an OpenSSL free function, so that a throw halfway through a function
// still releases what was allocated.
template <typename T, void (*F)(T*)> struct Deleter {
    void operator()(T* p) const { F(p); }
};
using PKey = std::unique_ptr<EVP_PKEY, Deleter<EVP_PKEY, EVP_PKEY_free>>;
using Group = std::unique_ptr<EC_GROUP, Deleter<EC_GROUP, EC_GROUP_free>>;
using Point = std::unique_ptr<EC_POINT, Deleter<EC_POINT, EC_POINT_free>>;
using MdCtx = std::unique_ptr<EVP_MD_CTX, Deleter<EVP_MD_CTX, EVP_MD_CTX_free>>;
using Sig = std::unique_ptr<ECDSA_SIG, Deleter<ECDSA_SIG, ECDSA_SIG_free>>;
using ParamBld = std::unique_ptr<OSSL_PARAM_BLD, Deleter<OSSL_PARAM_BLD, OSSL_PARAM_BLD_free>>;
using Params = std::unique_ptr<OSSL_PARAM, Deleter<OSSL_PARAM, OSSL_PARAM_free>>;
using PKeyCtx = std::unique_ptr<EVP_PKEY_CTX, Deleter<EVP_PKEY_CTX, EVP_PKEY_CTX_free>>;

constexpr char kCurve[] = "prime256v1";

[[noreturn]] void cryptoFailure(const char* what) {
    throw std::runtime_error(std::string("device key: ") + what);
}

Group p256() {
    Group g(EC_GROUP_new_by_curve_name(NID_X9_62_prime256v1));
    if (!g)
        cryptoFailure("no P-256 group");
    return g;
}

// Pads on the left: the value 5 becomes 31 zero bytes and then 05. Coordinates need this fixed
// width, since p256PublicKeyDer() refuses any other length.
Bytes fixed32(const BIGNUM* v) {
    Bytes out(32, '\0');
    if (BN_bn2binpad(v, reinterpret_cast<unsigned char*>(out.data()), 32) != 32)
        cryptoFailure("value does not fit 32 bytes");
    return out;
}

// The shortest big-endian form. Zero has no bytes at all here; derInteger() turns that into a
// single zero byte.
Bytes magnitude(const BIGNUM* v) {
    Bytes out(BN_num_bytes(v), '\0');
    BN_bn2bin(v, reinterpret_cast<unsigned char*>(out.data()));
    return out;
}

// Multiplies the curve's generator by d to get the public point, so that the key carries both
// halves and publicKeyNow() can read x and y from it. The caller must have checked 0 < d < n, as
// fromScalarHex() does.
PKey pairFromScalar(const BIGNUM* d) {
    const Group group = p256();
    Point pub(EC_POINT_new(group.get()));
    if (!pub || EC_POINT_mul(group.get(), pub.get(), d, nullptr, nullptr, nullptr) != 1)
        cryptoFailure("public point");
    // The uncompressed form is one marker byte, 32 bytes of x and 32 bytes of y, 65 in all.
    unsigned char octets[65];
    if (EC_POINT_point2oct(group.get(), pub.get(), POINT_CONVERSION_UNCOMPRESSED, octets,
                           sizeof(octets), nullptr) != sizeof(octets))
        cryptoFailure("public point encoding");
    ParamBld bld(OSSL_PARAM_BLD_new());
    // The builder keeps pointers to d and octets, not copies, so both must stay alive until
    // OSSL_PARAM_BLD_to_param() has run.
    if (!bld ||
        OSSL_PARAM_BLD_push_utf8_string(bld.get(), OSSL_PKEY_PARAM_GROUP_NAME, kCurve, 0) != 1 ||
        OSSL_PARAM_BLD_push_BN(bld.get(), OSSL_PKEY_PARAM_PRIV_KEY, d) != 1 ||
        OSSL_PARAM_BLD_push_octet_string(bld.get(), OSSL_PKEY_PARAM_PUB_KEY, octets,
                                         sizeof(octets)) != 1)
        cryptoFailure("key parameters");
    Params params(OSSL_PARAM_BLD_to_param(bld.get()));
    PKeyCtx ctx(EVP_PKEY_CTX_new_from_name(nullptr, "EC", nullptr));
    EVP_PKEY* raw = nullptr;
    if (!params || !ctx || EVP_PKEY_fromdata_init(ctx.get()) != 1 ||
        EVP_PKEY_fromdata(ctx.get(), &raw, EVP_PKEY_KEYPAIR, params.get()) != 1)
        cryptoFailure("key from scalar");
    return PKey(raw);
}

Bn bnParam(const EVP_PKEY* key, const char* name) {
    // With a null pointer passed in, OpenSSL allocates the number itself, and the returned Bn
    // becomes its owner.
    BIGNUM* raw = nullptr;
    if (EVP_PKEY_get_bn_param(key, name, &raw) != 1)
        cryptoFailure("key parameter");
    return Bn(raw);
}

// BN_hex2bn() alone would take a leading minus sign and stop without error at the first character
// that is not a digit. Since only ASCII passes here, the later toLatin1() loses nothing.
bool isHexText(const QString& text) {
    if (text.isEmpty())
        return false;
    for (const QChar c : text) {
        const char16_t u = c.unicode();
        if (!((u >= '0' && u <= '9') || (u >= 'a' && u <= 'f') || (u >= 'A' && u <= 'F')))
            return false;
    }
    return true;
}

} // namespace

struct SoftwareDeviceKey::Pair {
    PKey key;
};

DeviceKey::~DeviceKey() = default;

SoftwareDeviceKey::SoftwareDeviceKey() = default;
SoftwareDeviceKey::~SoftwareDeviceKey() = default;

// Every use of the key comes through here, so after reset() empties pair_ the next use generates a
// different key.
SoftwareDeviceKey::Pair& SoftwareDeviceKey::pair() {
    if (!pair_) {
        // OpenSSL's generator draws from its DRBG, seeded by the operating system.
        PKey key(EVP_PKEY_Q_keygen(nullptr, nullptr, "EC", kCurve));
        if (!key)
            cryptoFailure("key generation");
        pair_ = std::make_unique<Pair>(Pair{std::move(key)});
    }
    return *pair_;
}

std::unique_ptr<SoftwareDeviceKey> SoftwareDeviceKey::fromScalarHex(const QString& hex) {
    if (!isHexText(hex) || hex.size() > 4096)
        return nullptr;
    BIGNUM* raw = nullptr;
    const QByteArray latin = hex.toLatin1();
    // BN_hex2bn() returns how many digits it read; any count but the full length means the text
    // was not taken whole.
    if (BN_hex2bn(&raw, latin.constData()) != latin.size())
        return nullptr;
    const Bn d(raw);
    const Group group = p256();
    // The upper bound is the group's order n, so n itself is refused and n - 1 is the largest
    // scalar accepted.
    if (BN_is_zero(d.get()) || BN_is_negative(d.get()) ||
        BN_cmp(d.get(), EC_GROUP_get0_order(group.get())) >= 0)
        return nullptr;
    auto key = std::make_unique<SoftwareDeviceKey>();
    key->pair_ = std::make_unique<Pair>(Pair{pairFromScalar(d.get())});
    return key;
}

// Generates the key if there is none yet; loadFromStore() relies on this to get a new key's text.
QString SoftwareDeviceKey::scalarHex() {
    const Bn d = bnParam(pair().key.get(), OSSL_PKEY_PARAM_PRIV_KEY);
    char* text = BN_bn2hex(d.get());
    if (text == nullptr)
        cryptoFailure("scalar text");
    QString hex = QString::fromLatin1(text).toLower();
    // The text spells out the private key, so it is overwritten before the memory is released.
    OPENSSL_clear_free(text, std::strlen(text));
    // BN_bn2hex() writes whole bytes: "0abc" is cut to "abc" here. The size test keeps the last
    // digit.
    while (hex.size() > 1 && hex.startsWith(u'0'))
        hex.remove(0, 1);
    return hex;
}

Bytes SoftwareDeviceKey::publicKeyNow() {
    const EVP_PKEY* key = pair().key.get();
    const Bn x = bnParam(key, OSSL_PKEY_PARAM_EC_PUB_X);
    const Bn y = bnParam(key, OSSL_PKEY_PARAM_EC_PUB_Y);
    return p256PublicKeyDer(fixed32(x.get()), fixed32(y.get()));
}

Bytes SoftwareDeviceKey::signNow(const Bytes& message) {
    MdCtx ctx(EVP_MD_CTX_new());
    if (!ctx ||
        EVP_DigestSignInit(ctx.get(), nullptr, EVP_sha256(), nullptr, pair().key.get()) != 1)
        cryptoFailure("sign init");
    size_t length = 0;
    const auto* data = reinterpret_cast<const unsigned char*>(message.constData());
    // A null output buffer asks only for the largest possible size. The second call signs and sets
    // length to the size really used, which can be smaller, so the decoder below is given length
    // and not der.size().
    if (EVP_DigestSign(ctx.get(), nullptr, &length, data, size_t(message.size())) != 1)
        cryptoFailure("sign size");
    Bytes der(qsizetype(length), '\0');
    auto* out = reinterpret_cast<unsigned char*>(der.data());
    if (EVP_DigestSign(ctx.get(), out, &length, data, size_t(message.size())) != 1)
        cryptoFailure("sign");
    // Re-encoded from (r, s) by our own encoder, so the wire form is exactly ours.
    const unsigned char* p = out;
    const Sig sig(d2i_ECDSA_SIG(nullptr, &p, long(length)));
    if (!sig)
        cryptoFailure("signature decode");
    const BIGNUM* r = nullptr;
    const BIGNUM* s = nullptr;
    // r and s still belong to sig: they must not be freed and are valid only while sig lives.
    ECDSA_SIG_get0(sig.get(), &r, &s);
    return ecdsaDer(DerInteger(magnitude(r)), DerInteger(magnitude(s)));
}

QCoro::Task<Bytes> SoftwareDeviceKey::publicKey() {
    co_return publicKeyNow();
}

QCoro::Task<Bytes> SoftwareDeviceKey::sign(Bytes message) {
    co_return signNow(message);
}

QCoro::Task<void> SoftwareDeviceKey::reset() {
    pair_.reset();
    co_return;
}

StoredDeviceKey::StoredDeviceKey(QString key, SecureValues& values)
    : key_(std::move(key))
    , values_(values) {}

StoredDeviceKey::~StoredDeviceKey() = default;

QCoro::Task<std::shared_ptr<SoftwareDeviceKey>> StoredDeviceKey::loadFromStore() {
    const std::optional<QString> stored = co_await values_.read(key_);
    // Absent text and text that fromScalarHex() refuses both fall through to making a new key.
    if (stored) {
        if (auto key = SoftwareDeviceKey::fromScalarHex(*stored))
            co_return std::shared_ptr<SoftwareDeviceKey>(std::move(key));
    }
    auto fresh = std::make_shared<SoftwareDeviceKey>();
    const QString hex = fresh->scalarHex();
    // Written before the key is handed out: if the write throws, the whole load fails and no
    // caller signs with a key that the store does not hold.
    co_await values_.write(key_, hex);
    co_return fresh;
}

QCoro::Task<std::shared_ptr<SoftwareDeviceKey>> StoredDeviceKey::load() {
    // Copied first: GCC 12 moves from a member named in co_return.
    if (std::shared_ptr<SoftwareDeviceKey> cached = cached_)
        co_return cached;
    // Starts a load only when none is running; a call that arrives during one joins it, so two
    // first uses cannot each write a key of their own.
    if (!loading_.valid() || loading_.done())
        loading_ = SharedTask<std::shared_ptr<SoftwareDeviceKey>>(loadFromStore());
    // A failed load is not kept: it is done, so the next use starts another.
    const SharedTask<std::shared_ptr<SoftwareDeviceKey>> mine = loading_;
    // Say this is 0 and reset() runs during the wait: generation_ becomes 1, the test below fails
    // and cached_ stays empty. This caller still gets the key it waited for.
    const uint64_t generation = generation_;
    std::shared_ptr<SoftwareDeviceKey> key = co_await mine.result();
    // A reset while loading forgets what the load found.
    if (generation == generation_ && !cached_)
        cached_ = key;
    co_return key;
}

QCoro::Task<Bytes> StoredDeviceKey::publicKey() {
    const std::shared_ptr<SoftwareDeviceKey> key = co_await load();
    co_return key->publicKeyNow();
}

QCoro::Task<Bytes> StoredDeviceKey::sign(Bytes message) {
    const std::shared_ptr<SoftwareDeviceKey> key = co_await load();
    co_return key->signNow(message);
}

QCoro::Task<void> StoredDeviceKey::reset() {
    // The three changes in memory come before the first wait, so a load that resumes during the
    // removal already sees the new generation.
    cached_.reset();
    loading_ = {};
    ++generation_;
    co_await values_.remove(key_);
}

std::shared_ptr<DeviceKey> defaultDeviceKey(const QString& slot) {
    if (callsHere())
        return std::make_shared<SoftwareDeviceKey>();
    // The key keeps a reference to the secret store, which must therefore outlive it.
    return std::make_shared<StoredDeviceKey>(SlotNames::deviceKey(slot), platformSecureValues());
}
