/*
 * Turns a recipient's X25519 key and a mode into an encryption context that sender and receiver
 * compute alike. Both setups check the mode inputs, run Diffie-Hellman, hash the result together
 * with the public keys into a shared secret, and hand that to keySchedule, which derives the key,
 * base nonce and exporter secret. The Context then handles messages in order, its sequence number
 * choosing the nonce. Labels, suite ids and field order are all hashed, so both sides must build
 * them byte for byte the same.
 */
#include "mls/crypto/hpke.h"

#include "mls/crypto/random.h"

#include <limits>

namespace mls::hpke {
namespace {

constexpr std::string_view kVersionLabel = "HPKE-v1";

// High byte first, as HPKE encodes integers: 0x0020 is appended as 00 20.
void appendU16(Bytes& out, uint16_t v) {
    out.push_back(static_cast<uint8_t>(v >> 8));
    out.push_back(static_cast<uint8_t>(v));
}

void append(Bytes& out, BytesView b) {
    out.insert(out.end(), b.begin(), b.end());
}
void append(Bytes& out, std::string_view s) {
    out.insert(out.end(), s.begin(), s.end());
}

bool usesPsk(Mode m) {
    return m == Mode::Psk || m == Mode::AuthPsk;
}
bool usesAuth(Mode m) {
    return m == Mode::Auth || m == Mode::AuthPsk;
}

// psk and psk_id come together or not at all, and only in the modes that use them.
void verifyPskInputs(const ModeInputs& in) {
    // Emptiness stands for absence here, so a zero-length psk cannot be told from a missing one
    // and is refused in the psk modes.
    const bool gotPsk = !in.psk.empty();
    const bool gotPskId = !in.pskId.empty();
    if (gotPsk != gotPskId)
        throw ProtocolError("HPKE psk and psk_id must both be given or both be empty");
    if (gotPsk && !usesPsk(in.mode))
        throw ProtocolError("HPKE psk given in a mode without one");
    if (!gotPsk && usesPsk(in.mode))
        throw ProtocolError("HPKE psk mode without a psk");
}

// An enum with a fixed uint8_t base can hold any byte after a cast, such as 4. Such a value would
// pass usesPsk and usesAuth as a plain base mode, so it is stopped first.
void checkMode(Mode m) {
    if (static_cast<uint8_t>(m) > static_cast<uint8_t>(Mode::AuthPsk))
        throw ProtocolError("unknown HPKE mode");
}

// Zero for export-only, which makes keySchedule derive an empty key and an empty base nonce.
size_t aeadKeySize(uint16_t aead) {
    return aead == kAeadAes128Gcm ? crypto::kAes128KeySize : 0;
}
size_t aeadNonceSize(uint16_t aead) {
    return aead == kAeadAes128Gcm ? crypto::kGcmNonceSize : 0;
}

} // namespace

bool Algorithms::supported() const {
    return kem == kKemX25519Sha256 && kdf == kKdfHkdfSha256 &&
           (aead == kAeadAes128Gcm || aead == kAeadExportOnly);
}

Context::Context(Algorithms algs, Secret key, Secret baseNonce, Secret exporterSecret,
                 uint64_t sequence)
    : algs_(algs)
    , key_(std::move(key))
    , baseNonce_(std::move(baseNonce))
    , exporterSecret_(std::move(exporterSecret))
    , sequence_(sequence) {}

Bytes Context::currentNonce() const {
    // base_nonce XOR I2OSP(seq, Nn): the sequence number fills the last 8 bytes.
    Bytes n(baseNonce_.view().begin(), baseNonce_.view().end());
    // The lowest byte of the sequence goes into the last nonce byte. With a 12-byte nonce and
    // sequence 0x0102, n[11] is XORed with 02 and n[10] with 01, while n[0] to n[3] never change.
    // The second condition ends the loop at once for the empty nonce of an export-only context.
    for (size_t i = 0; i < sizeof(sequence_) && i < n.size(); ++i)
        n[n.size() - 1 - i] ^= static_cast<uint8_t>(sequence_ >> (8 * i));
    return n;
}

void Context::advance() {
    ++sequence_;
}

Bytes Context::seal(BytesView aad, BytesView plaintext) {
    if (algs_.aead == kAeadExportOnly)
        throw ProtocolError("HPKE context is export-only");
    // A sequence number that cannot advance would repeat a nonce.
    if (sequence_ == std::numeric_limits<uint64_t>::max())
        throw ProtocolError("HPKE message limit reached");
    // The sequence moves on only after the seal has succeeded; if it throws, no ciphertext was
    // returned and the number is still unused.
    Bytes ct = crypto::aes128GcmSeal(key_, currentNonce(), aad, plaintext);
    advance();
    return ct;
}

Secret Context::open(BytesView aad, BytesView ciphertext) {
    if (algs_.aead == kAeadExportOnly)
        throw ProtocolError("HPKE context is export-only");
    if (sequence_ == std::numeric_limits<uint64_t>::max())
        throw ProtocolError("HPKE message limit reached");
    // A ciphertext that does not open throws before advance, so the context keeps its place and
    // can still open the right message for this number. Messages must therefore be opened in the
    // order they were sealed.
    Secret pt = crypto::aes128GcmOpen(key_, currentNonce(), aad, ciphertext);
    advance();
    return pt;
}

// The same byte layout as Hpke::labeledExpand with the HPKE suite id, rebuilt from algs_ because a
// Context holds no Hpke. The two must be changed together. The sequence number plays no part, so
// the same context and length give the same secret at any time, in export-only contexts too.
Secret Context::exportSecret(BytesView exporterContext, size_t length) const {
    // The HKDF-Expand limit of 255 blocks, 8160 bytes, which also keeps the length within the two
    // bytes written below.
    if (length > 255 * crypto::kSha256Size)
        throw ProtocolError("HPKE export length too large");
    Bytes suiteId;
    append(suiteId, std::string_view("HPKE"));
    appendU16(suiteId, algs_.kem);
    appendU16(suiteId, algs_.kdf);
    appendU16(suiteId, algs_.aead);
    Bytes info;
    appendU16(info, static_cast<uint16_t>(length));
    append(info, kVersionLabel);
    append(info, suiteId);
    append(info, std::string_view("sec"));
    append(info, exporterContext);
    return crypto::hkdfSha256Expand(exporterSecret_, info, length);
}

Hpke::Hpke(Algorithms algs)
    : algs_(algs) {
    if (!algs.supported())
        throw ProtocolError("unsupported HPKE algorithms");
    // The KEM steps and the key schedule use separate ids, so their outputs cannot be confused.
    // With the default algorithms these are "KEM" 00 20, five bytes, and "HPKE" 00 20 00 01 00 01,
    // ten bytes.
    append(kemSuiteId_, std::string_view("KEM"));
    appendU16(kemSuiteId_, algs.kem);
    append(hpkeSuiteId_, std::string_view("HPKE"));
    appendU16(hpkeSuiteId_, algs.kem);
    appendU16(hpkeSuiteId_, algs.kdf);
    appendU16(hpkeSuiteId_, algs.aead);
}

Secret Hpke::labeledExtract(BytesView suiteId, BytesView salt, std::string_view label,
                            BytesView ikm) const {
    Bytes labeled;
    // Reserving the exact total keeps the appends from reallocating, which would leave a copy of
    // ikm in freed memory that secureZero below does not reach.
    labeled.reserve(kVersionLabel.size() + suiteId.size() + label.size() + ikm.size());
    append(labeled, kVersionLabel);
    append(labeled, suiteId);
    append(labeled, label);
    append(labeled, ikm);
    Secret prk = crypto::hkdfSha256Extract(salt, labeled);
    secureZero(labeled.data(), labeled.size());
    return prk;
}

Secret Hpke::labeledExpand(BytesView suiteId, BytesView prk, std::string_view label, BytesView info,
                           size_t length) const {
    // The length is hashed as two bytes, so a larger one would be cut off. hkdfSha256Expand
    // applies its own tighter limit of 8160.
    if (length > 0xFFFF)
        throw ProtocolError("HPKE expand length too large");
    Bytes labeled;
    appendU16(labeled, static_cast<uint16_t>(length));
    append(labeled, kVersionLabel);
    append(labeled, suiteId);
    append(labeled, label);
    append(labeled, info);
    return crypto::hkdfSha256Expand(prk, labeled, length);
}

// kemContext carries the public keys, so the shared secret depends on who took part and not on the
// Diffie-Hellman result alone.
Secret Hpke::extractAndExpand(BytesView dh, BytesView kemContext) const {
    Secret prk = labeledExtract(kemSuiteId_, {}, "eae_prk", dh);
    return labeledExpand(kemSuiteId_, prk, "shared_secret", kemContext, secretSize());
}

crypto::KeyPair Hpke::deriveKeyPair(BytesView ikm) const {
    Secret prk = labeledExtract(kemSuiteId_, {}, "dkp_prk", ikm);
    Secret sk = labeledExpand(kemSuiteId_, prk, "sk", {}, crypto::kX25519KeySize);
    Bytes pk = crypto::x25519PublicKey(sk);
    return crypto::KeyPair{std::move(sk), std::move(pk)};
}

// The random bytes are input to the derivation, not the private key itself, unlike the ephemeral
// key in setupSender.
crypto::KeyPair Hpke::generateKeyPair(Random& random) const {
    Secret ikm(crypto::kX25519KeySize);
    random.fill(ikm.span());
    return deriveKeyPair(ikm);
}

Context Hpke::keySchedule(const ModeInputs& mode, BytesView sharedSecret, BytesView info,
                          SetupTrace* trace) const {
    Secret pskIdHash = labeledExtract(hpkeSuiteId_, {}, "psk_id_hash", mode.pskId);
    Secret infoHash = labeledExtract(hpkeSuiteId_, {}, "info_hash", info);
    Bytes context;
    // One mode byte and two 32-byte hashes, 65 bytes in all. A different mode, psk_id or info on
    // either side changes every value derived from it.
    context.push_back(static_cast<uint8_t>(mode.mode));
    append(context, pskIdHash);
    append(context, infoHash);
    // The shared secret is the salt and the psk the input key material; in modes without a psk the
    // latter is empty.
    Secret secret = labeledExtract(hpkeSuiteId_, sharedSecret, "secret", mode.psk);
    Secret key = labeledExpand(hpkeSuiteId_, secret, "key", context, aeadKeySize(algs_.aead));
    Secret baseNonce =
        labeledExpand(hpkeSuiteId_, secret, "base_nonce", context, aeadNonceSize(algs_.aead));
    Secret exporter = labeledExpand(hpkeSuiteId_, secret, "exp", context, secretSize());
    if (trace != nullptr) {
        trace->sharedSecret.assign(sharedSecret.begin(), sharedSecret.end());
        trace->keyScheduleContext = context;
        trace->secret.assign(secret.view().begin(), secret.view().end());
    }
    return Context(algs_, std::move(key), std::move(baseNonce), std::move(exporter));
}

SenderContext Hpke::setupSender(const ModeInputs& mode, BytesView recipientPublicKey,
                                BytesView info, Random& random) const {
    // Any 32 random bytes are an X25519 private key; loading them once gives enc and the DH.
    Secret ephemeral(crypto::kX25519KeySize);
    random.fill(ephemeral.span());
    return encapsulate(mode, recipientPublicKey, info, crypto::X25519PrivateKey(ephemeral),
                       nullptr);
}

SenderContext Hpke::setupSenderWithEphemeral(const ModeInputs& mode, BytesView recipientPublicKey,
                                             BytesView info, BytesView ephemeralPrivateKey,
                                             SetupTrace* trace) const {
    return encapsulate(mode, recipientPublicKey, info,
                       crypto::X25519PrivateKey(ephemeralPrivateKey), trace);
}

SenderContext Hpke::encapsulate(const ModeInputs& mode, BytesView recipientPublicKey,
                                BytesView info, const crypto::X25519PrivateKey& ephemeral,
                                SetupTrace* trace) const {
    checkMode(mode.mode);
    verifyPskInputs(mode);
    if (usesAuth(mode.mode) && mode.senderPrivateKey.empty())
        throw ProtocolError("HPKE auth mode without a sender key");
    Bytes enc = ephemeral.publicKey();
    Secret dh1 = ephemeral.derive(recipientPublicKey);
    // The order is enc, recipient public key, then the sender's public key in the auth modes;
    // decapsulate builds the same sequence.
    Bytes kemContext = enc;
    append(kemContext, recipientPublicKey);
    Secret shared;
    if (usesAuth(mode.mode)) {
        const crypto::X25519PrivateKey sender(mode.senderPrivateKey);
        // Only a holder of the sender's private key, or of the recipient's, can compute this
        // second result, which is what authenticates the sender. dh1 must come before dh2 on both
        // sides.
        Secret dh2 = sender.derive(recipientPublicKey);
        Bytes dh;
        append(dh, dh1);
        append(dh, dh2);
        // The public key comes from the private one; mode.senderPublicKey is not read on this
        // side.
        append(kemContext, sender.publicKey());
        shared = extractAndExpand(dh, kemContext);
        secureZero(dh.data(), dh.size());
    } else {
        shared = extractAndExpand(dh1, kemContext);
    }
    return SenderContext{std::move(enc), keySchedule(mode, shared, info, trace)};
}

Context Hpke::setupReceiver(const ModeInputs& mode, BytesView enc, BytesView recipientPrivateKey,
                            BytesView info, SetupTrace* trace) const {
    return decapsulate(mode, enc, crypto::X25519PrivateKey(recipientPrivateKey), info, trace);
}

Context Hpke::setupReceiver(const ModeInputs& mode, BytesView enc, const RecipientKeys& recipient,
                            BytesView info, SetupTrace* trace) const {
    return decapsulate(mode, enc,
                       crypto::X25519PrivateKey(recipient.privateKey, recipient.publicKey), info,
                       trace);
}

// Mirrors encapsulate with the roles swapped: the recipient's private key meets enc and, in the
// auth modes, the sender's public key. Differing inputs are not noticed here, as they just give
// another key, and the first open then fails.
Context Hpke::decapsulate(const ModeInputs& mode, BytesView enc,
                          const crypto::X25519PrivateKey& recipient, BytesView info,
                          SetupTrace* trace) const {
    checkMode(mode.mode);
    verifyPskInputs(mode);
    if (usesAuth(mode.mode) && mode.senderPublicKey.empty())
        throw ProtocolError("HPKE auth mode without a sender key");
    Secret dh1 = recipient.derive(enc);
    Bytes kemContext(enc.begin(), enc.end());
    // With RecipientKeys this is the caller's own copy of the public key, so it must belong to the
    // private key or the shared secret will not match the sender's.
    append(kemContext, recipient.publicKey());
    Secret shared;
    if (usesAuth(mode.mode)) {
        Secret dh2 = recipient.derive(mode.senderPublicKey);
        Bytes dh;
        append(dh, dh1);
        append(dh, dh2);
        append(kemContext, mode.senderPublicKey);
        shared = extractAndExpand(dh, kemContext);
        secureZero(dh.data(), dh.size());
    } else {
        shared = extractAndExpand(dh1, kemContext);
    }
    return keySchedule(mode, shared, info, trace);
}

// Each call makes a fresh ephemeral key and drops the context after one message, so the message is
// sealed at sequence 0. The recipient needs enc as well as the ciphertext.
Hpke::Sealed Hpke::sealBase(BytesView recipientPublicKey, BytesView info, BytesView aad,
                            BytesView plaintext, Random& random) const {
    SenderContext s = setupSender(ModeInputs{}, recipientPublicKey, info, random);
    Bytes ct = s.context.seal(aad, plaintext);
    return Sealed{std::move(s.enc), std::move(ct)};
}

Secret Hpke::openBase(BytesView enc, BytesView recipientPrivateKey, BytesView info, BytesView aad,
                      BytesView ciphertext) const {
    Context ctx = setupReceiver(ModeInputs{}, enc, recipientPrivateKey, info);
    return ctx.open(aad, ciphertext);
}

Secret Hpke::openBase(BytesView enc, const RecipientKeys& recipient, BytesView info, BytesView aad,
                      BytesView ciphertext) const {
    Context ctx = setupReceiver(ModeInputs{}, enc, recipient, info);
    return ctx.open(aad, ciphertext);
}

} // namespace mls::hpke
