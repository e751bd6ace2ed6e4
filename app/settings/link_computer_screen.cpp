/*
 * Drives the linking of a computer from a scanned code to the approval. The scanner passes each
 * text to onCode(), which filters it and starts handle(); that coroutine fetches a preview, waits
 * on a latch for the user's answer, may ask for a device unlock, and then approves. A failure on
 * the way sets the error and lets scanning go on, while a refusal or success ends in finish(). A
 * shared alive flag tells the coroutine after a wait whether the screen still exists.
 */
#include "settings/link_computer_screen.h"

#include "accounts/account_actions.h"
#include "api/api_error.h"
#include "l10n/shell/shell_l10n.h"
#include "platform/clock.h"
#include "platform/detach.h"
#include "scanner/camera_scanner.h"
#include "scanner/frame_source.h"
#include "session/session_manager.h"
#include "settings/answer_latch.h"
#include "settings/english_texts.h"
#include "settings/linked_device_watch.h"

#include <QCoro/QCoroSignal>
#include <QCoro/QCoroTask>

namespace {

// Which text a refused step shows, tried in order.
QString refusalText(const ShellL10n& t, std::exception_ptr failure) {
    // Rethrowing is how the stored exception gets sorted by type.
    try {
        std::rethrow_exception(failure);
    } catch (const ApiError& error) {
        // The order decides when several tests fit: a 429 that carries too_many_devices shows the
        // too-many text, not the try-later one.
        if (error.status() == 404)
            return t.linkExpired();
        if (error.error() == u"too_many_devices")
            return t.linkTooMany();
        if (error.status() == 429)
            return t.linkTryLater();
        return t.somethingWrong();
    } catch (...) {
        // A malformed preview and the like: treated as any other failure.
        return t.somethingWrong();
    }
}

} // namespace

LinkComputerScreen::Deps LinkComputerScreen::depsOf(AccountActions& account) {
    Deps deps;
    // Only the two link calls are filled in, through a bare pointer that the account must outlive;
    // the caller sets the rest.
    AccountActions* actions = &account;
    deps.preview = [actions](QString id) { return actions->linkPreview(std::move(id)); };
    deps.approve = [actions](QString id) { return actions->approveLink(std::move(id)); };
    return deps;
}

LinkComputerScreen::LinkComputerScreen(Deps deps, std::unique_ptr<FrameSource> frames,
                                       QObject* parent)
    : QObject(parent)
    , deps_(std::move(deps)) {
    // Must come before the scanner is built, which already needs a text.
    if (!deps_.texts)
        deps_.texts = englishShellTexts;
    scanner_ = std::make_unique<CameraScanner>(
        std::move(frames), [this](const QString& text) { onCode(text); },
        deps_.texts().linkNoCamera());
}

LinkComputerScreen::~LinkComputerScreen() {
    *alive_ = false;
    // The alive flag is lowered first, so the flow woken here returns without touching the screen.
    if (confirm_)
        confirm_->answer(false);
}

QObject* LinkComputerScreen::scannerObject() const {
    return scanner_.get();
}

QString LinkComputerScreen::title() const {
    return deps_.texts().linkScanTitle();
}
QString LinkComputerScreen::hint() const {
    return deps_.texts().linkScanHint();
}
QString LinkComputerScreen::warning() const {
    return deps_.texts().linkScanWarning();
}
QString LinkComputerScreen::confirmIcon() const {
    return preview_ ? computerIconName(preview_->platform) : QString();
}
QString LinkComputerScreen::confirmTitle() const {
    return deps_.texts().linkConfirmTitle();
}
QString LinkComputerScreen::confirmBody() const {
    // There is a body only while a preview is being confirmed.
    if (!preview_)
        return {};
    const ShellL10n& t = deps_.texts();
    const QString name =
        preview_->deviceName.isEmpty() ? t.unnamedComputer() : preview_->deviceName;
    return t.linkConfirmBody(name, platformLabel(preview_->platform));
}
QString LinkComputerScreen::historyNote() const {
    return deps_.texts().linkHistoryNote();
}
QString LinkComputerScreen::cancelText() const {
    return deps_.texts().cancel();
}
QString LinkComputerScreen::approveText() const {
    return deps_.texts().linkConfirm();
}

