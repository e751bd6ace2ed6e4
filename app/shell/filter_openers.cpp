/*
 * Fills the hooks through which the chat's photo flow, the clip editor and the reel camera reach
 * the filter editor and the face tracking, or empties them when there is no navigator. Each opener
 * turns its request into editor inputs and waits for the edits, answering nullopt when it has no
 * navigator to open on. Texts are looked up when a hook runs, not when it is installed. The scope
 * is held as a bare pointer, so the hooks must be taken away before it goes.
 */
#include "shell/filter_openers.h"

#include "chat/attachment_sending.h"
#include "discover/clip_editor.h"
#include "discover/reel_camera_screen.h"
#include "filters/face_detector.h"
#include "filters/filter_editor.h"
#include "filters/filter_texts.h"
#include "filters/live_faces.h"
#include "l10n/chat/chat_l10n.h"
#include "l10n/discover/discover_l10n.h"
#include "l10n/locale_scope.h"
#include "shell/app_navigator.h"

#include <QCoro/QCoroTask>
#include <QPointer>

namespace {

BuildContext scopeContext(LocaleScope* scope) {
    BuildContext ctx;
    ctx.scope = scope;
    return ctx;
}

// The camera's live faces over the app's one detector.
class LivePreviewFaces final : public PreviewFaces {
public:
    LivePreviewFaces()
        : live_(FaceDevices::detector()) {
        // Passed on as the base class's signal, so a listener needs to know only PreviewFaces.
        connect(&live_, &LiveFaces::changed, this, &PreviewFaces::changed);
    }
    QCoro::Task<bool> start() override { return live_.start(); }
    void feed(const CameraFrame& frame) override { live_.feed(frame); }
    bool tooSlow() const override { return live_.tooSlow(); }
    QList<FacePoints> faces() const override { return live_.faces(); }

private:
    LiveFaces live_;
};

} // namespace

void installFilterOpeners(AppNavigator* navigator, LocaleScope* scope) {
    if (!navigator) {
        chatFilterEditor() = {};
        ClipEditorScreen::filterOpener() = {};
        ClipEditorScreen::filterLabel() = {};
        ReelCameraScreen::faceTracking() = {};
        return;
    }
    // The hooks can outlast the navigator; this then turns null and the chat's opener gives up.
    QPointer<AppNavigator> nav(navigator);
    chatFilterEditor() = [nav, scope](EditorRequest r) -> QCoro::Task<std::optional<FilterEdits>> {
        if (!nav)
            co_return std::nullopt;
        FilterEditorInputs in;
        in.picture = r.encoded;
        in.texts = FilterTexts::chat(L10nContext::chatL10n(scopeContext(scope)));
        in.allowText = true;
        in.ageBand = r.ageBand;
        // Only a video's frame comes with its shape; a photo is measured.
        if (r.aspect > 0)
            in.aspect = r.aspect;
        co_return co_await openFilterEditor(*nav, std::move(in));
    };
    // Opens on the navigator that comes with the request; the installed one only decides whether
    // the hook is there.
    ClipEditorScreen::filterOpener() =
        [scope](FilterEditorRequest r) -> QCoro::Task<std::optional<FilterEdits>> {
        if (!r.navigator)
            co_return std::nullopt;
        FilterEditorInputs in;
        in.picture = r.picture;
        in.texts = FilterTexts::discover(L10nContext::discoverL10n(scopeContext(scope)));
        in.initial = r.edits;
        in.allowText = false;
        in.ageBand = r.ageBand;
        in.aspect = r.aspect;
        co_return co_await openFilterEditor(*r.navigator, std::move(in));
    };
    ReelCameraScreen::faceTracking() = []() -> std::unique_ptr<PreviewFaces> {
        return std::make_unique<LivePreviewFaces>();
    };
    ClipEditorScreen::filterLabel() = [scope](const FilterEdits& edits) {
        const FilterTexts texts =
            FilterTexts::discover(L10nContext::discoverL10n(scopeContext(scope)));
        // With a look chosen the label is the title, a dot and the look's name; without one it is
        // the title alone.
        return edits.look ? texts.title + QStringLiteral(" · ") + texts.name(*edits.look)
                          : texts.title;
    };
}
