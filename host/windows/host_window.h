#pragma once

#include "embedding.h"
#include "win32_window.h"

#include <memory>

// The program's window: runs the engine with its view as the content, registers the plugins and
// shows itself once the engine has drawn its first frame.
class HostWindow : public Win32Window {
public:
    explicit HostWindow(const EngineProject& project);
    // The view controller goes first, then the project copy, then the base.
    ~HostWindow() override;

    ViewController* viewController() const { return viewController_.get(); }

protected:
    LRESULT HandleMessage(HWND window, UINT message, WPARAM wparam, LPARAM lparam) override;
    bool OnOpened() override;
    void OnTeardown() override;

private:
    EngineProject engineProject_;
    std::unique_ptr<ViewController> viewController_;
};
