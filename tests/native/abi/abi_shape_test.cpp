/*
 * Checks the built libraries from outside and at their version handshake: nm and readelf list what
 * each file exports and links, and calls through Library compare the shape number and the accepted
 * runtime version. The text from nm is parsed into a set of names, so the export check fails on an
 * extra symbol as well as on a missing one.
 */
#include "abi_fixture.h"
#include "bridge_generated/op_table.h"

#include <array>
#include <cstdio>
#include <set>

namespace {

using namespace qmabi;

std::string run(const std::string& command) {
    std::string out;
    FILE* p = ::popen(command.c_str(), "r");
    if (!p)
        return out;
    std::array<char, 512> buf;
    // fgets stops after 511 characters or at a newline, so a long line arrives in pieces that the
    // appends join again.
    while (std::fgets(buf.data(), buf.size(), p))
        out += buf.data();
    ::pclose(p);
    return out;
}

// The name is whatever follows the last space of an nm line, so "0000000000001230 T
// bridge_dispatch" yields "bridge_dispatch"; a line without spaces is taken whole. The variable
// must be set, because a null from getenv cannot be appended to a string.
std::set<std::string> exportsOf(const char* variable) {
    std::set<std::string> names;
    const std::string out =
        run(std::string("nm -D --defined-only '") + std::getenv(variable) + "'");
    std::size_t at = 0;
    while (at < out.size()) {
        const std::size_t end = out.find('\n', at);
        const std::string line = out.substr(at, end - at);
        names.insert(line.substr(line.rfind(' ') + 1));
        at = end == std::string::npos ? out.size() : end + 1;
    }
    return names;
}

const std::set<std::string> kExports = {
    "bridge_dispatch",
    "bridge_vec_u8_new",
    "bridge_vec_u8_resize",
    "bridge_vec_u8_free",
    "bridge_content_hash",
    "store_post_object",
    "bridge_init_api",
    "bridge_create_shutdown_callback",
    "quillmoor_mls_device_add_ref",
    "quillmoor_mls_device_release",
    "free_zero_copy_buffer_u8",
    "free_zero_copy_buffer_i8",
    "free_zero_copy_buffer_u16",
    "free_zero_copy_buffer_i16",
    "free_zero_copy_buffer_u32",
    "free_zero_copy_buffer_i32",
    "free_zero_copy_buffer_u64",
    "free_zero_copy_buffer_i64",
    "free_zero_copy_buffer_f32",
    "free_zero_copy_buffer_f64",
};

TEST(BuiltLibraries, ExportExactlyTheInterfaceAndNoQt) {
    struct Row {
        const char* variable;
        bool testExport;
    } rows[] = {{"QUILLMOOR_MLS_PATH", false},
                {"QUILLMOOR_MLS_OTHERSHAPE_PATH", false},
                {"QUILLMOOR_MLS_FAULTINJECT_PATH", true}};
    for (const Row& r : rows) {
        ASSERT_NE(std::getenv(r.variable), nullptr) << r.variable;
        auto expected = kExports;
        if (r.testExport)
            expected.insert("quillmoor_mls_test_inject");
        EXPECT_EQ(exportsOf(r.variable), expected) << r.variable;
        const std::string dyn = run(std::string("readelf -d '") + std::getenv(r.variable) + "'");
        // Proves that readelf gave output; on empty text the Qt check below would pass for
        // nothing.
        EXPECT_NE(dyn.find("NEEDED"), std::string::npos) << r.variable;
        EXPECT_EQ(dyn.find("libQt"), std::string::npos) << r.variable;
    }
}

class Shape : public AbiTest {};

TEST_F(Shape, ShippedLibraryAnswersTheTableConstantOnEveryCall) {
    EXPECT_EQ(lib.contentHash(), qm_abi::kShapeNumber);
    EXPECT_EQ(lib.contentHash(), qm_abi::kShapeNumber);
}

class OtherShape : public AbiTest {
protected:
    const char* libraryVariable() const override { return "QUILLMOOR_MLS_OTHERSHAPE_PATH"; }
};

TEST_F(OtherShape, AnswersADifferentNumber) {
    EXPECT_NE(lib.contentHash(), qm_abi::kShapeNumber);
    EXPECT_EQ(lib.contentHash(), lib.contentHash());
}

// The first number decides: {1, 7} passes whatever its second number, while {2, 0} and a null
// pointer give -1.
TEST(RuntimeApi, OnlyMajorVersionOneIsAccepted) {
    Library lib;
    ASSERT_EQ(lib.load("QUILLMOOR_MLS_PATH"), "");
    const QmRuntimeApi one{1, 7}, two{2, 0};
    EXPECT_EQ(lib.initApi(&one), 0);
    EXPECT_EQ(lib.initApi(&two), -1);
    EXPECT_EQ(lib.initApi(nullptr), -1);
}

} // namespace
