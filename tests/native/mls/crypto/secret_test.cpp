/*
 * Checks that secret storage is wiped before its memory is given back, and that secrets move
 * without leaving copies. A spying allocator copies each buffer into a shared log at the moment of
 * release, so a test can inspect memory it could not legally read afterwards. Compile-time checks
 * at the end hold the type to being movable, but neither copyable nor comparable.
 */
#include "mls/crypto/secret.h"

#include <gtest/gtest.h>
#include <memory>
#include <vector>

using namespace mls;

namespace {

// What each released buffer held at the moment it was handed back.
struct Released {
    // In order of release, so the number of entries also tells how many buffers were ever freed.
    std::vector<Bytes> buffers;
};

// Reads every buffer on deallocation, so the test sees whether it was zeroed first.
template <class T> struct SpyAllocator {
    using value_type = T;
    // Not owned. The log must outlive each secret using it, which is why the tests declare it
    // first.
    Released* log = nullptr;

    explicit SpyAllocator(Released* l)
        : log(l) {}
    // Lets a container rebind the allocator to another element type and still report to the same
    // log.
    template <class U>
    SpyAllocator(const SpyAllocator<U>& o)
        : log(o.log) {}

    T* allocate(size_t n) { return std::allocator<T>().allocate(n); }
    void deallocate(T* p, size_t n) {
        // The copy has to come before the deallocation, since reading the buffer afterwards would
        // be undefined.
        log->buffers.emplace_back(reinterpret_cast<uint8_t*>(p),
                                  reinterpret_cast<uint8_t*>(p) + n * sizeof(T));
        std::allocator<T>().deallocate(p, n);
    }
    // Allocators with the same log count as equal, which allows a container to take over another's
    // buffer in a move instead of copying it.
    bool operator==(const SpyAllocator& o) const { return log == o.log; }
};

using SpySecret = BasicSecret<SpyAllocator<uint8_t>>;

// Also true for an empty buffer, so it proves a wipe only together with a size.
bool allZero(const Bytes& b) {
    for (uint8_t v : b)
        if (v != 0)
            return false;
    return true;
}

// Has no zero bytes, so a buffer that was not wiped cannot look as if it was.
const Bytes kKey(32, 0xA5);

} // namespace

TEST(Secret, StorageIsZeroedOnDestruction) {
    Released log;
    { SpySecret s(kKey, SpyAllocator<uint8_t>(&log)); }
    // Exactly one release also shows that construction went through no temporary buffer of this
    // allocator.
    ASSERT_EQ(log.buffers.size(), 1u);
    EXPECT_EQ(log.buffers[0].size(), kKey.size());
    EXPECT_TRUE(allZero(log.buffers[0]));
}

TEST(Secret, OverwrittenStorageIsZeroedOnMoveAssignment) {
    Released log;
    SpySecret target(kKey, SpyAllocator<uint8_t>(&log));
    // Another length and fill than the target, so the final check can tell whose content survived.
    SpySecret source(Bytes(16, 0x5A), SpyAllocator<uint8_t>(&log));
    target = std::move(source);
    // The target's old buffer went back zeroed; the moved-from secret holds nothing.
    ASSERT_EQ(log.buffers.size(), 1u);
    EXPECT_TRUE(allZero(log.buffers[0]));
    EXPECT_TRUE(source.empty()); // NOLINT(bugprone-use-after-move)
    EXPECT_EQ(target.view()[0], 0x5A);
}

TEST(Secret, MoveConstructionLeavesNoCopyBehind) {
    Released log;
    {
        SpySecret a(kKey, SpyAllocator<uint8_t>(&log));
        const uint8_t* buffer = a.data();
        SpySecret b(std::move(a));
        // The same address proves that the buffer was handed over, not copied.
        EXPECT_EQ(b.data(), buffer);
        EXPECT_TRUE(a.empty()); // NOLINT(bugprone-use-after-move)
    }
    // Two secrets were destroyed but one buffer was released, so the moved-from one owned nothing.
    ASSERT_EQ(log.buffers.size(), 1u);
    EXPECT_TRUE(allZero(log.buffers[0]));
}

TEST(Secret, CloneIsIndependentAndClearZeroesAtOnce) {
    Released log;
    SpySecret a(kKey, SpyAllocator<uint8_t>(&log));
    SpySecret b = a.clone();
    EXPECT_NE(a.data(), b.data());
    EXPECT_TRUE(constantTimeEqual(a, b));
    b.clear();
    // Only the clone's buffer can be here, as both secrets are still alive; the wipe came from
    // clear, not from a destructor.
    ASSERT_EQ(log.buffers.size(), 1u);
    EXPECT_TRUE(allZero(log.buffers[0]));
    EXPECT_TRUE(b.empty());
    EXPECT_EQ(a.view()[31], 0xA5);
}

TEST(Secret, TakeZeroesTheSourceVector) {
    Bytes source = kKey;
    Secret s = Secret::take(std::move(source));
    EXPECT_TRUE(source.empty()); // NOLINT(bugprone-use-after-move)
    EXPECT_EQ(s.size(), 32u);
}

TEST(ConstantTimeEqual, ComparesContentAndLength) {
    EXPECT_TRUE(constantTimeEqual(Bytes{}, Bytes{}));
    EXPECT_TRUE(constantTimeEqual(Bytes{1, 2}, Bytes{1, 2}));
    EXPECT_FALSE(constantTimeEqual(Bytes{1, 2}, Bytes{1, 3}));
    // Equal up to the shorter length, so only a length check tells them apart.
    EXPECT_FALSE(constantTimeEqual(Bytes{1, 2}, Bytes{1, 2, 0}));
}

// The type itself refuses implicit copies and equality.
static_assert(!std::is_copy_constructible_v<Secret>);
static_assert(!std::is_copy_assignable_v<Secret>);
static_assert(std::is_nothrow_move_constructible_v<Secret>);
// A requires expression turns a missing operator== into false, where using the operator directly
// would stop the build.
template <class T>
concept EqualityComparable = requires(const T& a, const T& b) {
    a == b;
};
static_assert(!EqualityComparable<Secret>);
