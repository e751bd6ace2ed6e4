// The parts that differ between the shipped library and its two test builds.
#define QM_ABI_EXPORT __attribute__((visibility("default")))

#include "bridge_generated/fault.h"
#include "bridge_generated/op_table.h"
#include "bridge_generated/quillmoor_mls_abi.h"
#include "bridge_generated/shape.h"

#include <atomic>

namespace qm {

#if defined(QM_VARIANT_OTHERSHAPE)
int32_t shapeNumber() {
    // The suffix is hashed after the same tables, so only the number differs, not the interface;
    // the assertion rules out a chance match.
    static constexpr int32_t kOther = std::bit_cast<int32_t>(qm_abi::shapeHash("+othershape"));
    static_assert(kOther != qm_abi::kShapeNumber);
    return kOther;
}
#else
int32_t shapeNumber() {
    return qm_abi::kShapeNumber;
}
#endif

#if defined(QM_VARIANT_FAULTINJECT)
namespace {
std::atomic<int32_t> armedPoint{0};
}

// Each arming fires at most once: the exchange resets the point to 0, so just one of several
// racing threads gets true. The plain load first spares the exchange when another point is armed.
bool takeArmedFault(int32_t point) {
    int32_t expected = point;
    return point != 0 && armedPoint.load(std::memory_order_relaxed) == point &&
           armedPoint.compare_exchange_strong(expected, 0);
}
#else
bool takeArmedFault(int32_t) {
    return false;
}
#endif

} // namespace qm

#if defined(QM_VARIANT_FAULTINJECT)
// Replaces a point still waiting to fire; 0 disarms.
extern "C" QM_ABI_EXPORT void quillmoor_mls_test_inject(int32_t point) noexcept {
    qm::armedPoint.store(point);
}
#endif
