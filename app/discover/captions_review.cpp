/*
 * Waits for a reel's captions, lets the user correct them cue by cue and writes them back.
 * reviewCaptions asks once and pushes the screen only when there is something to review or wait
 * for; start then shows ready captions or begins a chain of wait and poll. The chain ends in show,
 * which fills cues_ and the parallel fields_, or in leave. Both left_ and generation_ stop work
 * that wakes after the page has gone, and a QPointer to the screen is tested after waits, before
 * members are read.
 */
#include "discover/captions_review.h"

#include "discover/discover_api.h"
#include "discover/reel_controls/reel_labels.h"
#include "l10n/discover/discover_l10n.h"
#include "platform/clock.h"
#include "platform/detach.h"
#include "shell/app_navigator.h"
#include "shell/snack_messenger.h"

#include <QCoro/QCoroTask>
#include <QTimer>
#include <QVariantMap>

CaptionsReviewScreen::CaptionsReviewScreen(DiscoverApi& client, QString reelId,
                                           CaptionsState firstState, QString firstVtt,
                                           const DiscoverL10n& texts, const Clock& clock,
                                           Timers& timers, ScreenHost host, QObject* parent)
    : QObject(parent)
    , client_(&client)
    , reelId_(std::move(reelId))
    , firstState_(firstState)
    , firstVtt_(std::move(firstVtt))
    , texts_(texts)
    , clock_(clock)
    , timers_(timers)
    , host_(std::move(host))
    , startedMicros_(clock.now().micros) {}

CaptionsReviewScreen::~CaptionsReviewScreen() = default;

// Works once; a second call, or one after leaving, does nothing. The give-up time counts from
// construction, not from this call.
void CaptionsReviewScreen::start() {
    if (started_ || left_)
        return;
    started_ = true;
    if (firstState_ == CaptionsState::ready) {
        // Right after the opening step, and only if the page is still there then.
        QPointer<CaptionsReviewScreen> self(this);
        QTimer::singleShot(0, this, [self] {
            if (self && !self->left_)
                self->show(self->firstVtt_);
        });
        return;
    }
    detach(this, waitThenPoll(), QStringLiteral("captions wait"));
}

// One link of the chain: it sleeps, then polls, and poll starts the next link only after its
// answer. Requests in the chain therefore never overlap, however slow an answer is.
QCoro::Task<void> CaptionsReviewScreen::waitThenPoll() {
    QPointer<CaptionsReviewScreen> self(this);
    const int generation = generation_;
    auto wait = timers_.sleep(kPoll);
    co_await std::move(wait);
    if (!self || left_ || generation != generation_)
        co_return;
    co_await poll();
}

QCoro::Task<void> CaptionsReviewScreen::poll() {
    if (left_ || !client_)
        co_return;
    QPointer<CaptionsReviewScreen> self(this);
    std::optional<CaptionsReply> answer;
    ++polls_;
    ++inFlight_;
    try {
        auto request = client_->captions(reelId_);
        answer = co_await std::move(request);
    } catch (const std::exception&) {
        // A failed poll counts as pending.
    }
    if (!self)
        co_return;
    // The count drops before left_ is looked at, so an answer that comes after leaving is still
    // taken off.
    --inFlight_;
    if (left_)
        co_return;
    if (answer && answer->state == CaptionsState::ready) {
        show(answer->vtt);
        co_return;
    }
    if (answer && answer->state == CaptionsState::none) {
        leave();
        co_return;
    }
    // Tested only after an answer or a failure. With instant answers and a start at once, polls
    // fall at about 3, 6, 9 s and so on, and the 40th, at 120 s, is the last.
    if (clock_.now() - Time{startedMicros_, true} >= kGiveUp) {
        leave();
        co_return;
    }
    detach(this, waitThenPoll(), QStringLiteral("captions wait"));
}

// Text that yields no cues closes the page rather than showing an empty list. On success fields_
// gets one entry per cue in the same order, and save and rows rely on that match by index.
void CaptionsReviewScreen::show(const QString& vtt) {
    QList<CaptionCue> cues = parseVtt(vtt);
    if (cues.isEmpty()) {
        leave();
        return;
    }
    fields_.clear();
    for (const CaptionCue& cue : cues)
        fields_ << cue.text;
    cues_ = std::move(cues);
    emit changed();
}

// An index out of range is ignored. No changed signal goes out, so typing does not make the view
// rebuild its rows.
void CaptionsReviewScreen::setField(int index, const QString& text) {
    if (index < 0 || index >= fields_.size() || fields_[index] == text)
        return;
    fields_[index] = text;
}

// The returned function holds only the messenger, not the screen, so it can be called after the
// screen is destroyed.
CaptionsReviewScreen::Say CaptionsReviewScreen::sayer() const {
    QPointer<SnackMessenger> snacks = host_.snacks;
    return [snacks](const QString& text) {
        if (snacks)
            snacks->show(text);
    };
}

