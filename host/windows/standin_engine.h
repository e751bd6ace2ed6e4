#pragma once

#include "embedding.h"

// The engine Varnok.exe runs until the app is built for Windows: its view shows the app's
// restoring fill with the brand mark, and it reports what it was given on standard error.
class StandInEmbedding final : public Embedding {
public:
    std::unique_ptr<ViewController> createViewController(int width, int height,
                                                         const EngineProject& project) override;
    UINT monitorDpi(HMONITOR monitor) override;
    void resyncOutputStreams() override;
};
