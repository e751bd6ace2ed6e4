/*
 * Declares the value types around a Welcome, each with a static decode, a const encode and
 * memberwise equality. Welcome and EncryptedGroupSecrets are the outer, encrypted form, while
 * GroupSecrets and GroupInfo are the plaintexts that a joiner recovers from them. GroupInfo keeps
 * its signed content apart in GroupInfoTBS.
 */
#pragma once

#include "mls/common/types.h"
#include "mls/messages/common.h"

#include <optional>
#include <vector>

namespace mls {

struct GroupInfoTBS {
    GroupContext groupContext;
    Extensions extensions;
    Bytes confirmationTag;
    LeafIndex signer;

    static GroupInfoTBS decode(codec::Reader& r);
    void encode(codec::Writer& w) const;
    bool operator==(const GroupInfoTBS&) const = default;
};

struct GroupInfo {
    GroupInfoTBS tbs;
    Bytes signature;

    static GroupInfo decode(codec::Reader& r);
    void encode(codec::Writer& w) const;
    bool operator==(const GroupInfo&) const = default;
};

struct PathSecret {
    Bytes pathSecret;

    static PathSecret decode(codec::Reader& r);
    void encode(codec::Writer& w) const;
    bool operator==(const PathSecret&) const = default;
};

struct GroupSecrets {
    Bytes joinerSecret;
    // Empty when the sender gave the new member no path secret.
    std::optional<PathSecret> pathSecret;
    std::vector<PreSharedKeyID> psks;

    static GroupSecrets decode(codec::Reader& r);
    void encode(codec::Writer& w) const;
    bool operator==(const GroupSecrets&) const = default;
};

struct EncryptedGroupSecrets {
    Bytes newMember; // KeyPackageRef
    // Sealed for this one member, unlike the encryptedGroupInfo in Welcome, which all entries
    // share.
    HPKECiphertext encryptedGroupSecrets;

    static EncryptedGroupSecrets decode(codec::Reader& r);
    void encode(codec::Writer& w) const;
    bool operator==(const EncryptedGroupSecrets&) const = default;
};

struct Welcome {
    // Zero gives a default-constructed Welcome a defined value until decode or the caller sets the
    // real suite.
    CipherSuiteId cipherSuite = 0;
    std::vector<EncryptedGroupSecrets> secrets;
    Bytes encryptedGroupInfo;

    static Welcome decode(codec::Reader& r);
    void encode(codec::Writer& w) const;
    bool operator==(const Welcome&) const = default;
};

} // namespace mls
