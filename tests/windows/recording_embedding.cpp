/*
 * Stands in for the embedding during window tests. While a RecordingEmbedding exists it is the one
 * installed through setEmbedding, and its controller, engine, registrars and view are small fakes
 * that hold no test state of their own. They append what the host asks for to the shared calls
 * list and keep flags such as controllerAlive there, reaching it through a reference, so the
 * embedding must outlive every controller it makes. A frame is drawn only when a test calls
 * fireFrame, or when closeAfterRedraw is set.
 */
#include "recording_embedding.h"

namespace {

constexpr const wchar_t* kRecordingViewClass = L"VARNOK_RECORDING_VIEW";

// The flag is set only on success, so a failed registration is tried again on the next call, while
// a successful one is not repeated, which would fail because the class name is taken.
void registerRecordingViewClass() {
    static bool registered = false;
    if (registered)
        return;
    WNDCLASSW viewClass{};
    viewClass.lpfnWndProc = DefWindowProcW;
    viewClass.hInstance = GetModuleHandleW(nullptr);
    viewClass.lpszClassName = kRecordingViewClass;
    registered = RegisterClassW(&viewClass) != 0;
}

class RecordingRegistrar final : public EmbeddingRegistrar {
public:
    RecordingRegistrar(RecordingEmbedding& owner, std::string forName)
        : owner_(owner)
        , forName_(std::move(forName)) {}
    void addPlugin(const char* name) override {
        owner_.calls.push_back("plugin " + std::string(name) + " via " + forName_);
    }

private:
    RecordingEmbedding& owner_;
    std::string forName_;
};

class RecordingEngine final : public EmbeddingEngine {
public:
    explicit RecordingEngine(RecordingEmbedding& owner)
        : owner_(owner) {}
    EmbeddingRegistrar* registrarFor(const char* pluginName) override {
        owner_.calls.push_back("registrar " + std::string(pluginName));
        // Held by pointer, so registrars handed out earlier keep their address when the vector
        // grows. They die with the engine.
        registrars_.push_back(std::make_unique<RecordingRegistrar>(owner_, pluginName));
        return registrars_.back().get();
    }
    void setNextFrameCallback(std::function<void()> callback) override {
        owner_.calls.push_back("next frame");
        owner_.nextFrame = std::move(callback);
    }
    void reloadSystemFonts() override { owner_.calls.push_back("reload fonts"); }

private:
    RecordingEmbedding& owner_;
    std::vector<std::unique_ptr<RecordingRegistrar>> registrars_;
};

class RecordingView final : public EmbeddingView {
public:
    explicit RecordingView(HWND window)
        : window_(window) {}
    ~RecordingView() override {
        // A parent window destroys its children, so the view's window may be gone before the view
        // is.
        if (IsWindow(window_))
            DestroyWindow(window_);
    }
    HWND nativeWindow() override { return window_; }

private:
    HWND window_;
};

class RecordingController final : public ViewController {
public:
    RecordingController(RecordingEmbedding& owner, int width, int height)
        : owner_(owner) {
        owner_.controllerAlive = true;
        if (!owner_.withoutEngine)
            engine_ = std::make_unique<RecordingEngine>(owner_);
        if (!owner_.withoutView) {
            registerRecordingViewClass();
            // A child window needs a parent at creation. The message-only parent keeps it off
            // screen until the host moves it into its own window.
            HWND window =
                CreateWindowExW(0, kRecordingViewClass, L"", WS_CHILD | WS_VISIBLE, 0, 0, width,
                                height, HWND_MESSAGE, nullptr, GetModuleHandleW(nullptr), nullptr);
            owner_.viewWindow = window;
            view_ = std::make_unique<RecordingView>(window);
        }
    }
    ~RecordingController() override {
        owner_.calls.push_back("destroy controller");
        owner_.controllerAlive = false;
        // Drops a callback still pending, so a later fireFrame returns false instead of calling
        // into a host that has let go of its controller.
        owner_.nextFrame = nullptr;
    }
    EmbeddingEngine* engine() override { return engine_.get(); }
    EmbeddingView* view() override { return view_.get(); }
    void forceRedraw() override {
        owner_.calls.push_back("redraw");
        if (owner_.closeAfterRedraw && view_) {
            // The frame callback runs inside the redraw call itself, whereas the close is posted
            // and waits until messages are next pumped.
            owner_.fireFrame();
            PostMessageW(GetAncestor(view_->nativeWindow(), GA_ROOT), WM_CLOSE, 0, 0);
        }
    }
    std::optional<LRESULT> handleTopLevelMessage(HWND, UINT message, WPARAM, LPARAM) override {
        if (owner_.claimed.count(message))
            return owner_.claimedResult;
        return std::nullopt;
    }

private:
    RecordingEmbedding& owner_;
    std::unique_ptr<RecordingEngine> engine_;
    std::unique_ptr<RecordingView> view_;
};

} // namespace

RecordingEmbedding::RecordingEmbedding() {
    setEmbedding(this);
}

RecordingEmbedding::~RecordingEmbedding() {
    setEmbedding(nullptr);
}

std::unique_ptr<ViewController>
RecordingEmbedding::createViewController(int width, int height, const EngineProject& given) {
    calls.push_back("create " + std::to_string(width) + "x" + std::to_string(height));
    project = given;
    return std::make_unique<RecordingController>(*this, width, height);
}

UINT RecordingEmbedding::monitorDpi(HMONITOR) {
    calls.push_back("dpi");
    return dpi;
}

bool RecordingEmbedding::fireFrame() {
    // Emptied before the call, so a callback that asks for another frame keeps its new request
    // instead of having it wiped afterwards.
    std::function<void()> callback = std::move(nextFrame);
    nextFrame = nullptr;
    if (!callback)
        return false;
    callback();
    return true;
}
