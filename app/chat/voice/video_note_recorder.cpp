/*
 * Drives one video note from opening the camera to handing over its bytes. The step moves from
 * opening to ready or failed, then between ready, recording and recorded; the getters derive the
 * texts, ring and buttons from it, and one changed signal has them all read again. The slow work
 * runs in detached coroutines, which hold a QPointer to the model and test it after a wait before
 * touching a member. The held file belongs to the model until it is discarded, sent or replaced by
 * its filtered copy.
 */
#include "chat/voice/video_note_recorder.h"

#include "chat/voice/device_disposal.h"
#include "chat/voice/media_devices.h"
#include "chat/voice/recorder_tick.h"
#include "chat/voice/voice_record_bar.h"
#include "filters/filter_edits.h"
#include "l10n/chat/chat_l10n.h"
#include "l10n/l10n.h"
#include "l10n/media/media_l10n.h"
#include "media/video_tools.h"
#include "platform/clock.h"
#include "platform/detach.h"
#include "platform/harness.h"

#include <QCoro/QCoroTask>
#include <QFile>
#include <QPointer>
#include <QVariantMap>
#include <QVideoSink>
#include <algorithm>

namespace {

// The order is shared with lookNames(), which pairs with these keys by position after one extra
// leading entry. A key added or moved here needs the same change there.
const QStringList& noteLookKeys() {
    static const QStringList keys{
        QStringLiteral("warm"),   QStringLiteral("cool"),   QStringLiteral("vivid"),
        QStringLiteral("faded"),  QStringLiteral("mono"),   QStringLiteral("noir"),
        QStringLiteral("sepia"),  QStringLiteral("golden"), QStringLiteral("cinema"),
        QStringLiteral("pastel"), QStringLiteral("retro"),  QStringLiteral("lush")};
    return keys;
}

QVariantMap roundButton(const QString& key, const QString& label, const QString& icon,
                        const QString& fill, bool enabled) {
    return {{QStringLiteral("key"), key},
            {QStringLiteral("label"), label},
            {QStringLiteral("icon"), icon},
            {QStringLiteral("fill"), fill},
            {QStringLiteral("enabled"), enabled}};
}

} // namespace

VideoNoteRecorderModel::VideoNoteRecorderModel(Clock& clock, Timers& timers, Actions actions,
                                               const MediaL10n* texts, const ChatL10n* chatTexts,
                                               std::chrono::microseconds longest, QObject* parent)
    : QObject(parent)
    , clock_(clock)
    , timers_(timers)
    , actions_(std::move(actions))
    , texts_(texts ? *texts : L10nContext::mediaL10n(BuildContext{}))
    , chatTexts_(chatTexts ? *chatTexts : L10nContext::chatL10n(BuildContext{}))
    , longest_(longest)
    , camera_(MediaDevices::camera()) {}

VideoNoteRecorderModel::~VideoNoteRecorderModel() {
    // The running tick holds a reference to this counter. It tests its QPointer before it compares
    // rounds, so it does not read the counter once the model is gone.
    ++tickRound_;
    deleteCurrent();
    disposeLater(std::move(camera_), QStringLiteral("note camera dispose"));
}

void VideoNoteRecorderModel::begin() {
    if (begun_)
        return;
    // Set before the coroutine starts, so a second call cannot open the camera again while the
    // first is still waiting.
    begun_ = true;
    detach(this, open(), QStringLiteral("note camera"));
}

QCoro::Task<void> VideoNoteRecorderModel::open() {
    QPointer<VideoNoteRecorderModel> self(this);
    bool opened = false;
    try {
        auto opening = camera_->open();
        co_await std::move(opening);
        opened = true;
    } catch (...) {
        opened = false;
    }
    // The model may have been destroyed during the wait, so no member may be touched before this
    // test.
    if (!self)
        co_return;
    step_ = opened ? Step::ready : Step::failed;
    emit changed();
}

