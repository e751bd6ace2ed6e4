/*
 * Runs one voice recording from the microphone question to the sent or discarded take. begin
 * starts a coroutine that asks permission, names a scratch file, starts the recorder, then
 * connects the level feed and the tick. Both sendTake and cancelTake go through finish, which
 * freezes the clock and cuts the feed before the recorder stops. The flags begun_, started_,
 * sending_ and closed_ only go from false to true, so a model serves a single recording. The
 * coroutines look at self after each wait, because the model can be destroyed meanwhile.
 */
#include "chat/voice/voice_record_bar.h"

#include "chat/voice/device_disposal.h"
#include "chat/voice/media_devices.h"
#include "chat/voice/recorder_tick.h"
#include "l10n/chat/chat_l10n.h"
#include "l10n/media/media_l10n.h"
#include "platform/clock.h"
#include "platform/detach.h"

#include <QCoro/QCoroTask>
#include <QFile>
#include <QPointer>
#include <algorithm>
#include <cmath>

// Parts of a second are dropped and a negative duration counts as zero: 65,900,000 microseconds is
// 65 seconds, shown as 1:05. Minutes are not carried into hours.
QString clock(std::chrono::microseconds duration) {
    const int64_t seconds = std::max<int64_t>(0, duration.count() / 1000000);
    return QStringLiteral("%1:%2").arg(seconds / 60).arg(seconds % 60, 2, 10, QLatin1Char('0'));
}

// With no levels m is 0, so the loop and its division by m never run and the result is empty.
Bytes waveformOf(const QList<double>& levels) {
    const qsizetype n = levels.size();
    const qsizetype m = std::min<qsizetype>(n, 64);
    Bytes out;
    out.reserve(m);
    for (qsizetype i = 0; i < m; ++i) {
        // Integer bounds split the levels into m runs without gap or overlap, as each b is the
        // next a. With 100 levels and 64 bytes, byte 0 takes level 0, byte 1 takes levels 1 and 2,
        // byte 2 takes level 3.
        const qsizetype a = n * i / m;
        const qsizetype b = std::max(a + 1, n * (i + 1) / m);
        double sum = 0;
        for (qsizetype k = a; k < b; ++k)
            sum += std::clamp(levels[k], 0.0, 1.0);
        // The clamped levels keep the mean within 0..1, so the product fits a byte; a mean of 0.5
        // gives 127.5, rounded to 128.
        out.append(static_cast<char>(static_cast<uint8_t>(std::lround(sum / double(b - a) * 255))));
    }
    return out;
}

// A catalogue passed in is held by reference, so it must outlive the model, as must clock and
// timers.
VoiceRecordBarModel::VoiceRecordBarModel(Clock& clock, Timers& timers, Actions actions,
                                         const MediaL10n* texts, const ChatL10n* chatTexts,
                                         std::chrono::microseconds longest, QObject* parent)
    : QObject(parent)
    , clock_(clock)
    , timers_(timers)
    , actions_(std::move(actions))
    , texts_(texts ? *texts : L10nContext::mediaL10n(BuildContext{}))
    , chatTexts_(chatTexts ? *chatTexts : L10nContext::chatL10n(BuildContext{}))
    , longest_(longest)
    , recorder_(MediaDevices::recorder()) {}

VoiceRecordBarModel::~VoiceRecordBarModel() {
    // Raising the round leaves the tick with an outdated one. The feed is cut before the recorder
    // is handed over for later disposal, so no level reaches a model being destroyed.
    ++tickRound_;
    disconnect(levelsFeed_);
    disposeLater(std::move(recorder_), QStringLiteral("voice recorder dispose"));
}

void VoiceRecordBarModel::begin() {
    if (begun_)
        return;
    begun_ = true;
    detach(this, start(), QStringLiteral("voice recording"));
}

// Both self and closed_ are checked after each wait: the model may be gone, or cancelTake may have
// closed it while the answer was pending.
QCoro::Task<void> VoiceRecordBarModel::start() {
    QPointer<VoiceRecordBarModel> self(this);
    auto asking = recorder_->allowed();
    const bool allowed = co_await std::move(asking);
    if (!self || closed_)
        co_return;
    if (!allowed) {
        // The action and its text are copied first, because the close action run by closeOnce may
        // delete this model.
        const auto say = actions_.say;
        const QString text = texts_.voiceMicPermission();
        closeOnce();
        if (say)
            say(text);
        co_return;
    }
    const QString name = QStringLiteral("voice-%1.m4a").arg(clock_.now().micros);
    auto naming = scratchFile(name);
    const QString path = co_await std::move(naming);
    if (!self || closed_)
        co_return;
    // Stored before the recorder starts, so a cancel during that start already knows which file to
    // remove.
    scratch_ = path;
    auto starting = recorder_->start(path);
    co_await std::move(starting);
    if (!self || closed_)
        co_return;
    levelsFeed_ =
        connect(recorder_.get(), &DeviceVoiceRecorder::levels, this, [this](double level) {
            levels_.append(level);
            emit changed();
        });
    // Taken after the recorder has started, so time spent on the permission question does not
    // count towards the length.
    startedAt_ = clock_.now().micros;
    detach(this,
           recorderTick(self, timers_, kTick, tickRound_, tickRound_, longest_,
                        &VoiceRecordBarModel::send),
           QStringLiteral("voice tick"));
    started_ = true;
    emit changed();
}

