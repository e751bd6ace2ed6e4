// Runs the mls-vectors command on files made here, as a user would, and checks what it prints
// and how it exits.

#include "command_run.h"
#include "support/mls_vectors.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

using CliRun = testsupport::CommandRun;

// Gives each test its own temporary directory, which holds the input files and the captured stderr
// and is removed afterwards.
class MlsVectorsCli : public ::testing::Test {
protected:
    void SetUp() override {
        const char* bin = std::getenv("MLS_VECTORS_BIN");
        // Skipping here leaves dir_ empty, and GoogleTest still calls TearDown after a skipped
        // SetUp.
        if (!bin || !fs::exists(bin))
            GTEST_SKIP() << "mls-vectors not built";
        bin_ = bin;
        // mkdtemp replaces the six X characters in place, so the template must be a writable
        // string. dir_ is set only after it succeeds.
        std::string tmpl = (fs::temp_directory_path() / "mls-vectors-XXXXXX").string();
        ASSERT_NE(mkdtemp(tmpl.data()), nullptr);
        dir_ = tmpl;
    }
    void TearDown() override {
        // dir_ is empty when SetUp stopped early, and then there is no directory to remove.
        if (!dir_.empty())
            fs::remove_all(dir_);
    }

    fs::path write(const std::string& name, const std::string& text) {
        const fs::path p = dir_ / name;
        // The temporary stream is destroyed at the end of this statement, so the text is flushed
        // and the file closed before a command reads it.
        std::ofstream(p, std::ios::binary) << text;
        return p;
    }

    // stdout only; stderr goes to a file so that "no summary" can be told apart.
    CliRun run(const std::string& args) {
        // args reaches the shell as it stands, so it can carry several words; paths in it must go
        // through quote() first. The redirection truncates the stderr file on each run.
        return testsupport::runCommand("'" + bin_.string() + "' " + args + " 2>'" +
                                       (dir_ / "stderr").string() + "'");
    }

    // Gives the stderr of the latest run only, so read it before calling run() again.
    std::string stderrText() {
        std::ifstream in(dir_ / "stderr");
        return std::string(std::istreambuf_iterator<char>(in), {});
    }

    static std::string quote(const fs::path& p) { return testsupport::shellQuoted(p.string()); }

    fs::path bin_;
    fs::path dir_;
};

// The arrays are indexed by node: 0 and 2 are the leaves and 1 is the root. So left[1] is 0,
// right[1] is 2, parent[0] is 1 and sibling[0] is 2; null marks a relation the node does not have.
const char* kTwoLeafTree = R"({"n_leaves":2,"n_nodes":3,"root":1,"left":[null,0,null],
    "right":[null,2,null],"parent":[1,null,1],"sibling":[2,null,0]})";

TEST_F(MlsVectorsCli, GoodCasesPassAndAutoRecognisesTheFormat) {
    const auto file = write("t.json", std::string("[") + kTwoLeafTree + "," + kTwoLeafTree + "]");
    for (const char* kind : {"tree-math", "auto"}) {
        const CliRun r = run(std::string(kind) + " " + quote(file));
        EXPECT_EQ(r.out, "2 passed, 0 failed\n") << kind;
        EXPECT_EQ(r.status, 0) << kind;
    }
}

TEST_F(MlsVectorsCli, EmptyArrayPassesWithNothingChecked) {
    // With no case to recognise a format from, auto must still succeed rather than report an
    // unrecognised format.
    const CliRun r = run("auto " + quote(write("e.json", "[]")));
    EXPECT_EQ(r.out, "0 passed, 0 failed\n");
    EXPECT_EQ(r.status, 0);
}

// A wrong value, a missing field, a wrong JSON type and bad hex each fail only their own case.
TEST_F(MlsVectorsCli, BrokenCaseFailsAloneWithItsIndex) {
    struct Case {
        const char* what;
        const char* kind;
        std::string good;
        std::string broken;
    };
    const std::string wrongRoot = R"({"n_leaves":2,"n_nodes":3,"root":2,"left":[null,0,null],
        "right":[null,2,null],"parent":[1,null,1],"sibling":[2,null,0]})";
    const std::string missingSibling = R"({"n_leaves":2,"n_nodes":3,"root":1,
        "left":[null,0,null],"right":[null,2,null],"parent":[1,null,1]})";
    // In the header cases, hex 4040 starts with the bits 01, which mark a two-byte header, and the
    // other 14 bits hold 64. Changing it to 4041 makes that 65, which no longer matches the length
    // field.
    const Case cases[] = {
        {"wrong root", "tree-math", kTwoLeafTree, wrongRoot},
        {"missing field", "tree-math", kTwoLeafTree, missingSibling},
        {"string for a number", "tree-math", kTwoLeafTree, R"({"n_leaves":"2"})"},
        {"flipped header digit", "deserialization", R"({"vlbytes_header":"4040","length":64})",
         R"({"vlbytes_header":"4041","length":64})"},
        {"bad hex", "deserialization", R"({"vlbytes_header":"4040","length":64})",
         R"({"vlbytes_header":"40zz","length":64})"},
        {"not an object", "deserialization", R"({"vlbytes_header":"00","length":0})", "7"},
    };
    for (const auto& c : cases) {
        // The broken case sits between two good ones, so the expected index is 1 and the good case
        // after it shows that checking went on.
        const auto file = write("b.json", "[" + c.good + "," + c.broken + "," + c.good + "]");
        const CliRun r = run(std::string(c.kind) + " " + quote(file));
        // rfind with position 0 tests for a prefix: the failure line must be the first thing
        // printed.
        EXPECT_EQ(r.out.rfind("case 1: ", 0), 0u) << c.what << ": " << r.out;
        EXPECT_NE(r.out.find("\n2 passed, 1 failed\n"), std::string::npos)
            << c.what << ": " << r.out;
        EXPECT_EQ(r.status, 1) << c.what;
    }
}

