#pragma once

#include "mls/common/types.h"
#include "mls/messages/common.h"

#include <variant>

namespace mls {

using HPKEPublicKey = Bytes;
using SignaturePublicKey = Bytes;

struct LeafNodeUpdate {
    bool operator==(const LeafNodeUpdate&) const = default;
};

struct LeafNodeCommit {
    Bytes parentHash;
    bool operator==(const LeafNodeCommit&) const = default;
};

// The fields of a leaf node up to its source-dependent part; shared by LeafNode and LeafNodeTBS.
struct LeafNodeContent {
    HPKEPublicKey encryptionKey;
    SignaturePublicKey signatureKey;
    Credential credential;
    Capabilities capabilities;
    // key_package carries a lifetime, commit a parent hash, update nothing.
    std::variant<Lifetime, LeafNodeUpdate, LeafNodeCommit> source;
    Extensions extensions;

    LeafNodeSource leafNodeSource() const;
    static LeafNodeContent decode(codec::Reader& r);
    void encode(codec::Writer& w) const;
    bool operator==(const LeafNodeContent&) const = default;
};

struct LeafNode {
    LeafNodeContent content;
    Bytes signature;

    static LeafNode decode(codec::Reader& r);
    void encode(codec::Writer& w) const;
    bool operator==(const LeafNode&) const = default;
};

// Where the leaf sits; present for the update and commit sources only.
struct LeafNodeTBSContext {
    Bytes groupId;
    LeafIndex leafIndex;
    bool operator==(const LeafNodeTBSContext&) const = default;
};

struct LeafNodeTBS {
    LeafNodeContent content;
    std::optional<LeafNodeTBSContext> context;

    static LeafNodeTBS decode(codec::Reader& r);
    void encode(codec::Writer& w) const;
    bool operator==(const LeafNodeTBS&) const = default;
};

struct KeyPackageTBS {
    ProtocolVersion version = kMls10;
    CipherSuiteId cipherSuite = 0;
    HPKEPublicKey initKey;
    LeafNode leafNode;
    Extensions extensions;

    static KeyPackageTBS decode(codec::Reader& r);
    void encode(codec::Writer& w) const;
    bool operator==(const KeyPackageTBS&) const = default;
};

struct KeyPackage {
    KeyPackageTBS tbs;
    Bytes signature;

    static KeyPackage decode(codec::Reader& r);
    void encode(codec::Writer& w) const;
    bool operator==(const KeyPackage&) const = default;
};

} // namespace mls
