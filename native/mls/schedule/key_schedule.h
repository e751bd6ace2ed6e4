#pragma once

// The per-epoch key schedule: from the previous init secret, the commit secret, the PSK secret and
// the new GroupContext to every secret of the epoch.

#include "mls/common/bytes.h"
#include "mls/crypto/cipher_suite.h"
#include "mls/crypto/primitives.h"
#include "mls/crypto/secret.h"

#include <string_view>

namespace mls {

class Random;

// ExpandWithLabel(Extract(salt = init_secret, ikm = commit_secret), "joiner", GroupContext, Nh).
Secret deriveJoinerSecret(const CipherSuite& suite, BytesView initSecret, BytesView commitSecret,
                          BytesView groupContext);

class EpochKeySchedule {
public:
    // A member moving to a new epoch: the previous epoch's init secret and the commit secret
    // (Nh zero bytes for a commit without a path).
    static EpochKeySchedule fromInitSecret(const CipherSuite& suite, BytesView initSecret,
                                           BytesView commitSecret, BytesView pskSecret,
                                           BytesView groupContext);
    // A joiner with the joiner secret of a Welcome.
    static EpochKeySchedule fromJoinerSecret(const CipherSuite& suite, BytesView joinerSecret,
                                             BytesView pskSecret, BytesView groupContext);

    BytesView joinerSecret() const { return joiner_.view(); }
    BytesView welcomeSecret() const { return welcome_.view(); }
    BytesView senderDataSecret() const { return senderData_.view(); }
    BytesView encryptionSecret() const { return encryption_.view(); }
    BytesView exporterSecret() const { return exporter_.view(); }
    BytesView externalSecret() const { return external_.view(); }
    BytesView confirmationKey() const { return confirmationKey_.view(); }
    BytesView membershipKey() const { return membershipKey_.view(); }
    BytesView resumptionPsk() const { return resumptionPsk_.view(); }
    BytesView epochAuthenticator() const { return epochAuthenticator_.view(); }
    // The init secret of the next epoch.
    BytesView initSecret() const { return init_.view(); }

    // The epoch's external HPKE key pair, DeriveKeyPair(external_secret).
    crypto::KeyPair externalKeyPair() const;

    // MLS-Exporter(label, context, length).
    Secret exportSecret(std::string_view label, BytesView context, size_t length) const;

    // Hands the encryption secret to the secret tree; this schedule keeps none.
    Secret takeEncryptionSecret() { return std::move(encryption_); }

private:
    EpochKeySchedule(const CipherSuite& suite, Secret joinerSecret, BytesView pskSecret,
                     BytesView groupContext);

    CipherSuite suite_;
    Secret joiner_;
    Secret welcome_;
    Secret senderData_;
    Secret encryption_;
    Secret exporter_;
    Secret external_;
    Secret confirmationKey_;
    Secret membershipKey_;
    Secret resumptionPsk_;
    Secret epochAuthenticator_;
    Secret init_;
};

// The key and nonce that encrypt a Welcome's GroupInfo.
struct WelcomeKeys {
    Secret key;
    Secret nonce;
};
WelcomeKeys deriveWelcomeKeys(const CipherSuite& suite, BytesView welcomeSecret);

// External initialisation: the joiner encapsulates to the group's external public key; the group
// decapsulates with the external private key. Both get the same init secret.
struct ExternalInitResult {
    Bytes kemOutput;
    Secret initSecret;
};
ExternalInitResult externalInitSender(const CipherSuite& suite, BytesView externalPublicKey,
                                      Random& random);
// The same with a caller-given ephemeral key; only for reproducing published values.
ExternalInitResult externalInitSenderWithEphemeral(const CipherSuite& suite,
                                                   BytesView externalPublicKey,
                                                   BytesView ephemeralPrivateKey);
Secret externalInitReceiver(const CipherSuite& suite, BytesView externalPrivateKey,
                            BytesView kemOutput);

// MAC(confirmation_key, confirmed_transcript_hash); the check compares in constant time.
Bytes confirmationTag(const CipherSuite& suite, BytesView confirmationKey,
                      BytesView confirmedTranscriptHash);
bool verifyConfirmationTag(const CipherSuite& suite, BytesView confirmationKey,
                           BytesView confirmedTranscriptHash, BytesView tag);

} // namespace mls
