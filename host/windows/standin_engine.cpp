/*
 * Draws one still picture into a bitmap and shows it in a child window, behind the interfaces
 * through which the host reaches an engine and its view. createViewController makes a controller
 * that owns both; forceRedraw or a WM_SIZE has the view draw its bitmap, and WM_PAINT copies that
 * bitmap to the screen. Each drawing also posts a message to the view's own window, whose arrival
 * runs the next-frame callback held by the engine. This needs a running message loop on the thread
 * that created the view.
 */
#include "standin_engine.h"

#include "win32_window.h"

#include <cstdio>
#include <shellscalingapi.h>

namespace {

constexpr const wchar_t* kViewClass = L"VARNOK_STANDIN_VIEW";
constexpr COLORREF kRestoringFill = RGB(0x22, 0x11, 0x3D);
// Posted by render() instead of being acted on in place, so the next-frame callback runs from the
// message loop once render() has returned. A callback set just after forceRedraw() is therefore
// still in time.
constexpr UINT kFramePresented = WM_APP + 1;
constexpr int kMarkSize = 256;

class StandInRegistrar final : public EmbeddingRegistrar {
public:
    void addPlugin(const char*) override { ++count; }
    int count = 0;
};

class StandInEngine final : public EmbeddingEngine {
public:
    EmbeddingRegistrar* registrarFor(const char*) override { return &registrar; }
    // Holds one callback at most: a second call before the frame is done replaces the first.
    void setNextFrameCallback(std::function<void()> callback) override {
        nextFrame = std::move(callback);
    }
    void reloadSystemFonts() override {}

    void frameDone() {
        // Dropped before it runs: a callback that asks for another frame gets its own turn.
        std::function<void()> callback = std::move(nextFrame);
        nextFrame = nullptr;
        if (callback)
            callback();
    }

    StandInRegistrar registrar;
    std::function<void()> nextFrame;
};

// A child window that shows one rendered frame. The frame is drawn into a bitmap when a redraw is
// asked for, so the first one is ready while the window around it is still hidden.
class StandInView final : public EmbeddingView {
public:
    StandInView(int width, int height, StandInEngine& engine)
        : engine_(engine) {
        registerClass();
        // A message-only parent until the host embeds the view into its window.
        window_ = CreateWindowExW(0, kViewClass, L"", WS_CHILD | WS_VISIBLE, 0, 0, width, height,
                                  HWND_MESSAGE, nullptr, GetModuleHandleW(nullptr), this);
    }
    ~StandInView() override {
        // WM_DESTROY has already cleared window_ if a parent took this child down with it, so the
        // window is not destroyed twice.
        if (window_)
            DestroyWindow(window_);
        if (frame_)
            DeleteObject(frame_);
    }
    HWND nativeWindow() override { return window_; }

    void render() {
        RECT area{};
        GetClientRect(window_, &area);
        HDC screen = GetDC(window_);
        HDC memory = CreateCompatibleDC(screen);
        if (frame_)
            DeleteObject(frame_);
        frameSize_ = {area.right, area.bottom};
        // Made from the window's DC, because a fresh memory DC holds a monochrome bitmap and would
        // give a frame without colour.
        frame_ = CreateCompatibleBitmap(screen, area.right, area.bottom);
        HGDIOBJ old = SelectObject(memory, frame_);
        HBRUSH fill = CreateSolidBrush(kRestoringFill);
        FillRect(memory, &area, fill);
        DeleteObject(fill);
        // The brand mark is the program's icon, drawn at its largest size.
        auto* mark = static_cast<HICON>(LoadImageW(GetModuleHandleW(nullptr),
                                                   MAKEINTRESOURCEW(Win32Window::kIconResource),
                                                   IMAGE_ICON, kMarkSize, kMarkSize, 0));
        if (mark) {
            // Centres the mark: in an area of 800 by 600 it starts at (272, 172). An area narrower
            // than 256 gives a negative start, and GDI clips what falls outside.
            DrawIconEx(memory, (area.right - kMarkSize) / 2, (area.bottom - kMarkSize) / 2, mark,
                       kMarkSize, kMarkSize, 0, nullptr, DI_NORMAL);
            DestroyIcon(mark);
        }
        // The frame has to leave this DC, since a bitmap can be selected into only one DC at a
        // time and paint() selects it into another.
        SelectObject(memory, old);
        DeleteDC(memory);
        ReleaseDC(window_, screen);
        InvalidateRect(window_, nullptr, FALSE);
        PostMessageW(window_, kFramePresented, 0, 0);
    }

private:
    static void registerClass() {
        static bool registered = false;
        if (registered)
            return;
        WNDCLASSW viewClass{};
        viewClass.lpfnWndProc = procedure;
        viewClass.hInstance = GetModuleHandleW(nullptr);
        viewClass.hCursor = LoadCursorW(nullptr, IDC_ARROW);
        viewClass.lpszClassName = kViewClass;
        // Stays false after a failure, so the next view tries to register again.
        registered = RegisterClassW(&viewClass) != 0;
    }

