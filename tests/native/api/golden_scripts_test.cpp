/*
 * Runs the Python golden scripts through the shell and searches their output for expected
 * constants, so that a script and the values asserted in C++ cannot drift apart. Each test first
 * probes for the module its script needs and skips when the import fails. VARNOK_SOURCE_DIR must
 * be set, since the script path is built from it.
 */
#include <array>
#include <cstdio>
#include <cstdlib>
#include <gtest/gtest.h>
#include <string>

namespace {

struct ScriptRun {
    int status;
    std::string output;
};

ScriptRun runScript(const std::string& name) {
    const std::string path =
        std::string(std::getenv("VARNOK_SOURCE_DIR")) + "/tests/native/api/goldens/" + name;
    // Joining standard error to the output puts a Python traceback into the message of the failed
    // assertion.
    FILE* p = ::popen(("python3 '" + path + "' 2>&1").c_str(), "r");
    // The status stays -1 when no pipe opens, so the caller's check for 0 fails.
    ScriptRun r{-1, {}};
    if (!p)
        return r;
    std::array<char, 512> buf;
    // A line longer than 511 characters arrives in several reads and is joined again here.
    while (std::fgets(buf.data(), buf.size(), p))
        r.output += buf.data();
    r.status = ::pclose(p);
    return r;
}

bool pythonWith(const char* module) {
    // A missing interpreter and a missing module both give a nonzero status, so both lead to a
    // skip.
    return std::system(("python3 -c 'import " + std::string(module) + "' 2>/dev/null").c_str()) ==
           0;
}

// The committed scripts must still reproduce the constants the C++ tests assert.
TEST(GoldenScripts, SafetyNumberScriptReproducesTheAssertedValues) {
    if (!pythonWith("hashlib"))
        GTEST_SKIP() << "python3 not available";
    const ScriptRun r = runScript("safety_number_golden.py");
    ASSERT_EQ(r.status, 0) << r.output;
    EXPECT_NE(r.output.find("A with B: 148062340106134319001036128621"
                            "309151954590562862027000732290"),
              std::string::npos)
        << r.output;
    EXPECT_NE(r.output.find("C alone: 395708244623709878272048137126"), std::string::npos)
        << r.output;
}

TEST(GoldenScripts, LabelsScriptReproducesTheAssertedValues) {
    if (!pythonWith("cryptography"))
        GTEST_SKIP() << "python3-cryptography not installed";
    const ScriptRun r = runScript("labels_golden.py");
    ASSERT_EQ(r.status, 0) << r.output;
    EXPECT_NE(r.output.find("call key: cfa5a7b6880d9908a14d82680342c6df716cf32caa99dd01cc05096acb7"
                            "d8185"),
              std::string::npos)
        << r.output;
}

} // namespace