QString VideoNoteRecorderModel::stepName() const {
    switch (step_) {
    case Step::opening:
        return QStringLiteral("opening");
    case Step::ready:
        return QStringLiteral("ready");
    case Step::recording:
        return QStringLiteral("recording");
    case Step::recorded:
        return QStringLiteral("recorded");
    case Step::failed:
        return QStringLiteral("failed");
    }
    return {};
}

QString VideoNoteRecorderModel::title() const {
    return texts_.videoNoteTitle();
}

QString VideoNoteRecorderModel::cameraFailedText() const {
    return texts_.videoNoteCameraFailed();
}

bool VideoNoteRecorderModel::looksOffered() const {
    return callsHere() && step_ != Step::opening && step_ != Step::failed;
}

// The leading empty key stands for no look, as chooseLook() reads it, and lines up with the first
// entry of lookNames().
QStringList VideoNoteRecorderModel::lookKeys() const {
    return QStringList{QString()} + noteLookKeys();
}

QStringList VideoNoteRecorderModel::lookNames() const {
    const ChatL10n& t = chatTexts_;
    return {t.fxOriginal(),   t.fxLookWarm(),  t.fxLookCool(),  t.fxLookVivid(),  t.fxLookFaded(),
            t.fxLookMono(),   t.fxLookNoir(),  t.fxLookSepia(), t.fxLookGolden(), t.fxLookCinema(),
            t.fxLookPastel(), t.fxLookRetro(), t.fxLookLush()};
}

// Picking is possible just in the ready step, so the look stays put while a take is recorded,
// burned or sent. An empty key clears it, and a key outside the list changes nothing and emits
// nothing.
void VideoNoteRecorderModel::chooseLook(const QString& key) {
    if (!looksPickable())
        return;
    if (key.isEmpty())
        look_.reset();
    else if (noteLookKeys().contains(key))
        look_ = key;
    else
        return;
    emit changed();
}

void VideoNoteRecorderModel::setVideoSink(QObject* sink) {
    if (camera_)
        camera_->setVideoSink(qobject_cast<QVideoSink*>(sink));
}

// The tightest of three limits wins, with a floor of 100. With looks offered, 400x800 gives
// min(336, 320, 500) = 320 and 400x500 gives min(336, 320, 200) = 200. A width of 140 leaves 76,
// which is raised to 100 even though the margin shrinks.
int VideoNoteRecorderModel::diameter(double width, double height) const {
    const double below = looksOffered() ? 300 : 230;
    const double d = std::min({width - 64, 320.0, height - below});
    return int(std::max(d, 100.0));
}

// The frozen value comes first, so a stopped take keeps its length while the clock runs on. Before
// any start the answer is zero.
std::chrono::microseconds VideoNoteRecorderModel::elapsed() const {
    if (frozen_)
        return *frozen_;
    if (!startedAt_)
        return std::chrono::microseconds(0);
    return std::chrono::microseconds(clock_.now().micros - *startedAt_);
}

double VideoNoteRecorderModel::ringValue() const {
    if (step_ != Step::recording && step_ != Step::recorded)
        return 0;
    // Whole milliseconds over a minute: 15 s gives 15000 / 60000 = 0.25. The clamp holds the ring
    // full when a late tick lets the take run slightly over.
    const double ms = double(elapsed().count() / 1000);
    return std::clamp(ms / 60000.0, 0.0, 1.0);
}

QString VideoNoteRecorderModel::status() const {
    switch (step_) {
    case Step::recording:
        return texts_.videoNoteRecording(clock(elapsed()));
    case Step::recorded:
        return burning_ ? chatTexts_.fxApplying() : texts_.videoNoteRecorded(clock(elapsed()));
    default:
        return texts_.videoNoteLimit(int(std::chrono::seconds(kLongest).count()));
    }
}

double VideoNoteRecorderModel::aspect() const {
    return camera_ ? camera_->aspect() : 1;
}

