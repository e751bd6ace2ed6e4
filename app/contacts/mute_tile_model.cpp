/*
 * Shows and changes the mute state of one conversation. The state is not stored here: each getter
 * asks the engine, and reread() tells views to ask again when the engine changes or the watched
 * mute end is due. A tap either unmutes or asks for a duration, which comes back through choose(),
 * and both paths end in run().
 */
#include "contacts/mute_tile_model.h"

#include "chat/chat_screen_engine.h"
#include "chat/mute_end_timer.h"
#include "contacts/info_action.h"
#include "l10n/locale_scope.h"
#include "l10n/shell/shell_l10n.h"

#include <QCoro/QCoroTask>

using std::chrono::seconds;

// 28,800 seconds are 8 hours and 604,800 are 7 days. options() pairs its texts with these by
// position, and choose() uses the same index, so the order must match in all three.
const MuteTileModel::Option MuteTileModel::kOptions[3] = {
    {"mute-8h", seconds(28'800)},
    {"mute-1w", seconds(604'800)},
    {"mute-always", std::nullopt},
};

MuteTileModel::MuteTileModel(ChatScreenEngine& engine, QString conversationId, BuildContext ctx,
                             Clock& clock, Timers& timers, QObject* parent)
    : QObject(parent)
    , engine_(&engine)
    , id_(std::move(conversationId))
    , ctx_(ctx)
    , timer_(new MuteEndTimer(clock, timers, this)) {
    connect(&engine, &ChatScreenEngine::changed, this, &MuteTileModel::reread);
    connect(timer_, &MuteEndTimer::due, this, &MuteTileModel::reread);
    rewordOnLanguageChange(ctx_, this, &MuteTileModel::changed);
    // Sets the timer for a mute that is already running, without waiting for the first engine
    // change.
    reread();
}

MuteTileModel::~MuteTileModel() = default;

void MuteTileModel::reread() {
    const auto end = engine_ ? engine_->mutedUntil(id_) : std::nullopt;
    // With no end, because the chat is unmuted or muted for good, the timer gets an empty list and
    // so no moment to watch.
    timer_->watch(end ? QList<int64_t>{*end} : QList<int64_t>{});
    emit changed();
}

bool MuteTileModel::muted() const {
    // A destroyed engine counts as not muted.
    return engine_ && engine_->isMuted(id_);
}

QString MuteTileModel::text() const {
    const ShellL10n& shell = L10nContext::shellL10n(ctx_);
    return muted() ? shell.unmuteChat() : shell.muteChat();
}

QString MuteTileModel::icon() const {
    return muted() ? QStringLiteral("muted") : QStringLiteral("bell");
}

QString MuteTileModel::dialogTitle() const {
    return L10nContext::shellL10n(ctx_).muteChat();
}

QVariantList MuteTileModel::options() const {
    const ShellL10n& shell = L10nContext::shellL10n(ctx_);
    const QString texts[] = {shell.mute8h(), shell.mute1w(), shell.muteAlways()};
    QVariantList out;
    for (int i = 0; i < 3; ++i)
        out.append(QVariantMap{{QStringLiteral("key"), QString::fromLatin1(kOptions[i].key)},
                               {QStringLiteral("text"), texts[i]}});
    return out;
}

void MuteTileModel::tap() {
    // Checked first, because muted() is false without an engine and the tap would otherwise ask
    // for a duration.
    if (!engine_)
        return;
    if (muted())
        run(false, std::nullopt);
    else
        emit chooseAsked();
}

void MuteTileModel::choose(int index) {
    if (!engine_ || index < 0 || index >= 3)
        return;
    run(true, kOptions[index].duration);
}

// Uses the engine without a check, so callers must have made one. No completion callback is
// passed; the row is refreshed by the engine's changed signal.
void MuteTileModel::run(bool mute, std::optional<seconds> duration) {
    // The row lives inside a screen without a bar of its own: the window's bar speaks.
    if (mute)
        runInfoAction(this, engine_->mute(id_, duration), QStringLiteral("mute"),
                      sayThrough(nullptr, {}), ctx_.scope);
    else
        runInfoAction(this, engine_->unmute(id_), QStringLiteral("unmute"), sayThrough(nullptr, {}),
                      ctx_.scope);
}