// The frozen length wins; before recording begins the result is zero, otherwise it is the time
// since startedAt_.
std::chrono::microseconds VoiceRecordBarModel::elapsed() const {
    if (frozen_)
        return *frozen_;
    if (!startedAt_)
        return std::chrono::microseconds(0);
    return std::chrono::microseconds(clock_.now().micros - *startedAt_);
}

void VoiceRecordBarModel::finish() {
    ++tickRound_;
    // A second call keeps the first value, since elapsed then returns frozen_ itself.
    frozen_ = elapsed();
    disconnect(levelsFeed_);
}

void VoiceRecordBarModel::closeOnce() {
    if (closed_)
        return;
    // Set before the signal and the action, so that code they call finds the bar closed and cannot
    // close it twice.
    closed_ = true;
    emit changed();
    if (actions_.close)
        actions_.close();
}

void VoiceRecordBarModel::removeScratch() {
    if (scratch_)
        QFile::remove(*scratch_);
}

void VoiceRecordBarModel::send() {
    if (sending_ || !started_ || closed_)
        return;
    detach(this, sendTake(), QStringLiteral("voice send"));
}

QCoro::Task<void> VoiceRecordBarModel::sendTake() {
    // Checked again because sendTake is public and can be awaited without going through send.
    if (sending_ || !started_ || closed_)
        co_return;
    QPointer<VoiceRecordBarModel> self(this);
    sending_ = true;
    emit changed();
    finish();
    // Copied now, as both are still needed after closeOnce, when the model may no longer exist.
    const auto say = actions_.say;
    const QString failed = chatTexts_.sendVoiceFailed();

    std::optional<QString> recorded;
    try {
        auto stopping = recorder_->stop();
        recorded = co_await std::move(stopping);
    } catch (...) {
        // Stopping failed: the take is lost, so the bar goes and says so instead of hanging.
        if (!self)
            co_return;
        removeScratch();
        closeOnce();
        if (say)
            say(failed);
        co_return;
    }
    if (!self)
        co_return;

    // The path the recorder reports is preferred; the scratch path serves when it reports none.
    const QString path = recorded.value_or(scratch_.value_or(QString()));
    QFile file(path);
    std::optional<Bytes> bytes;
    if (!path.isEmpty() && file.open(QIODevice::ReadOnly))
        bytes = file.readAll();
    // Closed before the removal below, since some systems refuse to delete an open file.
    file.close();

    std::exception_ptr sendFailure;
    if (bytes && !bytes->isEmpty() && actions_.send) {
        Recording take{*bytes, std::chrono::duration_cast<std::chrono::milliseconds>(elapsed()),
                       waveformOf(levels_)};
        try {
            auto sendingTake = actions_.send(std::move(take));
            co_await std::move(sendingTake);
        } catch (...) {
            // Kept until the end, so a failed send still removes the files and closes the bar
            // before the caller gets the exception.
            sendFailure = std::current_exception();
        }
        if (!self)
            co_return;
    }
    removeScratch();
    // The recorder may have written somewhere other than the scratch path; then both files are
    // deleted.
    if (recorded && recorded != scratch_)
        QFile::remove(*recorded);
    closeOnce();
    // A file that could not be read is a lost message; an empty one is simply nothing sent.
    if (!bytes && say)
        say(failed);
    if (sendFailure)
        std::rethrow_exception(sendFailure);
}

void VoiceRecordBarModel::cancel() {
    if (sending_ || closed_)
        return;
    detach(this, cancelTake(), QStringLiteral("voice cancel"));
}

// Needs no started_ check, so the bar can be left while the microphone question is still open.
QCoro::Task<void> VoiceRecordBarModel::cancelTake() {
    if (sending_ || closed_)
        co_return;
    QPointer<VoiceRecordBarModel> self(this);
    finish();
    // Closed first, so a start still waiting for its answers stops where it is.
    closed_ = true;
    emit changed();
    try {
        auto stopping = recorder_->stop();
        co_await std::move(stopping);
    } catch (...) {
        // Nothing was to be kept; the bar goes all the same.
    }
    if (!self)
        co_return;
    removeScratch();
    // Called directly because closed_ is already set and closeOnce would return early; the
    // recorder has been stopped and the file removed by now.
    if (actions_.close)
        actions_.close();
}

QString VoiceRecordBarModel::clockText() const {
    return clock(elapsed());
}

QString VoiceRecordBarModel::clockLabel() const {
    return texts_.voiceRecordingLabel(clockText());
}

QList<qreal> VoiceRecordBarModel::recentLevels() const {
    // With 100 levels this starts at 60 and gives the last 40; with fewer than 40 it gives them
    // all.
    const qsizetype from = std::max<qsizetype>(0, levels_.size() - kShownLevels);
    return levels_.mid(from);
}

QString VoiceRecordBarModel::deleteTooltip() const {
    return texts_.voiceDeleteRecording();
}

QString VoiceRecordBarModel::sendTooltip() const {
    return texts_.voiceSend();
}