QVariantList VideoNoteRecorderModel::buttons() const {
    switch (step_) {
    case Step::ready:
        return {roundButton(QStringLiteral("record"), texts_.videoNoteRecord(),
                            QStringLiteral("record"), QStringLiteral("danger"), true)};
    case Step::recording:
        return {roundButton(QStringLiteral("stop"), texts_.videoNoteStop(), QStringLiteral("stop"),
                            QStringLiteral("danger"), true)};
    case Step::recorded:
        // Discard stays enabled while a look is being burned, and burnLook() copes with the take
        // vanishing under it. Send has to wait, since the file is about to be swapped.
        return {roundButton(QStringLiteral("discard"), texts_.videoNoteDiscard(),
                            QStringLiteral("delete"), QStringLiteral("faint"), !sending_),
                roundButton(QStringLiteral("send"), texts_.videoNoteSend(), QStringLiteral("send"),
                            QStringLiteral("accent"), !sending_ && !burning_)};
    default:
        return {};
    }
}

// The enabled flag of a button is not looked at here; the called methods check the state
// themselves. An unknown key does nothing.
void VideoNoteRecorderModel::tap(const QString& key) {
    if (key == u"record")
        record();
    else if (key == u"stop")
        stop();
    else if (key == u"discard")
        discard();
    else if (key == u"send")
        send();
}

void VideoNoteRecorderModel::record() {
    if (step_ != Step::ready)
        return;
    detach(this, recordNow(), QStringLiteral("note record"));
}

QCoro::Task<void> VideoNoteRecorderModel::recordNow() {
    QPointer<VideoNoteRecorderModel> self(this);
    // The clock is read after the camera has started, so its start-up time does not count towards
    // the take.
    auto starting = camera_->start();
    co_await std::move(starting);
    if (!self)
        co_return;
    frozen_.reset();
    startedAt_ = clock_.now().micros;
    // The counter goes in twice, by value and by reference. If it is 3 here, the tick keeps 3 as
    // its round; stopNow() raises the counter to 4, and the tick sees the difference after its
    // sleep and ends.
    ++tickRound_;
    detach(this,
           recorderTick(self, timers_, kTick, tickRound_, tickRound_, longest_,
                        &VideoNoteRecorderModel::stop),
           QStringLiteral("note tick"));
    step_ = Step::recording;
    emit changed();
}

// Both the button and the tick at the longest length come through here. The stopping flag lets one
// of them through while the camera is still finishing.
void VideoNoteRecorderModel::stop() {
    if (step_ != Step::recording || stopping_)
        return;
    detach(this, stopNow(), QStringLiteral("note stop"));
}

QCoro::Task<void> VideoNoteRecorderModel::stopNow() {
    // Checked again because this coroutine is public and can be started without stop().
    if (step_ != Step::recording || stopping_)
        co_return;
    QPointer<VideoNoteRecorderModel> self(this);
    stopping_ = true;
    ++tickRound_;
    // Taken before waiting for the camera, so the time it needs to finish the file is not added to
    // the length. It also has to come before the step changes, as the status and the ring read it.
    frozen_ = elapsed();
    std::optional<QString> path;
    try {
        auto stopping = camera_->stop();
        path = co_await std::move(stopping);
    } catch (...) {
        // An exception ends up as an empty path and takes the same way back to the ready step.
        path.reset();
    }
    if (!self)
        co_return;
    stopping_ = false;
    if (!path) {
        // The take is lost: a new one can be recorded at once.
        step_ = Step::ready;
        frozen_.reset();
        startedAt_.reset();
        emit changed();
        if (actions_.say)
            actions_.say(chatTexts_.errorGeneric());
        co_return;
    }
    current_ = path;
    step_ = Step::recorded;
    // The recorded step is announced before the burn starts, so the screen shows the take while
    // the filter works.
    emit changed();
    if (look_) {
        auto burning = burnLook();
        co_await std::move(burning);
    }
}