TEST_F(MlsVectorsCli, UsageAndFileErrorsExitTwoWithoutSummary) {
    struct Case {
        const char* what;
        std::string args;
    };
    // The unknown kind is given a well-formed file, so that the kind itself is the only thing to
    // refuse.
    const Case cases[] = {
        {"not JSON", "tree-math " + quote(write("n.json", "[{\"n_leaves\":"))},
        {"top level not an array", "auto " + quote(write("o.json", kTwoLeafTree))},
        {"missing file", "tree-math " + quote(dir_ / "absent.json")},
        {"unknown kind", "no-such-kind " + quote(write("e.json", "[]"))},
        {"unrecognised format", "auto " + quote(write("u.json", R"([{"x":1}])"))},
        {"no file", "tree-math"},
    };
    for (const auto& c : cases) {
        const CliRun r = run(c.args);
        EXPECT_EQ(r.status, 2) << c.what;
        EXPECT_EQ(r.out, "") << c.what;
        const std::string err = stderrText();
        EXPECT_FALSE(err.empty()) << c.what;
        // One newline in all: the error is a single line, with no usage text after it.
        EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << c.what;
    }
}

TEST_F(MlsVectorsCli, KindsAreListed) {
    const CliRun r = run("--kinds");
    EXPECT_EQ(r.status, 0);
    // The newline in each name makes sure the kind ends its line instead of being the start of a
    // longer one.
    for (const char* kind : {"tree-math\n", "deserialization\n", "messages\n"})
        EXPECT_NE(r.out.find(kind), std::string::npos) << kind;
}

// A real vector file with one digit of one case changed: only that case fails.
TEST_F(MlsVectorsCli, FlippedDigitInACopiedVectorFileFailsThatCase) {
    VARNOK_LOAD_VECTORS_OR_SKIP(cases, "mls/messages.json");
    nlohmann::json copy = cases;
    // get_ref gives a reference into copy, so the edit below changes the document that is written
    // out, while cases stays intact for the count.
    std::string& commit = copy[7]["commit"].get_ref<std::string&>();
    // The second digit of the proposals' length header: a flip inside opaque data would
    // re-encode unchanged, since this format checks the round trip only.
    commit[1] = commit[1] == '0' ? '1' : '0';
    // A second, different fault: case 3 loses a field. Two failures are therefore expected, so a
    // file of 300 cases reports 298 passed.
    copy[3].erase("ratchet_tree");
    const CliRun r = run("messages " + quote(write("m.json", copy.dump())));
    EXPECT_EQ(r.out.rfind("case 3: ratchet_tree", 0), 0u) << r.out;
    EXPECT_NE(r.out.find("\ncase 7: commit"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("\n" + std::to_string(cases.size() - 2) + " passed, 2 failed\n"),
              std::string::npos)
        << r.out;
    EXPECT_EQ(r.status, 1);
}

// Cases of a suite the engine lacks are counted as skipped, never as passed.
TEST_F(MlsVectorsCli, UnsupportedCipherSuiteIsSkipped) {
    VARNOK_LOAD_VECTORS_OR_SKIP(cases, "mls/welcome.json");
    nlohmann::json copy = cases;
    nlohmann::json other = cases[0];
    // The added case differs from the first only in its suite number, so the suite alone decides
    // that it is skipped. A file of one case then gives 1 passed and 1 skipped, and the exit code
    // stays 0.
    other["cipher_suite"] = 2;
    copy.push_back(other);
    const CliRun r = run("auto " + quote(write("w.json", copy.dump())));
    EXPECT_EQ(r.out, std::to_string(cases.size()) + " passed, 0 failed, 1 skipped\n");
    EXPECT_EQ(r.status, 0);
}

} // namespace