void LinkComputerScreen::onCode(const QString& text) {
    // A camera can deliver the same code repeatedly, so one text is handled at a time and the last
    // failed one is skipped. If A fails, A is ignored until another code, B, fails; then A is
    // tried again.
    if (handling_ || closed_ || (lastFailed_ && *lastFailed_ == text))
        return;
    const std::optional<QString> linkId = parseLinkCode(text);
    if (!linkId) {
        error_ = deps_.texts().linkNotACode();
        lastFailed_ = text;
        emit changed();
        return;
    }
    detach(this, handle(text, *linkId), QStringLiteral("link computer"));
}

QCoro::Task<void> LinkComputerScreen::handle(QString text, QString linkId) {
    // The coroutine's own share of the flag, readable after the screen is gone.
    const std::shared_ptr<bool> alive = alive_;
    handling_ = true;
    busy_ = true;
    emit changed();
    std::exception_ptr failure;
    try {
        auto fetching = deps_.preview(linkId);
        LinkPreview preview = co_await std::move(fetching);
        // back() may have closed the screen during the fetch; the dialog must not open then.
        if (!*alive || closed_)
            co_return;
        busy_ = false;
        // Setting the member shows the dialog. The local copy stays, because the member is cleared
        // before the approval.
        preview_ = preview;
        confirm_ = std::make_shared<AnswerLatch>();
        emit changed();
        auto answering = AnswerLatch::wait(confirm_);
        const bool approve = co_await std::move(answering);
        if (!*alive)
            co_return;
        // Cleared for either answer, so the dialog is gone before an unlock prompt or the
        // approval, and back() closes the screen directly from here on.
        confirm_.reset();
        preview_.reset();
        emit changed();
        if (!approve) {
            finish(false);
            co_return;
        }
        if (deps_.appLockOn && deps_.appLockOn() && deps_.deviceUnlock) {
            auto unlocking = deps_.deviceUnlock(deps_.texts().linkUnlockReason());
            const bool owner = co_await std::move(unlocking);
            if (!*alive)
                co_return;
            if (!owner) {
                finish(false);
                co_return;
            }
        }
        busy_ = true;
        emit changed();
        auto approving = deps_.approve(linkId);
        co_await std::move(approving);
        if (deps_.clock)
            LinkedDeviceWatch::approvedHere(
                deps_.slot, LinkApproval{deps_.clock->now(), preview.deviceName, preview.platform});
        DeviceEvents::approvedLink();
        if (!*alive)
            co_return;
        busy_ = false;
        handling_ = false;
        // If back() closed the screen during the approval, its result has been given and no
        // message follows.
        if (!closed_) {
            if (deps_.say)
                deps_.say(deps_.texts().linkDone());
            finish(true);
        }
        co_return;
    } catch (...) {
        failure = std::current_exception();
    }
    if (!*alive)
        co_return;
    // Lets onCode() accept codes again; the text remembered below keeps the same refused code from
    // being retried at once.
    handling_ = false;
    busy_ = false;
    preview_.reset();
    error_ = refusalText(deps_.texts(), failure);
    lastFailed_ = text;
    emit changed();
}

void LinkComputerScreen::answerConfirm(bool approve) {
    if (preview_ && confirm_)
        confirm_->answer(approve);
}

void LinkComputerScreen::back() {
    // With the dialog open, back only answers no, and handle() then calls finish(); otherwise
    // nothing waits for an answer and the screen closes here.
    if (preview_ && confirm_)
        confirm_->answer(false);
    else
        finish(false);
}

void LinkComputerScreen::finish(bool linked) {
    if (closed_)
        return;
    // Set before the callbacks run, so a nested or later call returns early and the result is
    // reported once.
    closed_ = true;
    scanner_->stop();
    emit changed();
    if (deps_.close)
        deps_.close(linked);
}