QCoro::Task<void> CaptionsReviewScreen::save() {
    if (!cues_ || saving_)
        co_return;
    QList<CaptionCue> edited = *cues_;
    for (qsizetype i = 0; i < edited.size() && i < fields_.size(); ++i)
        edited[i].text = fields_[i];
    // The edited cues are kept before the write, so a failed save leaves them on screen for
    // another try.
    cues_ = edited;
    const QString body = writeVtt(edited);
    // An empty body is announced as a removal, the same message removeNow gives.
    co_await put(body, body.isEmpty() ? texts_.captionsRemoved() : texts_.captionsSaved());
}

// Shared by save and removal, with one write at a time. Both arguments are taken by value because
// they must last through the wait.
QCoro::Task<void> CaptionsReviewScreen::put(QString body, QString message) {
    if (saving_ || !client_)
        co_return;
    const Say say = sayer();
    QPointer<CaptionsReviewScreen> self(this);
    // The reference is taken now because texts_ cannot be read through a destroyed screen, while a
    // failure message may still be needed then.
    const DiscoverL10n& texts = texts_;
    saving_ = true;
    emit changed();
    std::exception_ptr failure;
    try {
        auto request = client_->putCaptions(reelId_, body);
        co_await std::move(request);
    } catch (...) {
        failure = std::current_exception();
    }
    // On success saving_ stays true, so the page cannot start a second write while it is closing.
    // Only a failure makes it editable again.
    if (!failure) {
        say(message);
        if (self)
            leave();
        co_return;
    }
    if (self) {
        saving_ = false;
        emit changed();
    }
    say(errorText(texts, failure));
}

void CaptionsReviewScreen::saveNow() {
    detach(this, save(), QStringLiteral("captions save"));
}

void CaptionsReviewScreen::removeNow() {
    detach(this, put(QString(), texts_.captionsRemoved()), QStringLiteral("captions removal"));
}

void CaptionsReviewScreen::leave() {
    if (left_)
        return;
    // Set before the signal, so a slot that calls leave again returns at once. The slot may also
    // have taken the page off already, hence the holds test before pop.
    left_ = true;
    ++generation_;
    emit closeRequested();
    if (host_.navigator && host_.navigator->holds(this))
        host_.navigator->pop(this);
}

// Stops the waiting like leave, but emits nothing and pops nothing, as the page is already off.
void CaptionsReviewScreen::close() {
    left_ = true;
    ++generation_;
}

// Parts of a second are cut off: 75400 ms gives 75 s and so "1:15", and 5000 ms gives "0:05".
// Minutes are not split into hours.
QString CaptionsReviewScreen::at(int64_t ms) {
    const int64_t s = ms / 1000;
    return QStringLiteral("%1:%2").arg(s / 60).arg(s % 60, 2, 10, QLatin1Char('0'));
}

QString CaptionsReviewScreen::title() const {
    return texts_.captionsTitle();
}
QString CaptionsReviewScreen::backText() const {
    return texts_.back();
}
QString CaptionsReviewScreen::makingText() const {
    return texts_.captionsMaking();
}
QString CaptionsReviewScreen::makingHint() const {
    return texts_.captionsMakingHint();
}
QString CaptionsReviewScreen::skipText() const {
    return texts_.captionsSkip();
}
QString CaptionsReviewScreen::reviewHint() const {
    return texts_.captionsReviewHint();
}
QString CaptionsReviewScreen::removeText() const {
    return texts_.captionsRemove();
}
QString CaptionsReviewScreen::saveText() const {
    return texts_.captionsSave();
}

// Empty while waiting. The text comes from fields_, so a rebuilt list shows the user's edits and
// not the original cues.
QVariantList CaptionsReviewScreen::rows() const {
    QVariantList out;
    if (!cues_)
        return out;
    for (qsizetype i = 0; i < cues_->size(); ++i)
        out << QVariantMap{{QStringLiteral("key"), QStringLiteral("cue-%1").arg(i)},
                           {QStringLiteral("at"), at((*cues_)[i].startMs)},
                           {QStringLiteral("text"), fields_.value(i)}};
    return out;
}

// The texts, clock and timers are references, so they must outlive the whole wait for the page to
// close.
QCoro::Task<void> reviewCaptions(ScreenHost host, DiscoverApi& client, QString reelId,
                                 const DiscoverL10n& texts, const Clock& clock, Timers& timers) {
    QPointer<DiscoverApi> api(&client);
    std::optional<CaptionsReply> first;
    try {
        auto request = client.captions(reelId);
        first = co_await std::move(request);
    } catch (const std::exception&) {
        co_return;
    }
    if (!first || first->state == CaptionsState::none)
        co_return;
    // Ready captions without cues would make the screen close as soon as it opened, so it is not
    // pushed.
    if (first->state == CaptionsState::ready && parseVtt(first->vtt).isEmpty())
        co_return;
    // The client, the navigator or the calling screen may have gone during the request. A host
    // without a shown function counts as shown.
    if (!api || !host.navigator || (host.shown && !host.shown()))
        co_return;
    QPointer<AppNavigator> navigator = host.navigator;
    auto* screen = new CaptionsReviewScreen(*api, reelId, first->state, first->vtt, texts, clock,
                                            timers, host);
    navigator->push(QStringLiteral("captionsReview"), screen, true);
    auto closed = navigator->untilClosed(screen);
    co_await std::move(closed);
}