// Filters the held file into a second one and swaps it in. When there are no effects to apply or
// the filter fails, the unfiltered take stays and can still be sent.
QCoro::Task<void> VideoNoteRecorderModel::burnLook() {
    if (!current_)
        co_return;
    QPointer<VideoNoteRecorderModel> self(this);
    // A copy of the path identifies the take across the waits. After a discard current_ is empty
    // and so differs from it, which is how the late result is recognised.
    const QString input = *current_;
    burning_ = true;
    emit changed();
    try {
        FilterEdits edits;
        edits.look = look_;
        auto making = videoEffectsFor(edits, aspect());
        const std::optional<VideoEffects> effects = co_await std::move(making);
        if (effects) {
            auto filtering =
                MediaDevices::videoTools().filter(input, *effects, kBurnBitrate, kBurnShortSide);
            const QString output = co_await std::move(filtering);
            if (!self || current_ != input) {
                // Discarded meanwhile: the filtered take is nobody's.
                QFile::remove(output);
            } else {
                current_ = output;
                QFile::remove(input);
            }
        }
    } catch (...) {
        if (self) {
            if (actions_.say)
                actions_.say(chatTexts_.fxFailed());
            // The take now has no look, so the chosen one is cleared to match it, and the next
            // recording is not burned unless a look is picked again.
            look_.reset();
        }
    }
    if (!self)
        co_return;
    burning_ = false;
    emit changed();
}

void VideoNoteRecorderModel::deleteCurrent() {
    // The member is emptied before the file goes, so no path to a deleted file is left behind and
    // a second call has nothing to remove.
    const std::optional<QString> path = std::exchange(current_, std::nullopt);
    if (path)
        QFile::remove(*path);
}

void VideoNoteRecorderModel::discard() {
    if (step_ != Step::recorded || sending_)
        return;
    // Both time fields are cleared so that elapsed() falls back to zero. The chosen look is kept
    // and applies to the next take.
    deleteCurrent();
    frozen_.reset();
    startedAt_.reset();
    step_ = Step::ready;
    emit changed();
}

void VideoNoteRecorderModel::send() {
    if (!current_ || sending_ || burning_)
        return;
    detach(this, sendNow(), QStringLiteral("note send"));
}

QCoro::Task<void> VideoNoteRecorderModel::sendNow() {
    if (!current_ || sending_ || burning_)
        co_return;
    QPointer<VideoNoteRecorderModel> self(this);
    sending_ = true;
    emit changed();
    QFile file(*current_);
    // The whole file is read into memory, so the send action does not depend on it. A file that
    // fails to open and an empty one both give empty bytes and are treated alike.
    const Bytes bytes = file.open(QIODevice::ReadOnly) ? file.readAll() : Bytes();
    file.close();
    if (bytes.isEmpty()) {
        // A take that cannot be read is a lost message: say so rather than close in silence.
        const auto say = actions_.say;
        // The text and the callback are taken out first, because closing may destroy the model and
        // nothing after it may read a member.
        const QString text = chatTexts_.sendVideoFailed();
        deleteCurrent();
        if (actions_.close)
            actions_.close();
        if (say)
            say(text);
        co_return;
    }
    Recording take;
    take.bytes = bytes;
    // The frozen length, cut down to whole milliseconds: 12345678 microseconds become 12345 ms.
    take.duration = std::chrono::duration_cast<std::chrono::milliseconds>(elapsed());
    const auto close = actions_.close;
    std::exception_ptr failure;
    try {
        if (actions_.send) {
            auto sending = actions_.send(std::move(take));
            co_await std::move(sending);
        }
    } catch (...) {
        // Kept instead of handled here, so that the clean-up below runs on success and failure
        // alike before the error goes on to whoever awaits this task.
        failure = std::current_exception();
    }
    // If the model went during the send, its destructor has already deleted the take, and there is
    // no screen left to close.
    if (self) {
        deleteCurrent();
        if (close)
            close();
    }
    if (failure)
        std::rethrow_exception(failure);
}
