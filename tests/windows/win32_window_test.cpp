/*
 * Drives Win32Window against real windows and checks its size, visibility, lifetime, message
 * handling and title bar theme. A RecordingEmbedding supplies the monitor DPI, and the theme tests
 * also replace the registry and title bar calls through the OS seam. Each test declares the
 * embedding before the window, so the window is destroyed first, while the embedding is still
 * installed. Most messages are sent directly and take effect before the call returns; only the
 * quit test has to empty the queue. The live window count and the window class are shared by the
 * whole process, so a window left over from one test would disturb the lifetime tests.
 */
#include "os_seam.h"
#include "recording_embedding.h"
#include "win32_window.h"

#include <algorithm>
#include <gtest/gtest.h>
#include <string>
#include <vector>

// Handles messages until the queue is empty and returns false if a quit was among them. It goes on
// after WM_QUIT, so nothing is left for the next test. The quit code is written only when a quit
// is seen, and the pointer may be null.
bool drainMessages(WPARAM* quitCode) {
    MSG message;
    bool quit = false;
    while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
        if (message.message == WM_QUIT) {
            quit = true;
            if (quitCode)
                *quitCode = message.wParam;
            continue;
        }
        TranslateMessage(&message);
        DispatchMessageW(&message);
    }
    return !quit;
}

