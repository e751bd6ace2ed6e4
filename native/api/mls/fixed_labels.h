#pragma once

#include <string_view>

// Associated-data labels of the sealed formats and the call-key exporter label. They are part of
// every stored state, attachment and call key: changing one makes all of them unreadable.
namespace qm::labels {

inline constexpr std::string_view kState = "quillmoor-mls-state-v1";
inline constexpr std::string_view kCall = "quillmoor-call-v1";
inline constexpr std::string_view kAttachmentChunk = "chnk";
inline constexpr std::string_view kAttachmentFinalChunk = "last";

static_assert(kState.size() == 22);
static_assert(kCall.size() == 17);
static_assert(kAttachmentChunk.size() == 4);
static_assert(kAttachmentFinalChunk.size() == 4);
static_assert(kAttachmentChunk != kAttachmentFinalChunk);

} // namespace qm::labels
