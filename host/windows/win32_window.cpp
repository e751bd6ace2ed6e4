/*
 * Creates a top-level window, ties it to its C++ object and keeps an embedded child fitted to its
 * client area. Open registers the shared window class if needed and creates the window;
 * WindowProcedure stores the object in the window's user data at WM_NCCREATE and hands later
 * messages to the virtual HandleMessage. Teardown runs both when the owner asks for it and when
 * Windows destroys the window. The class registration and the object count are shared by all
 * windows without a lock, so they belong on one thread.
 */
#include "win32_window.h"

#include "embedding.h"
#include "os_calls.h"

namespace {

constexpr DWORD kImmersiveDarkMode = 20; // DWMWA_USE_IMMERSIVE_DARK_MODE, missing in older SDKs
constexpr const wchar_t* kPersonalizeKey =
    L"Software\\Microsoft\\Windows\\CurrentVersion\\Themes\\Personalize";

// Counts Win32Window objects, whether or not they have a window open. The window class is given up
// only when this reaches zero.
int32_t liveWindows = 0;

struct ClassRegistry {
    bool classRegistered = false;
};

// Made on first use and kept for the life of the process.
ClassRegistry& classRegistry() {
    static ClassRegistry registry;
    return registry;
}

void registerWindowClass() {
    ClassRegistry& registry = classRegistry();
    if (registry.classRegistered)
        return;
    WNDCLASSW windowClass{};
    windowClass.style = CS_HREDRAW | CS_VREDRAW;
    windowClass.lpfnWndProc = Win32Window::WindowProcedure;
    windowClass.hInstance = GetModuleHandleW(nullptr);
    windowClass.hIcon =
        LoadIconW(windowClass.hInstance, MAKEINTRESOURCEW(Win32Window::kIconResource));
    windowClass.hCursor = LoadCursorW(nullptr, IDC_ARROW);
    windowClass.lpszClassName = Win32Window::kClassName;
    // A failed registration shows up as a failed CreateWindowExW.
    RegisterClassW(&windowClass);
    registry.classRegistered = true;
}

// Drops the fraction: 15 at a scale of 1.25 is 18.75 and becomes 18.
int32_t scaled(int32_t value, double scale) {
    return static_cast<int32_t>(value * scale);
}

// Older systems lack the call; the title bar then scales with the system's default.
void enableNonClientDpiScaling(HWND window) {
    HMODULE user32 = LoadLibraryA("User32.dll");
    if (!user32)
        return;
    using Enable = BOOL(WINAPI*)(HWND);
    // Through void(*)(): the generic function pointer GetProcAddress really hands back.
    FARPROC found = GetProcAddress(user32, "EnableNonClientDpiScaling");
    if (auto enable = reinterpret_cast<Enable>(reinterpret_cast<void (*)()>(found)))
        enable(window);
    FreeLibrary(user32);
}

} // namespace

Win32Window::Win32Window() {
    ++liveWindows;
}

Win32Window::~Win32Window() {
    // Lowered before Teardown, so the last object finds zero there and unregisters the class.
    // Virtual calls made from this destructor reach this class's own versions, so a derived
    // OnTeardown does not run from here.
    --liveWindows;
    Teardown();
}

int32_t Win32Window::liveWindowCount() {
    return liveWindows;
}

bool Win32Window::classRegistered() {
    return classRegistry().classRegistered;
}

bool Win32Window::Open(const std::wstring& title, Point origin, Size size) {
    // Closes a window still open from an earlier call, so one object can be opened again.
    Teardown();
    registerWindowClass();

    // The monitor nearest the unscaled origin decides, even if the window reaches onto another.
    HMONITOR monitor = MonitorFromPoint(POINT{origin.x, origin.y}, MONITOR_DEFAULTTONEAREST);
    const UINT dpi = embedding().monitorDpi(monitor);
    const double scale = dpi / 96.0;

    // Without WS_VISIBLE the window stays hidden until Reveal. At 144 DPI the scale is 1.5, so a
    // size of 1280 by 720 becomes 1920 by 1080 pixels. WM_NCCREATE arrives inside this call and
    // sets windowHandle_, so handlers and OnOpened can already use it.
    HWND window = CreateWindowExW(0, kClassName, title.c_str(), WS_OVERLAPPEDWINDOW,
                                  scaled(origin.x, scale), scaled(origin.y, scale),
                                  scaled(size.width, scale), scaled(size.height, scale), nullptr,
                                  nullptr, GetModuleHandleW(nullptr), this);
    if (!window)
        return false;
    ApplyFrameTheme(window);
    return OnOpened();
}

