#pragma once

// Checks of leaf nodes and of whole ratchet trees. Failures throw ProtocolError with a stable
// reason ("leaf_signature", "parent_hash", …); nothing here looks at a clock.

#include "mls/common/bytes.h"
#include "mls/common/types.h"
#include "mls/messages/tree.h"

#include <optional>

namespace mls {
class CipherSuite;
namespace crypto {
class SigningKey;
}
} // namespace mls

namespace mls::tree {

class Tree;

// Extension types 1 to 5 need not be listed in capabilities.
bool isDefaultExtension(ExtensionType t);
// Proposal types 1 to 7 need not be listed in capabilities.
bool isDefaultProposal(ProposalType t);

// SignWithLabel(., "LeafNodeTBS", LeafNodeTBS): update and commit leaves are signed with the
// group id and their leaf index.
Bytes signLeafNode(const CipherSuite& suite, const LeafNodeContent& content, BytesView groupId,
                   LeafIndex index, const crypto::SigningKey& signer);
bool leafSignatureValid(const CipherSuite& suite, const LeafNode& leaf, BytesView groupId,
                        LeafIndex index);

// The group's required capabilities and non-default group context extensions are supported by
// the leaf (no signature check).
void checkLeafCapabilities(const LeafNode& leaf, const Extensions& groupExtensions);

// The checks of one leaf that do not depend on the rest of the tree: its signature, the group's
// required capabilities and non-default group context extensions, its own extensions listed in
// its capabilities, its credential type listed, and the source when one is expected.
void validateLeafNode(const CipherSuite& suite, const LeafNode& leaf, BytesView groupId,
                      LeafIndex index, const Extensions& groupExtensions,
                      std::optional<LeafNodeSource> expectedSource);

// A leaf's fit with the other members: distinct keys, credential types supported both ways.
// `ignore` is a leaf the check skips (the one being replaced).
void validateLeafAgainstTree(const Tree& tree, const LeafNode& leaf,
                             std::optional<LeafIndex> ignore);

// The whole tree as a joiner must check it: parent hashes, every leaf, unmerged leaves (under
// their parent, non-blank, sorted, present at every non-blank node in between), distinct HPKE
// keys and signature keys, credential types supported by all.
void validateTree(const CipherSuite& suite, const Tree& tree, BytesView groupId,
                  const Extensions& groupExtensions);

} // namespace mls::tree