namespace {

// Asks Windows itself, so the tests can compare the answer with what Win32Window::classRegistered
// reports.
bool windowClassExists() {
    WNDCLASSEXW info{};
    info.cbSize = sizeof(info);
    return GetClassInfoExW(GetModuleHandleW(nullptr), Win32Window::kClassName, &info) != 0;
}

RECT outerRect(HWND window) {
    RECT r{};
    GetWindowRect(window, &r);
    return r;
}

// A window that writes down its hooks.
class HookLogWindow : public Win32Window {
public:
    // Torn down here because, once this destructor has finished, virtual calls no longer reach
    // this class's OnTeardown and the log is gone.
    ~HookLogWindow() override { Teardown(); }
    std::vector<std::string> log;

protected:
    bool OnOpened() override {
        log.push_back("opened");
        return true;
    }
    void OnTeardown() override { log.push_back("teardown"); }
};

HWND makeChildWindow() {
    static bool registered = false;
    if (!registered) {
        WNDCLASSW childClass{};
        childClass.lpfnWndProc = DefWindowProcW;
        childClass.hInstance = GetModuleHandleW(nullptr);
        childClass.lpszClassName = L"VARNOK_TEST_CHILD";
        registered = RegisterClassW(&childClass) != 0;
    }
    // Starts under the message-only parent, so a test can see EmbedContent give it a new one.
    return CreateWindowExW(0, L"VARNOK_TEST_CHILD", L"", WS_CHILD | WS_VISIBLE, 0, 0, 10, 10,
                           HWND_MESSAGE, nullptr, GetModuleHandleW(nullptr), nullptr);
}

struct DpiCase {
    UINT dpi;
    RECT expected; // left, top, right, bottom of the outer rect
};

// At 120 DPI the scale is 120 / 96 = 1.25, so 1280 x 720 becomes 1600 x 900. At 144 it is 1.5, so
// the origin 10 becomes 15 and the size 1920 x 1080.
TEST(Win32WindowOpen, ScalesOriginAndOuterSizeByTheMonitorDpiTruncatingTowardZero) {
    const DpiCase cases[] = {
        {96, {10, 10, 10 + 1280, 10 + 720}},
        {120, {12, 12, 12 + 1600, 12 + 900}}, // 12.5 truncates to 12
        {144, {15, 15, 15 + 1920, 15 + 1080}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE("dpi " + std::to_string(c.dpi));
        RecordingEmbedding fake;
        fake.dpi = c.dpi;
        Win32Window window;
        ASSERT_TRUE(window.Open(L"Varnok", {10, 10}, {1280, 720}));
        const RECT outer = outerRect(window.windowHandle());
        EXPECT_EQ(outer.left, c.expected.left);
        EXPECT_EQ(outer.top, c.expected.top);
        EXPECT_EQ(outer.right, c.expected.right);
        EXPECT_EQ(outer.bottom, c.expected.bottom);
        // The given size includes frame and title bar.
        const RECT client = window.ClientRect();
        EXPECT_LT(client.right - client.left, outer.right - outer.left);
        EXPECT_LT(client.bottom - client.top, outer.bottom - outer.top);
        // A plain window asks for the DPI once and creates no view controller.
        EXPECT_EQ(fake.calls, std::vector<std::string>{"dpi"});
    }
}

TEST(Win32WindowOpen, StaysHiddenUntilRevealed) {
    RecordingEmbedding fake;
    Win32Window window;
    ASSERT_TRUE(window.Open(L"Varnok", {10, 10}, {640, 480}));
    EXPECT_FALSE(IsWindowVisible(window.windowHandle()));
    EXPECT_FALSE(window.Reveal()); // was hidden
    EXPECT_TRUE(IsWindowVisible(window.windowHandle()));
    // Reveal reports whether the window was visible before the call, so the second call gives
    // true.
    EXPECT_TRUE(window.Reveal());
}

TEST(Win32WindowOpen, SecondOpenTearsTheFirstWindowDownBeforeCreatingAnother) {
    RecordingEmbedding fake;
    HookLogWindow window;
    ASSERT_TRUE(window.Open(L"first", {10, 10}, {640, 480}));
    HWND first = window.windowHandle();
    // Drops the first window's entries, so what follows in the log comes from the second Open
    // alone.
    window.log.clear();
    ASSERT_TRUE(window.Open(L"second", {10, 10}, {640, 480}));
    EXPECT_FALSE(IsWindow(first));
    EXPECT_NE(window.windowHandle(), nullptr);
    EXPECT_NE(window.windowHandle(), first);
    // Only the first and last entries and the single opened are fixed. More than one teardown
    // entry is allowed.
    ASSERT_GE(window.log.size(), 2u);
    EXPECT_EQ(window.log.front(), "teardown");
    EXPECT_EQ(window.log.back(), "opened");
    EXPECT_EQ(std::count(window.log.begin(), window.log.end(), "opened"), 1);
}

TEST(Win32WindowLifetime, ClassOutlivesTheWindowAndEndsWithTheLastObject) {
    RecordingEmbedding fake;
    // The class goes away with the last live object, so an object left by another test would make
    // the final checks fail.
    ASSERT_EQ(Win32Window::liveWindowCount(), 0);
    auto first = std::make_unique<Win32Window>();
    auto second = std::make_unique<Win32Window>();
    EXPECT_EQ(Win32Window::liveWindowCount(), 2);
    ASSERT_TRUE(first->Open(L"Varnok", {10, 10}, {640, 480}));
    EXPECT_TRUE(windowClassExists());

    // Closing the window keeps the class: the object still counts.
    DestroyWindow(first->windowHandle());
    // The window was destroyed from outside the object, which must notice and drop its handle.
    EXPECT_EQ(first->windowHandle(), nullptr);
    EXPECT_TRUE(windowClassExists());
    EXPECT_TRUE(Win32Window::classRegistered());

    first.reset();
    EXPECT_EQ(Win32Window::liveWindowCount(), 1);
    EXPECT_TRUE(windowClassExists());
    second.reset();
    EXPECT_EQ(Win32Window::liveWindowCount(), 0);
    EXPECT_FALSE(windowClassExists());
    EXPECT_FALSE(Win32Window::classRegistered());
}

TEST(Win32WindowLifetime, DestroyingTheObjectDestroysAWindowStillOpen) {
    RecordingEmbedding fake;
    HWND handle = nullptr;
    {
        Win32Window window;
        ASSERT_TRUE(window.Open(L"Varnok", {10, 10}, {640, 480}));
        // Copied out because the object no longer exists when the handle is checked.
        handle = window.windowHandle();
    }
    EXPECT_FALSE(IsWindow(handle));
    EXPECT_FALSE(windowClassExists());
}

TEST(Win32WindowLifetime, QuitMessageOnlyWhenAskedFor) {
    for (bool quitWhenClosed : {false, true}) {
        SCOPED_TRACE(quitWhenClosed ? "quit when closed" : "keep running");
        RecordingEmbedding fake;
        // Clears a quit posted earlier, which would otherwise be counted against this window.
        drainMessages();
        Win32Window window;
        ASSERT_TRUE(window.Open(L"Varnok", {10, 10}, {640, 480}));
        window.SetQuitWhenClosed(quitWhenClosed);
        DestroyWindow(window.windowHandle());
        // Starts at a value other than the expected 0, so the check below proves that the code was
        // really received.
        WPARAM code = 99;
        EXPECT_EQ(!drainMessages(&code), quitWhenClosed);
        if (quitWhenClosed) {
            EXPECT_EQ(code, 0u);
        }
    }
}

TEST(Win32WindowMessages, SizeAndActivateWithoutContentReturnZeroAndLeaveTheWindow) {
    RecordingEmbedding fake;
    Win32Window window;
    ASSERT_TRUE(window.Open(L"Varnok", {10, 10}, {640, 480}));
    HWND handle = window.windowHandle();
    const RECT before = outerRect(handle);
    // The message only claims a new size of 100 x 100. Nothing resizes the real window, so its
    // rectangle must come out unchanged even though there is no content to lay out.
    EXPECT_EQ(SendMessageW(handle, WM_SIZE, SIZE_RESTORED, MAKELPARAM(100, 100)), 0);
    EXPECT_EQ(SendMessageW(handle, WM_ACTIVATE, WA_ACTIVE, 0), 0);
    EXPECT_EQ(window.contentWindow(), nullptr);
    const RECT after = outerRect(handle);
    EXPECT_TRUE(EqualRect(&before, &after));
}

TEST(Win32WindowMessages, ContentFillsTheClientAreaAndFollowsResizes) {
    RecordingEmbedding fake;
    Win32Window window;
    ASSERT_TRUE(window.Open(L"Varnok", {10, 10}, {640, 480}));
    HWND child = makeChildWindow();
    ASSERT_NE(child, nullptr);
    window.EmbedContent(child);
    EXPECT_EQ(GetParent(child), window.windowHandle());
    auto expectFills = [&] {
        RECT content{};
        GetWindowRect(child, &content);
        // Converts the child from screen to client coordinates, so it can be compared with the
        // client rectangle. The 2 treats the RECT as two points, top left and bottom right.
        MapWindowPoints(HWND_DESKTOP, window.windowHandle(), reinterpret_cast<POINT*>(&content), 2);
        const RECT client = window.ClientRect();
        EXPECT_TRUE(EqualRect(&content, &client))
            << content.left << "," << content.top << "," << content.right << "," << content.bottom;
    };
    expectFills();
    // The zero position is ignored because of SWP_NOMOVE. Windows sends the size message during
    // this call, so the child can be checked at once without pumping messages.
    SetWindowPos(window.windowHandle(), nullptr, 0, 0, 900, 700, SWP_NOZORDER | SWP_NOMOVE);
    expectFills();
}

TEST(Win32WindowMessages, DpiChangeAppliesTheSuggestedRect) {
    RecordingEmbedding fake;
    Win32Window window;
    ASSERT_TRUE(window.Open(L"Varnok", {10, 10}, {640, 480}));
    // 640 x 480 scaled by 144 / 96 is 960 x 720. The origin differs from the opening one too, so
    // the test sees both the move and the resize.
    RECT suggested{100, 50, 100 + 960, 50 + 720};
    EXPECT_EQ(SendMessageW(window.windowHandle(), WM_DPICHANGED, MAKEWPARAM(144, 144),
                           reinterpret_cast<LPARAM>(&suggested)),
              0);
    const RECT outer = outerRect(window.windowHandle());
    EXPECT_TRUE(EqualRect(&outer, &suggested));
}

// What the registry holds for the theme value in one case, and what the title bar got.
struct ThemeProbe {
    static inline DWORD storedType = REG_DWORD;
    static inline DWORD storedValue = 0;
    static inline bool present = true;
    static inline int reads = 0;
    static inline std::vector<BOOL> darkCalls;
    static inline std::wstring lastSubKey, lastValueName;
    static inline DWORD lastFlags = 0;

    static void install() {
        reads = 0;
        darkCalls.clear();
        osCalls().regGetValue = [](HKEY key, LPCWSTR subKey, LPCWSTR value, DWORD flags, LPDWORD,
                                   PVOID data, LPDWORD size) -> LSTATUS {
            ++reads;
            lastSubKey = subKey;
            lastValueName = value;
            lastFlags = flags;
            // Another root key gets the same answer as a missing value, so a read from the wrong
            // place shows up as no title bar call.
            if (key != HKEY_CURRENT_USER || !present)
                return ERROR_FILE_NOT_FOUND;
            // The type restriction is what keeps a text value out.
            if (storedType != REG_DWORD && (flags & RRF_RT_ANY) == RRF_RT_REG_DWORD)
                return ERROR_UNSUPPORTED_TYPE;
            // As with the real call, size holds the buffer's capacity on entry and the bytes
            // written on return, so it is checked before the value is stored.
            if (*size < sizeof(DWORD))
                return ERROR_MORE_DATA;
            *static_cast<DWORD*>(data) = storedValue;
            *size = sizeof(DWORD);
            return ERROR_SUCCESS;
        };
        osCalls().dwmSetWindowAttribute = [](HWND, DWORD attribute, LPCVOID data,
                                             DWORD size) -> HRESULT {
            // Other attributes also succeed but are not recorded, so they cannot upset the
            // comparison with the expected calls.
            if (attribute == 20 && size == sizeof(BOOL))
                darkCalls.push_back(*static_cast<const BOOL*>(data));
            return S_OK;
        };
    }
};

TEST(Win32WindowTheme, TitleBarFollowsTheAppThemeValue) {
    struct Case {
        const char* name;
        bool present;
        DWORD type;
        DWORD value;
        // The value says whether apps are light, so 0 expects TRUE for a dark title bar and 1
        // expects FALSE. An empty list means that the title bar is never set, which differs from
        // setting it to light.
        std::vector<BOOL> expected;
    };
    const Case cases[] = {
        {"dark apps", true, REG_DWORD, 0, {TRUE}},
        {"light apps", true, REG_DWORD, 1, {FALSE}},
        {"no value", false, REG_DWORD, 0, {}},
        {"text value", true, REG_SZ, 0, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        OsSeam seam;
        ThemeProbe::present = c.present;
        ThemeProbe::storedType = c.type;
        ThemeProbe::storedValue = c.value;
        ThemeProbe::install();
        RecordingEmbedding fake;
        Win32Window window;
        ASSERT_TRUE(window.Open(L"Varnok", {10, 10}, {640, 480}));
        EXPECT_EQ(ThemeProbe::darkCalls, c.expected);
        EXPECT_EQ(ThemeProbe::lastSubKey,
                  L"Software\\Microsoft\\Windows\\CurrentVersion\\Themes\\Personalize");
        EXPECT_EQ(ThemeProbe::lastValueName, L"AppsUseLightTheme");
        // RRF_RT_ANY masks out the type bits, leaving the window free to pass other flags. Asking
        // for a DWORD only is what turns the text value into an error.
        EXPECT_EQ(ThemeProbe::lastFlags & RRF_RT_ANY, DWORD(RRF_RT_REG_DWORD));
    }
}

TEST(Win32WindowTheme, ReadAgainOnlyWhenTheColourisationChanges) {
    OsSeam seam;
    ThemeProbe::present = true;
    ThemeProbe::storedType = REG_DWORD;
    ThemeProbe::storedValue = 0;
    ThemeProbe::install();
    RecordingEmbedding fake;
    Win32Window window;
    ASSERT_TRUE(window.Open(L"Varnok", {10, 10}, {640, 480}));
    HWND handle = window.windowHandle();
    // Opening the window accounts for this one read, and the counts below build on it.
    ASSERT_EQ(ThemeProbe::reads, 1);

    SendMessageW(handle, WM_SIZE, SIZE_RESTORED, 0);
    SendMessageW(handle, WM_ACTIVATE, WA_ACTIVE, 0);
    // A general settings change does not count as a theme change here; only the colourisation
    // message leads to a new read.
    SendMessageW(handle, WM_SETTINGCHANGE, 0, 0);
    EXPECT_EQ(ThemeProbe::reads, 1);

    // The user switched back to light apps.
    ThemeProbe::storedValue = 1;
    EXPECT_EQ(SendMessageW(handle, WM_DWMCOLORIZATIONCOLORCHANGED, 0, 0), 0);
    EXPECT_EQ(ThemeProbe::reads, 2);
    // TRUE comes from Open with the stored 0, FALSE from the message after the value became 1.
    EXPECT_EQ(ThemeProbe::darkCalls, (std::vector<BOOL>{TRUE, FALSE}));
}

} // namespace
