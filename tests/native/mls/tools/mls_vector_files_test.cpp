// The mls-vectors command on each official vector file, as a user would run it: it must report
// every case passed. A file missing here (no ../shared/testdata beside the checkout) skips its
// case, so the count of tests stays the same whether or not the vectors are present.

#include "command_run.h"
#include "support/mls_vectors.h"

#include <cstdlib>
#include <filesystem>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace {

struct VectorFile {
    const char* kind;
    const char* path;
    int cases;
    // Also through `auto`, for the formats it must tell apart from their neighbours.
    bool viaAuto;
};

constexpr VectorFile kFiles[] = {
    {"hpke", "hpke/test-vectors.json", 4, false},
    {"crypto-basics", "mls/crypto-basics.json", 1, false},
    {"key-schedule", "mls/key-schedule.json", 1, false},
    {"psk_secret", "mls/psk_secret.json", 11, false},
    {"secret-tree", "mls/secret-tree.json", 3, false},
    {"transcript-hashes", "mls/transcript-hashes.json", 1, false},
    {"tree-math", "mls/tree-math.json", 10, false},
    {"deserialization", "mls/deserialization.json", 14, false},
    {"messages", "mls/messages.json", 300, false},
    {"message-protection", "mls/message-protection.json", 1, false},
    {"welcome", "mls/welcome.json", 1, false},
    {"tree-validation", "mls/tree-validation.json", 14, true},
    {"tree-operations", "mls/tree-operations.json", 5, true},
    {"treekem", "mls/treekem.json", 11, true},
    {"passive-client-welcome", "mls/passive-client-welcome.json", 8, true},
    {"passive-client-handling-commit", "mls/passive-client-handling-commit.json", 13, true},
    {"passive-client-random", "mls/passive-client-random.json", 1, true},
};

struct FileRun {
    VectorFile file;
    bool viaAuto;
};

std::vector<FileRun> runs() {
    std::vector<FileRun> out;
    for (const VectorFile& f : kFiles) {
        out.push_back(FileRun{f, false});
        if (f.viaAuto)
            out.push_back(FileRun{f, true});
    }
    return out;
}

class MlsVectorFiles : public testing::TestWithParam<FileRun> {};

TEST_P(MlsVectorFiles, CommandReportsEveryCasePassed) {
    const FileRun& run = GetParam();
    const auto path = testsupport::vectorPath(run.file.path);
    if (!std::filesystem::exists(path))
        GTEST_SKIP() << "vector file not found: " << path;
    const char* bin = std::getenv("MLS_VECTORS_BIN");
    ASSERT_TRUE(bin != nullptr && std::filesystem::exists(bin)) << "mls-vectors not built";
    const std::string kind = run.viaAuto ? "auto" : run.file.kind;
    const testsupport::CommandRun r = testsupport::runCommand(
        testsupport::shellQuoted(bin) + " " + kind + " " + testsupport::shellQuoted(path.string()));
    EXPECT_EQ(r.out, std::to_string(run.file.cases) + " passed, 0 failed\n");
    EXPECT_EQ(r.status, 0);
}

INSTANTIATE_TEST_SUITE_P(Files, MlsVectorFiles, testing::ValuesIn(runs()),
                         [](const testing::TestParamInfo<FileRun>& info) {
                             std::string name = info.param.file.kind;
                             std::erase_if(name, [](char c) { return c == '-' || c == '_'; });
                             return info.param.viaAuto ? "auto_" + name : name;
                         });

} // namespace