    static LRESULT CALLBACK procedure(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
        if (message == WM_NCCREATE) {
            auto* create = reinterpret_cast<CREATESTRUCTW*>(lparam);
            // Ties the object passed to CreateWindowExW to the window, so later messages find it.
            // WM_NCCREATE itself still goes on to DefWindowProcW, whose result lets the creation
            // continue.
            SetWindowLongPtrW(window, GWLP_USERDATA,
                              reinterpret_cast<LONG_PTR>(create->lpCreateParams));
        }
        auto* self = reinterpret_cast<StandInView*>(GetWindowLongPtrW(window, GWLP_USERDATA));
        if (!self)
            return DefWindowProcW(window, message, wparam, lparam);
        switch (message) {
        case WM_PAINT:
            self->paint();
            return 0;
        case WM_SIZE:
            self->render();
            return 0;
        case kFramePresented:
            self->engine_.frameDone();
            return 0;
        case WM_ERASEBKGND:
            // Reports the background as erased; paint() covers it with the frame, and erasing
            // first would flicker.
            return 1;
        case WM_DESTROY:
            self->window_ = nullptr;
            return 0;
        default:
            return DefWindowProcW(window, message, wparam, lparam);
        }
    }

    void paint() {
        PAINTSTRUCT paint{};
        // Needed even without a frame: BeginPaint marks the area as valid, and otherwise Windows
        // would keep sending WM_PAINT.
        HDC target = BeginPaint(window_, &paint);
        if (frame_) {
            HDC memory = CreateCompatibleDC(target);
            HGDIOBJ old = SelectObject(memory, frame_);
            BitBlt(target, 0, 0, frameSize_.cx, frameSize_.cy, memory, 0, 0, SRCCOPY);
            SelectObject(memory, old);
            DeleteDC(memory);
        }
        EndPaint(window_, &paint);
        // Reported once per view, at the first paint that had a frame to show, and flushed so that
        // a process reading the stream sees it at once.
        if (frame_ && !presented_) {
            presented_ = true;
            std::fputs("Varnok: first frame\n", stderr);
            std::fflush(stderr);
        }
    }

    StandInEngine& engine_;
    HWND window_ = nullptr;
    HBITMAP frame_ = nullptr;
    SIZE frameSize_{};
    bool presented_ = false;
};

class StandInController final : public ViewController {
public:
    StandInController(int width, int height)
        : view_(width, height, engine_) {}
    EmbeddingEngine* engine() override { return &engine_; }
    // Null when the view's window could not be created or has since been destroyed.
    EmbeddingView* view() override { return view_.nativeWindow() ? &view_ : nullptr; }
    void forceRedraw() override { view_.render(); }
    std::optional<LRESULT> handleTopLevelMessage(HWND, UINT, WPARAM, LPARAM) override {
        return std::nullopt;
    }

private:
    StandInEngine engine_; // before the view, which holds on to it
    StandInView view_;
};

} // namespace

std::unique_ptr<ViewController>
StandInEmbedding::createViewController(int width, int height, const EngineProject& project) {
    // What the app would have been started with, one line each, so a run can be checked.
    for (size_t i = 0; i < project.entryArguments.size(); ++i)
        std::fprintf(stderr, "Varnok: argument %zu \"%s\"\n", i + 1,
                     project.entryArguments[i].c_str());
    std::fflush(stderr);
    return std::make_unique<StandInController>(width, height);
}

UINT StandInEmbedding::monitorDpi(HMONITOR monitor) {
    UINT dpiX = 0, dpiY = 0;
    // A failed call or a zero falls back to 96 DPI, so a scale derived from the result is never
    // zero.
    if (FAILED(GetDpiForMonitor(monitor, MDT_EFFECTIVE_DPI, &dpiX, &dpiY)) || dpiX == 0)
        return USER_DEFAULT_SCREEN_DPI;
    return dpiX;
}

void StandInEmbedding::resyncOutputStreams() {
    std::fflush(stdout);
    std::fflush(stderr);
}
