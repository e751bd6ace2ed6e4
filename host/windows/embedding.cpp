/*
 * Keeps the process-wide choice of embedding and falls back to a stand-by that creates no view, so
 * callers of embedding() need no null check.
 */
#include "embedding.h"

#include <cstdio>

namespace {

class NoEmbedding final : public Embedding {
public:
    std::unique_ptr<ViewController> createViewController(int, int, const EngineProject&) override {
        std::fputs("Varnok: no engine is available\n", stderr);
        return nullptr;
    }
    UINT monitorDpi(HMONITOR) override { return USER_DEFAULT_SCREEN_DPI; }
    void resyncOutputStreams() override {}
};

Embedding* current = nullptr;

} // namespace

Embedding& embedding() {
    static NoEmbedding standBy;
    return current ? *current : standBy;
}

void setEmbedding(Embedding* embedding) {
    // Only the pointer is kept: the object must outlive its use.
    current = embedding;
}
