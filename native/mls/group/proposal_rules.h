#pragma once

// The rules for proposals and commits: a proposal on its own, a commit's list as a whole,
// applying the list to the tree, and taking in a whole commit. All throw ProtocolError (or
// CryptoError from the crypto underneath) and only touch the state they are given, which callers
// pass as a copy.

#include "mls/group/group_state.h"
#include "mls/group/policy.h"

#include <optional>
#include <vector>

namespace mls {
class EpochKeySchedule;
}

namespace mls::group {

struct ResolvedProposal {
    Proposal proposal;
    Sender sender;
    std::optional<Bytes> ref; // set for proposals committed by reference
};

// The value of a PSK the group can use now: external from the policy's store, resumption
// (application usage, this group) from the kept epochs.
Secret resolvePsk(const GroupState& s, const GroupPolicy& policy, const PreSharedKeyID& id);

// What one sender may propose, and the proposal's own validity.
void validateStandaloneProposal(const GroupState& s, const GroupPolicy& policy,
                                const Proposal& proposal, const Sender& sender);

// The list of a commit from `committer`. `checkEach` repeats the single-proposal checks.
void validateCommitProposals(const GroupState& s, const GroupPolicy& policy,
                             const std::vector<ResolvedProposal>& list, const Sender& committer,
                             bool checkEach = true);

// Whether a commit with this list must carry a path.
bool pathRequired(const std::vector<ResolvedProposal>& list);

struct AppliedProposals {
    std::vector<LeafIndex> added; // ascending
    std::vector<KeyPackage> addedKeyPackages;
    Extensions extensions; // the group context extensions of the new epoch
    bool reinit = false;
};

// GroupContextExtensions, then Updates, Removes and Adds, into next.tree; keys of ours whose nodes
// changed are dropped. The context itself is left for the caller.
AppliedProposals applyProposals(GroupState& next, const std::vector<ResolvedProposal>& list,
                                const Sender& committer);

// The secrets of a new epoch go into the state, with a fresh secret tree; the proposal cache is
// emptied and the resumption PSK kept as the policy says.
void installEpoch(GroupState& s, EpochKeySchedule& ks, const GroupPolicy& policy);

// The GroupContext of the next epoch before the commit enters the transcript.
GroupContext provisionalContext(const CipherSuite& suite, const GroupContext& current,
                                const Extensions& extensions, const tree::Tree& t);

std::vector<PreSharedKeyID> pskIdsOf(const std::vector<ResolvedProposal>& list);
// The PSK secret over these ids, each resolved now.
Secret pskSecretOf(const GroupState& s, const GroupPolicy& policy,
                   const std::vector<PreSharedKeyID>& ids);

// A received commit, fully checked and merged into `next`, which then holds the new epoch.
// Returns false, leaving `next` half-done, when the commit removes us.
bool applyCommit(GroupState& next, const GroupPolicy& policy, const AuthenticatedContent& commit);

} // namespace mls::group