// Re-entered while it runs: DestroyWindow sends WM_DESTROY at once, and its handler calls Teardown
// again. OnTeardown therefore runs more than once for one window, and overrides must bear that.
void Win32Window::Teardown() {
    OnTeardown();
    if (windowHandle_) {
        DestroyWindow(windowHandle_);
        windowHandle_ = nullptr;
    }
    // Unregistering fails while a window of the class still exists, so this comes after
    // DestroyWindow. Clearing the flag makes the next Open register the class again.
    if (liveWindows == 0) {
        // The class belongs to the module it was registered under.
        UnregisterClassW(kClassName, GetModuleHandleW(nullptr));
        classRegistry().classRegistered = false;
    }
}

bool Win32Window::Reveal() {
    return ShowWindow(windowHandle_, SW_SHOWNORMAL) != 0;
}

// Needs an open window. The child is remembered so that WM_SIZE can refit it and WM_ACTIVATE can
// give it the keyboard focus.
void Win32Window::EmbedContent(HWND child) {
    contentWindow_ = child;
    SetParent(child, windowHandle_);
    const RECT frame = ClientRect();
    MoveWindow(child, frame.left, frame.top, frame.right - frame.left, frame.bottom - frame.top,
               TRUE);
    SetFocus(child);
}

RECT Win32Window::ClientRect() const {
    RECT frame{};
    GetClientRect(windowHandle_, &frame);
    return frame;
}

LRESULT CALLBACK Win32Window::WindowProcedure(HWND window, UINT message, WPARAM wparam,
                                              LPARAM lparam) {
    if (message == WM_NCCREATE) {
        auto* create = reinterpret_cast<CREATESTRUCTW*>(lparam);
        auto* self = static_cast<Win32Window*>(create->lpCreateParams);
        SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(self));
        // Has an effect only when called while WM_NCCREATE is being handled.
        enableNonClientDpiScaling(window);
        self->windowHandle_ = window;
        return DefWindowProcW(window, message, wparam, lparam);
    }
    // Messages before WM_NCCREATE find no object yet.
    if (auto* self = reinterpret_cast<Win32Window*>(GetWindowLongPtrW(window, GWLP_USERDATA)))
        return self->HandleMessage(window, message, wparam, lparam);
    return DefWindowProcW(window, message, wparam, lparam);
}

LRESULT Win32Window::HandleMessage(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
    switch (message) {
    case WM_DESTROY:
        // Cleared before Teardown, which would otherwise call DestroyWindow on a window already
        // being destroyed.
        windowHandle_ = nullptr;
        Teardown();
        if (quitWhenClosed_)
            PostQuitMessage(0);
        return 0;
    case WM_SIZE: {
        const RECT frame = ClientRect();
        // WM_SIZE can arrive before EmbedContent has been called, when there is no child to fit.
        if (contentWindow_)
            MoveWindow(contentWindow_, frame.left, frame.top, frame.right - frame.left,
                       frame.bottom - frame.top, TRUE);
        return 0;
    }
    case WM_ACTIVATE:
        if (contentWindow_)
            SetFocus(contentWindow_);
        return 0;
    case WM_DPICHANGED: {
        const auto* suggested = reinterpret_cast<const RECT*>(lparam);
        // Windows suggests a rectangle already scaled for the new DPI, so it is used as it stands.
        // The change of size brings a WM_SIZE, which refits the child.
        SetWindowPos(window, nullptr, suggested->left, suggested->top,
                     suggested->right - suggested->left, suggested->bottom - suggested->top,
                     SWP_NOZORDER | SWP_NOACTIVATE);
        return 0;
    }
    case WM_DWMCOLORIZATIONCOLORCHANGED:
        ApplyFrameTheme(window);
        return 0;
    default:
        return DefWindowProcW(window, message, wparam, lparam);
    }
}

bool Win32Window::OnOpened() {
    return true;
}

void Win32Window::OnTeardown() {}

void Win32Window::ApplyFrameTheme(HWND window) {
    DWORD lightTheme = 0;
    DWORD size = sizeof(lightTheme);
    if (osCalls().regGetValue(HKEY_CURRENT_USER, kPersonalizeKey, L"AppsUseLightTheme",
                              RRF_RT_REG_DWORD, nullptr, &lightTheme, &size) != ERROR_SUCCESS)
        return;
    // Set both ways, so a switch back to light takes effect too.
    const BOOL dark = lightTheme == 0 ? TRUE : FALSE;
    osCalls().dwmSetWindowAttribute(window, kImmersiveDarkMode, &dark, sizeof(dark));
}
