#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>
#include <windows.h>

// The UI toolkit's Windows embedding as the host sees it: what describes the app to the engine,
// the view controller that owns engine and view, and the process-wide queries.

// The description of the app the engine runs.
struct EngineProject {
    std::wstring assetsPath;
    std::wstring icuDataPath;
    std::wstring appLibraryPath;
    std::string entryPoint; // empty: the app's default entry
    std::vector<std::string> entryArguments;
};

// The engine's registrar for one plugin.
class EmbeddingRegistrar {
public:
    virtual ~EmbeddingRegistrar() = default;
    virtual void addPlugin(const char* name) = 0;
};

class EmbeddingEngine {
public:
    virtual ~EmbeddingEngine() = default;
    virtual EmbeddingRegistrar* registrarFor(const char* pluginName) = 0;
    // Runs once, after the next frame, and is then dropped.
    virtual void setNextFrameCallback(std::function<void()> callback) = 0;
    virtual void reloadSystemFonts() = 0;
};

class EmbeddingView {
public:
    virtual ~EmbeddingView() = default;
    virtual HWND nativeWindow() = 0;
};

// Destroying the controller destroys its view and its engine.
class ViewController {
public:
    virtual ~ViewController() = default;
    // Either is null when creation failed.
    virtual EmbeddingEngine* engine() = 0;
    virtual EmbeddingView* view() = 0;
    virtual void forceRedraw() = 0;
    // The top-level window hook: a result when the embedding handled the message.
    virtual std::optional<LRESULT> handleTopLevelMessage(HWND window, UINT message, WPARAM wparam,
                                                         LPARAM lparam) = 0;
};

class Embedding {
public:
    virtual ~Embedding() = default;
    // Creates the engine, starts it on the app and creates the view, at a size in physical pixels.
    virtual std::unique_ptr<ViewController> createViewController(int width, int height,
                                                                 const EngineProject& project) = 0;
    virtual UINT monitorDpi(HMONITOR monitor) = 0;
    virtual void resyncOutputStreams() = 0;
};

// The embedding the host talks to. Until one is set, a stand-by answers 96 DPI and creates
// nothing.
Embedding& embedding();
void setEmbedding(Embedding* embedding);
