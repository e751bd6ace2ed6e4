#pragma once

#include <cstdint>
#include <string>
#include <windows.h>

// The base of the program's top-level window: one window class per process, a window scaled to
// its monitor's DPI, one child filling the client area, the title bar following the app theme.
// Derived windows hook in after creation, at teardown and for extra messages.
class Win32Window {
public:
    struct Point {
        int32_t x;
        int32_t y;
    };
    struct Size {
        int32_t width;
        int32_t height;
    };

    static constexpr const wchar_t* kClassName = L"RUNNER_WIN32_WINDOW";
    static constexpr int kIconResource = 101;

    Win32Window();
    virtual ~Win32Window();
    Win32Window(const Win32Window&) = delete;
    Win32Window& operator=(const Win32Window&) = delete;

    // Creates the window hidden; origin and size are logical units at 96 DPI, the size the
    // outer one. True when the window exists and OnOpened agreed.
    bool Open(const std::wstring& title, Point origin, Size size);
    void Teardown();
    // Shows the window; whether it was visible before.
    bool Reveal();
    void EmbedContent(HWND child);
    void SetQuitWhenClosed(bool quitWhenClosed) { quitWhenClosed_ = quitWhenClosed; }
    RECT ClientRect() const;

    HWND windowHandle() const { return windowHandle_; }
    HWND contentWindow() const { return contentWindow_; }

    static LRESULT CALLBACK WindowProcedure(HWND window, UINT message, WPARAM wparam,
                                            LPARAM lparam);
    // Dark title bar exactly when the user's apps use the dark theme; unchanged when unknown.
    static void ApplyFrameTheme(HWND window);

    static int32_t liveWindowCount();
    static bool classRegistered();

protected:
    virtual LRESULT HandleMessage(HWND window, UINT message, WPARAM wparam, LPARAM lparam);
    virtual bool OnOpened();
    virtual void OnTeardown();

private:
    bool quitWhenClosed_ = false;
    HWND windowHandle_ = nullptr;
    HWND contentWindow_ = nullptr;
};
