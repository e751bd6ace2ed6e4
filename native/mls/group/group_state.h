#pragma once

// The inside of a Group: everything one epoch holds. Copyable, so that a verb can work on a copy
// and swap it in on success; the secret tree is shared between copies and is only moved forward
// once a message has been fully accepted.

#include "mls/crypto/cipher_suite.h"
#include "mls/crypto/secret.h"
#include "mls/messages/framing.h"
#include "mls/schedule/secret_tree.h"
#include "mls/tree/ratchet_tree.h"
#include "mls/treekem/treekem.h"

#include <memory>
#include <optional>
#include <vector>

namespace mls::group {

// A secret that copies by cloning.
struct KeptSecret {
    Secret value;

    KeptSecret() = default;
    explicit KeptSecret(Secret s)
        : value(std::move(s)) {}
    explicit KeptSecret(BytesView b)
        : value(b) {}
    KeptSecret(const KeptSecret& o)
        : value(o.value.clone()) {}
    KeptSecret& operator=(const KeptSecret& o) {
        if (this != &o)
            value = o.value.clone();
        return *this;
    }
    KeptSecret(KeptSecret&&) noexcept = default;
    KeptSecret& operator=(KeptSecret&&) noexcept = default;

    BytesView view() const { return value.view(); }
};

struct KeptPsk {
    uint64_t epoch = 0;
    KeptSecret psk;
};

struct CachedProposal {
    Bytes ref;
    Proposal proposal;
    Sender sender;
};

struct GroupState {
    explicit GroupState(const CipherSuite& s)
        : suite(s) {}

    CipherSuite suite;
    GroupContext context;
    tree::Tree tree;
    treekem::PrivateKeys keys;
    Bytes interimTranscriptHash;
    // The tag of the commit that made this epoch (GroupInfo carries it).
    Bytes confirmationTag;

    KeptSecret senderDataSecret;
    KeptSecret exporterSecret;
    KeptSecret externalSecret;
    KeptSecret membershipKey;
    KeptSecret initSecret;
    KeptSecret epochAuthenticator;
    KeptSecret resumptionPsk;
    // Oldest first; the current epoch's last.
    std::vector<KeptPsk> resumptionPsks;

    std::vector<CachedProposal> proposals;
    bool reinit = false;
    bool removed = false;

    std::shared_ptr<SecretTree> secretTree;
};

struct PendingCommit {
    GroupState next;
};

} // namespace mls::group
