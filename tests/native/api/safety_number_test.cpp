/*
 * Pins the safety digits to values computed outside the library, then checks the rules for
 * combining two sides. Each side gives 30 digits from its id and keys, and safetyNumber joins both
 * halves in an order that does not depend on which side is passed first. Key order and repeated
 * keys leave the digits alone, while a key added or removed changes its own half.
 */
#include "api/mls/safety_number.h"
#include "test_bytes.h"

#include <gtest/gtest.h>

namespace {

using namespace qmtest;
using qm::Bytes;

// Values from goldens/safety_number_golden.py, computed independently with hashlib.
const std::string kIdA = "11111111-2222-4333-8444-555555555555";
const std::vector<Bytes> kKeysA = {counting(32), Bytes(32, 0xFF)};
const std::string kIdB = "aaaaaaaa-bbbb-4ccc-8ddd-eeeeeeeeeeee";
const std::vector<Bytes> kKeysB = {Bytes(32, 0x42)};
const std::string kDigitsA = "148062340106134319001036128621";
const std::string kDigitsB = "309151954590562862027000732290";

TEST(SafetyNumber, SideDigitsMatchTheIndependentScript) {
    // The last id is split after \xAF because a hex escape takes in every hex digit that follows,
    // and the c of "code" is one.
    struct Row {
        std::string id;
        std::vector<Bytes> keys;
        std::string digits;
    } rows[] = {
        {kIdA, kKeysA, kDigitsA},
        {kIdB, kKeysB, kDigitsB},
        {"x", {}, "703664027473407300839411638176"},
        // Keys of different lengths, one a prefix of another, an empty key, non-ASCII id.
        {"\xC3\xBCn\xC3\xAF"
         "code-id",
         {{1, 2}, {1}, {1, 2, 3}, {}},
         "395708244623709878272048137126"},
    };
    for (const Row& r : rows)
        EXPECT_EQ(qm::safetyDigits(r.id, r.keys), r.digits) << r.id;
}

TEST(SafetyNumber, OrderOfSidesAndKeysAndRepeatsDoNotMatter) {
    const std::string expected = kDigitsA + kDigitsB;
    // The keys of side A are reversed and one is repeated, yet they must count as the same set.
    const std::vector<Bytes> reorderedA = {Bytes(32, 0xFF), counting(32), counting(32)};
    EXPECT_EQ(qm::safetyNumber(kIdA, kKeysA, kIdB, kKeysB), expected);
    EXPECT_EQ(qm::safetyNumber(kIdB, kKeysB, kIdA, kKeysA), expected);
    EXPECT_EQ(qm::safetyNumber(kIdA, reorderedA, kIdB, kKeysB), expected);
}

TEST(SafetyNumber, AddingOrRemovingAKeyChangesThatSideOnly) {
    std::vector<Bytes> more = kKeysA;
    more.push_back(Bytes(32, 0x01));
    const std::string a2 = qm::safetyDigits(kIdA, more);
    EXPECT_NE(a2, kDigitsA);
    EXPECT_NE(qm::safetyDigits(kIdA, {counting(32)}), kDigitsA);
    const std::string n = qm::safetyNumber(kIdA, more, kIdB, kKeysB);
    // B's half must survive unchanged. Both halves are searched for, so the test does not fix
    // which comes first.
    EXPECT_NE(n.find(kDigitsB), std::string::npos);
    EXPECT_NE(n.find(a2), std::string::npos);
}

TEST(SafetyNumber, AlwaysSixtyDigitsAndEqualSidesRepeat) {
    const std::string n = qm::safetyNumber("x", {}, "x", {});
    // Equal sides are not merged: the same 30 digits appear twice.
    EXPECT_EQ(n, "703664027473407300839411638176703664027473407300839411638176");
    for (int i = 0; i < 20; ++i) {
        const std::string s = qm::safetyNumber("id" + std::to_string(i), {}, "y", {});
        // A half with leading zeros must keep them, or the total would fall below 60.
        ASSERT_EQ(s.size(), 60u);
        EXPECT_TRUE(std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; }));
    }
}

} // namespace
