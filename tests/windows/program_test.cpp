/*
 * Takes the Windows host from its start-up helpers to a full run: text conversion, arguments,
 * console choice, window life and the exit code of RunHost. System calls go through the table
 * behind osCalls(); the probes put replacements there, steered and read through static members. An
 * OsSeam has to exist before a probe is installed, so that it saves the table unchanged and
 * restores it at the end of the scope. The window tests use a RecordingEmbedding, whose list of
 * calls shows what the host asked of the engine and in which order.
 */
#include "host_window.h"
#include "os_seam.h"
#include "program.h"
#include "recording_embedding.h"

#include <algorithm>
#include <gtest/gtest.h>
#include <shellapi.h>
#include <string>
#include <vector>

namespace {

// Both the set and the order count: the window test expects registration in exactly this sequence
// and also checks that the list is sorted.
const std::vector<std::string> kExpectedPlugins = {
    "app_links",   "audio_playback", "connectivity", "firebase_core", "host_secure_storage",
    "host_webrtc", "livekit_client", "local_auth",   "passkeys",      "record_audio",
    "share_sheet", "url_launcher",   "video_player",
};

TEST(ProgramToUtf8, ConvertsUpToTheLimitAndGivesNothingForInvalidText) {
    // Longer than the limit of 32,767 units, so the expected result is cut there instead of being
    // refused.
    const std::wstring longText(40000, L'x');
    // Unit 32,767 is the first half of a pair: the cut leaves it alone, which is invalid.
    std::wstring cutPair(32766, L'y');
    cutPair += L"\xD83D\xDE00";
    struct Case {
        const char* name;
        const wchar_t* text;
        std::string expected;
    };
    // One invalid unit empties the whole result, not just its own place. The lone surrogate
    // literal is written in two pieces because the hex escape would otherwise take in the
    // following b as another digit.
    const Case cases[] = {
        {"none", nullptr, ""},
        {"empty", L"", ""},
        {"ascii", L"Varnok", "Varnok"},
        {"bmp", L"\u00e9\u4e2d", "\xC3\xA9\xE4\xB8\xAD"},
        {"astral pair", L"\xD83D\xDE00", "\xF0\x9F\x98\x80"},
        {"lone surrogate",
         L"a\xD800"
         L"b",
         ""},
        {"longer than the limit", longText.c_str(), std::string(32767, 'x')},
        {"pair cut by the limit", cutPair.c_str(), ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(ToUtf8(c.text), c.expected);
    }
}

// Static members, because the replacement calls are lambdas without captures. Set line and
// unsplittable before the code under test runs, and leave line alone while it does: the
// replacement hands out a pointer into it.
struct CommandLineProbe {
    static inline std::wstring line;
    static inline bool unsplittable = false;
    static void install() {
        osCalls().getCommandLine = []() -> LPWSTR { return line.data(); };
        osCalls().commandLineToArgv = [](LPCWSTR text, int* count) -> LPWSTR* {
            if (unsplittable)
                return nullptr;
            // The real function does the splitting, so quotes and empty arguments follow the
            // system's own rules.
            return CommandLineToArgvW(text, count);
        };
    }
};

TEST(ProgramArguments, PassesEveryArgumentButTheProgramPathInOrder) {
    struct Case {
        const char* name;
        std::wstring line;
        bool unsplittable;
        std::vector<std::string> expected;
    };
    // Positions must survive: an empty argument stays as an empty string, and so does one that
    // cannot be converted, which keeps c in third place. If the line cannot be split, the list is
    // empty.
    const std::vector<Case> cases = {
        {"three, the second empty", L"Varnok.exe a \"\" c", false, {"a", "", "c"}},
        {"path with spaces",
         L"\"C:\\Program Files\\Varnok\\Varnok.exe\" --open x",
         false,
         {"--open", "x"}},
        {"only the path", L"Varnok.exe", false, {}},
        {"invalid text keeps its place", L"Varnok.exe a \xDC00 c", false, {"a", "", "c"}},
        {"not splittable", L"Varnok.exe a b", true, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Declared before install, and once per case, so each round starts from the real calls.
        OsSeam seam;
        CommandLineProbe::line = c.line;
        CommandLineProbe::unsplittable = c.unsplittable;
        CommandLineProbe::install();
        EXPECT_EQ(CollectArguments(), c.expected);
    }
}

TEST(ProgramProject, DescribesTheAppInsideTheDataFolder) {
    // Paths are built on the folder as given, still relative here. The arguments start out empty,
    // for the caller to fill in.
    const EngineProject project = MakeEngineProject(L"data");
    EXPECT_EQ(project.assetsPath, L"data\\assets");
    EXPECT_EQ(project.icuDataPath, L"data\\icudtl.dat");
    EXPECT_EQ(project.appLibraryPath, L"data\\app.so");
    EXPECT_TRUE(project.entryPoint.empty());
    EXPECT_TRUE(project.entryArguments.empty());
}

// install clears what was recorded but not the two switches, which keep their values from test to
// test; set them before each use.
struct ConsoleProbe {
    static inline bool parentConsole = false;
    static inline bool debugger = false;
    static inline std::vector<DWORD> attached;
    static inline int allocated = 0;
    static void install() {
        attached.clear();
        allocated = 0;
        osCalls().attachConsole = [](DWORD processId) -> BOOL {
            attached.push_back(processId);
            return parentConsole;
        };
        osCalls().isDebuggerPresent = []() -> BOOL { return debugger; };
        // Failing, so the test's own streams stay where they are.
        osCalls().allocConsole = []() -> BOOL {
            ++allocated;
            return FALSE;
        };
    }
};

TEST(ProgramConsole, OpensOneOnlyUnderADebuggerWithoutAParentConsole) {
    struct Case {
        const char* name;
        bool parentConsole;
        bool debugger;
        int allocated;
    };
    // Of the four combinations, a console is allocated in just one: attaching to the parent failed
    // and a debugger is present.
    const Case cases[] = {
        {"started from a console", true, false, 0},
        {"started from a console under a debugger", true, true, 0},
        {"started from the shell", false, false, 0},
        {"started by a debugger", false, true, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        OsSeam seam;
        ConsoleProbe::parentConsole = c.parentConsole;
        ConsoleProbe::debugger = c.debugger;
        ConsoleProbe::install();
        PrepareConsole();
        // Attaching is tried exactly once in each case, debugger or not, and names the parent
        // process.
        EXPECT_EQ(ConsoleProbe::attached, std::vector<DWORD>{ATTACH_PARENT_PROCESS});
        EXPECT_EQ(ConsoleProbe::allocated, c.allocated);
    }
}

class HostWindowTest : public ::testing::Test {
protected:
    // The empty argument in the middle would reveal a hand-over that drops blanks or shifts later
    // arguments.
    void SetUp() override { project.entryArguments = {"a", "", "c"}; }
    EngineProject project = MakeEngineProject(L"data");
    // A fixture member outlives the HostWindow each test makes as a local, so the recorder is
    // still there while the window is torn down.
    RecordingEmbedding fake;
};

TEST_F(HostWindowTest, OpensTheViewAtTheClientSizeAndRegistersThePluginsInOrder) {
    HostWindow window(project);
    ASSERT_TRUE(window.Open(L"Varnok", {10, 10}, {1280, 720}));
    const RECT client = window.ClientRect();

    // The expected size comes from the real client area, since 1280 by 720 is the size asked for
    // and the frame and screen scaling can change what is left inside.
    std::vector<std::string> expected = {"dpi",
                                         "create " + std::to_string(client.right - client.left) +
                                             "x" + std::to_string(client.bottom - client.top)};
    // Each plugin gets a registrar under its own name and is registered with it before the next
    // one has its turn.
    for (const auto& name : kExpectedPlugins) {
        expected.push_back("registrar " + name);
        expected.push_back("plugin " + name + " via " + name);
    }
    // The frame callback must be in place before the redraw is forced, or the first frame could
    // pass without showing the window.
    expected.push_back("next frame");
    expected.push_back("redraw");
    EXPECT_EQ(fake.calls, expected);
    EXPECT_TRUE(std::is_sorted(kExpectedPlugins.begin(), kExpectedPlugins.end()));
    EXPECT_EQ(fake.project.entryArguments, (std::vector<std::string>{"a", "", "c"}));
    EXPECT_EQ(fake.project.appLibraryPath, L"data\\app.so");

    // The view is the content: a child filling the client area.
    EXPECT_EQ(window.contentWindow(), fake.viewWindow);
    EXPECT_EQ(GetParent(fake.viewWindow), window.windowHandle());
    RECT view{};
    GetClientRect(fake.viewWindow, &view);
    EXPECT_EQ(view.right, client.right - client.left);
    EXPECT_EQ(view.bottom, client.bottom - client.top);
}

TEST_F(HostWindowTest, ShowsItselfOnlyAfterTheFirstFrame) {
    HostWindow window(project);
    ASSERT_TRUE(window.Open(L"Varnok", {10, 10}, {1280, 720}));
    // Handles whatever Open left in the queue, so a window shown by a queued message would be
    // caught by the next check.
    drainMessages();
    EXPECT_FALSE(IsWindowVisible(window.windowHandle()));
    ASSERT_TRUE(fake.fireFrame());
    EXPECT_TRUE(IsWindowVisible(window.windowHandle()));
    // The callback runs once.
    EXPECT_FALSE(fake.fireFrame());
}

TEST_F(HostWindowTest, FontChangeReloadsTheEngineFontsAndReachesTheBase) {
    HostWindow window(project);
    ASSERT_TRUE(window.Open(L"Varnok", {10, 10}, {1280, 720}));
    // Drops the calls made while opening, so the comparison sees the font change alone.
    fake.calls.clear();
    EXPECT_EQ(SendMessageW(window.windowHandle(), WM_FONTCHANGE, 0, 0), 0);
    EXPECT_EQ(fake.calls, std::vector<std::string>{"reload fonts"});
}

TEST_F(HostWindowTest, MessageTheHookClaimsSkipsTheBase) {
    struct Case {
        const char* name;
        bool claimed;
        LRESULT result;
        bool contentMoved;
    };
    // The result 42 can only come from the hook, so it tells a claimed message from one that went
    // on to the base.
    const Case cases[] = {
        {"claimed", true, 42, false},
        {"offered, not claimed", false, 0, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        RecordingEmbedding local;
        if (c.claimed)
            local.claimed = {WM_SIZE};
        local.claimedResult = 42;
        HostWindow window(project);
        ASSERT_TRUE(window.Open(L"Varnok", {10, 10}, {1280, 720}));
        // Shrinks the content by hand. If WM_SIZE reaches the base, the view is stretched back
        // over the client area; if the hook claims it, the width stays at 5.
        MoveWindow(local.viewWindow, 0, 0, 5, 5, FALSE);
        EXPECT_EQ(SendMessageW(window.windowHandle(), WM_SIZE, SIZE_RESTORED, 0), c.result);
        RECT view{};
        GetClientRect(local.viewWindow, &view);
        EXPECT_EQ(view.right != 5, c.contentMoved);
    }
}

TEST_F(HostWindowTest, ClosingTheWindowDropsTheViewControllerButKeepsTheClass) {
    HostWindow window(project);
    ASSERT_TRUE(window.Open(L"Varnok", {10, 10}, {1280, 720}));
    ASSERT_TRUE(fake.controllerAlive);
    DestroyWindow(window.windowHandle());
    EXPECT_FALSE(fake.controllerAlive);
    EXPECT_EQ(window.viewController(), nullptr);
    // The HostWindow object is still alive here with its native window gone. After RunHost has
    // returned, the last test expects the class to be gone too.
    EXPECT_TRUE(Win32Window::classRegistered());
}

TEST_F(HostWindowTest, EngineOrViewMissingFailsTheOpenAndTheProgram) {
    struct Case {
        const char* name;
        bool withoutEngine;
        bool withoutView;
    };
    const Case cases[] = {{"no engine", true, false}, {"no view", false, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        RecordingEmbedding local;
        local.withoutEngine = c.withoutEngine;
        local.withoutView = c.withoutView;
        {
            // The inner block destroys this window before RunHost opens one of its own against the
            // same recorder.
            HostWindow window(project);
            EXPECT_FALSE(window.Open(L"Varnok", {10, 10}, {1280, 720}));
            // No registrar may be asked for when the engine or the view is missing, so plugin
            // registration must come after that check.
            EXPECT_EQ(std::count_if(
                          local.calls.begin(), local.calls.end(),
                          [](const std::string& call) { return call.rfind("registrar", 0) == 0; }),
                      0);
        }
        OsSeam seam;
        // With a parent console no new one is allocated, whatever value the debugger switch kept
        // from an earlier test.
        ConsoleProbe::parentConsole = true;
        ConsoleProbe::install();
        CommandLineProbe::line = L"Varnok.exe";
        CommandLineProbe::unsplittable = false;
        CommandLineProbe::install();
        // The same failure seen from outside: a window that cannot open becomes exit code 1.
        EXPECT_EQ(RunHost(), 1);
    }
}

TEST_F(HostWindowTest, ProgramRunsUntilTheWindowClosesAndEndsWithZero) {
    OsSeam seam;
    ConsoleProbe::parentConsole = true;
    ConsoleProbe::install();
    CommandLineProbe::line = L"Varnok.exe a \"\" c";
    CommandLineProbe::unsplittable = false;
    CommandLineProbe::install();
    // Has to be set before RunHost, which does not return until the window closes; nothing else in
    // this test closes it.
    fake.closeAfterRedraw = true;
    EXPECT_EQ(RunHost(), 0);
    // Follows the arguments the whole way, from the command line to the project the engine
    // received, without the program path.
    EXPECT_EQ(fake.project.entryArguments, (std::vector<std::string>{"a", "", "c"}));
    EXPECT_FALSE(fake.controllerAlive);
    // By the time RunHost returns, the window and its class must both be cleared away.
    EXPECT_EQ(Win32Window::liveWindowCount(), 0);
    EXPECT_FALSE(Win32Window::classRegistered());
}

} // namespace
