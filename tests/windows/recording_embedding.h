#pragma once

#include "embedding.h"

#include <set>
#include <string>
#include <vector>

// An embedding that writes down what the host asks of it, in order, and fails where told.
class RecordingEmbedding final : public Embedding {
public:
    RecordingEmbedding();
    ~RecordingEmbedding() override;

    std::unique_ptr<ViewController> createViewController(int width, int height,
                                                         const EngineProject& project) override;
    UINT monitorDpi(HMONITOR monitor) override;
    void resyncOutputStreams() override { calls.push_back("resync"); }

    // Runs the pending next-frame callback, as the engine does after drawing; false when none.
    bool fireFrame();

    std::vector<std::string> calls;
    EngineProject project;
    UINT dpi = 96;
    bool withoutEngine = false;
    bool withoutView = false;
    // Messages the top-level hook claims, and what it answers for them.
    std::set<UINT> claimed;
    LRESULT claimedResult = 0;
    // A redraw draws at once and then asks the window around the view to close.
    bool closeAfterRedraw = false;
    std::function<void()> nextFrame;
    HWND viewWindow = nullptr;
    bool controllerAlive = false;
};
