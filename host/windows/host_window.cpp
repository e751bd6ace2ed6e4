/*
 * Ties the engine's life to the native window. Opening creates the controller, registers the
 * plugins, embeds the view and arms the first-frame callback; teardown drops the controller before
 * the base class finishes. Messages pass the embedding first and the base window last.
 */
#include "host_window.h"

#include "plugins.h"

HostWindow::HostWindow(const EngineProject& project)
    : engineProject_(project) {}

HostWindow::~HostWindow() = default;

bool HostWindow::OnOpened() {
    if (!Win32Window::OnOpened())
        return false;
    const RECT frame = ClientRect();
    viewController_ = embedding().createViewController(frame.right - frame.left,
                                                       frame.bottom - frame.top, engineProject_);
    // A controller without engine or view means creation failed, and both are used unchecked
    // below.
    if (!viewController_ || !viewController_->engine() || !viewController_->view())
        return false;
    register_plugins(*viewController_->engine());
    EmbedContent(viewController_->view()->nativeWindow());
    // Hidden until the engine has something to show.
    viewController_->engine()->setNextFrameCallback([this] { Reveal(); });
    // Asks for a frame once the callback is in place, since Reveal waits for one.
    viewController_->forceRedraw();
    return true;
}

LRESULT HostWindow::HandleMessage(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
    // Messages can arrive before the controller exists or after teardown took it; they then go to
    // the base.
    if (viewController_) {
        if (auto result = viewController_->handleTopLevelMessage(window, message, wparam, lparam))
            return *result;
    }
    if (message == WM_FONTCHANGE && viewController_ && viewController_->engine())
        viewController_->engine()->reloadSystemFonts();
    return Win32Window::HandleMessage(window, message, wparam, lparam);
}

void HostWindow::OnTeardown() {
    if (viewController_) {
        // None first, so nothing reaches a controller that is being destroyed.
        std::unique_ptr<ViewController> dropped = std::move(viewController_);
        dropped.reset();
    }
    Win32Window::OnTeardown();
}
