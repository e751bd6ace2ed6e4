/*
 * Drives the screen on which a user compares and marks a safety number. The constructor starts
 * load(), which reads the state from the SafetySource, stores it in current_ and emits changed();
 * the getters derive the digit groups, the mark and the button from it. toggle() sets or clears
 * the mark and ends with another load(), so the shown mark comes from the source. Both requests
 * run as detached coroutines that may outlive the object, hence their QPointer arguments.
 */
#include "contacts/safety_number_model.h"

#include "chat/chat_screen_engine.h"
#include "l10n/chat/chat_l10n.h"
#include "l10n/locale_scope.h"
#include "l10n/toolkit/toolkit_l10n.h"
#include "platform/detach.h"
#include "theme/tokens.h"

#include <QCoro/QCoroTask>
#include <QDebug>

SafetyNumberModel::SafetyNumberModel(ChatScreenEngine& engine, SafetySource& safety,
                                     QString conversationId, std::optional<QString> member,
                                     BuildContext ctx, QObject* parent)
    : QObject(parent)
    , engine_(&engine)
    , safety_(&safety)
    , id_(std::move(conversationId))
    , member_(std::move(member))
    , ctx_(ctx) {
    // Names, colours and language all feed the getters, so a change in one of them is passed on as
    // changed() and makes QML read the properties again.
    connect(&engine, &ChatScreenEngine::changed, this, &SafetyNumberModel::changed);
    connect(&Tokens::instance(), &Tokens::changed, this, &SafetyNumberModel::changed);
    rewordOnLanguageChange(ctx_, this, &SafetyNumberModel::changed);
    load();
}

SafetyNumberModel::~SafetyNumberModel() = default;

QString SafetyNumberModel::title() const {
    return L10nContext::chatL10n(ctx_).verifySafetyNumber();
}

QString SafetyNumberModel::backTooltip() const {
    return toolkitTexts(ctx_).back();
}

SafetyNumberModel::State SafetyNumberModel::state() const {
    // Tested first because a failed reload leaves the older current_ in place; the state must then
    // be unavailable although a number is still held.
    if (failed_)
        return State::unavailable;
    return current_ ? State::shown : State::loading;
}

QString SafetyNumberModel::stateName() const {
    switch (state()) {
    case State::loading:
        return QStringLiteral("loading");
    case State::unavailable:
        return QStringLiteral("unavailable");
    case State::shown:
        break;
    }
    return QStringLiteral("shown");
}

QString SafetyNumberModel::unavailableText() const {
    return L10nContext::chatL10n(ctx_).safetyNumberUnavailable();
}

QString SafetyNumberModel::name() const {
    // The engine may be destroyed before this model. The name is then empty, as it is for a direct
    // chat whose thread is not found.
    if (!engine_)
        return {};
    if (member_)
        return engine_->displayNameOf(*member_);
    const auto t = engine_->thread(id_);
    if (!t)
        return {};
    return engine_->displayNameOf(engine_->peerOf(*t));
}

QString SafetyNumberModel::compareText() const {
    return L10nContext::chatL10n(ctx_).compareSafetyNumber(name());
}

QString SafetyNumberModel::warningText() const {
    return L10nContext::chatL10n(ctx_).safetyNumberChanged();
}

QStringList SafetyNumberModel::groups() const {
    return current_ ? current_->groups() : QStringList{};
}

QString SafetyNumberModel::gridLabel() const {
    return L10nContext::chatL10n(ctx_).safetyNumberSemantics(groups().join(QLatin1Char(' ')));
}

QString SafetyNumberModel::verifiedText() const {
    return L10nContext::chatL10n(ctx_).youVerified(name());
}

QString SafetyNumberModel::buttonText() const {
    const ChatL10n& chat = L10nContext::chatL10n(ctx_);
    return verified() ? chat.clearVerification() : chat.markAsVerified();
}

QColor SafetyNumberModel::verifiedInk() const {
    return QColor::fromRgba(Tokens::instance().dark() ? kVerifiedDark : kVerifiedLight);
}

void SafetyNumberModel::load() {
    if (!safety_)
        return;
    // Numbers this request. If load 1 is still waiting when load 2 starts, loads_ is 2 and answer
    // 1 is dropped by the check after the awaits, whichever arrives first.
    const uint64_t seq = ++loads_;
    // Everything is passed as a parameter because parameters are copied into the coroutine frame;
    // captures would live in the local closure object and dangle once load() returns.
    const auto job = [](QPointer<SafetyNumberModel> self, QPointer<SafetySource> safety, QString id,
                        std::optional<QString> member, uint64_t seq) -> QCoro::Task<void> {
        std::optional<SafetyState> got;
        try {
            auto reading = safety->state(id, member);
            got = co_await std::move(reading);
            // The source may have gone during the first await, so it is checked again. got still
            // says changed after the acknowledgement, which is what raises the warning; if
            // acknowledging throws, the whole load counts as failed.
            if (got->changed && safety) {
                auto seen = safety->acknowledge(id, member);
                co_await std::move(seen);
            }
        } catch (...) {
            qDebug().noquote()
                << QStringLiteral("safety number failed (%1)").arg(currentExceptionTypeName());
            got.reset();
        }
        if (!self || self->loads_ != seq)
            co_return;
        if (got) {
            // Or-ed, so a later load that reports no change does not take the warning away.
            self->changedSeen_ = self->changedSeen_ || got->changed;
            self->current_ = got;
            self->failed_ = false;
        } else {
            self->failed_ = true;
        }
        emit self->changed();
    };
    detach(this, job(QPointer<SafetyNumberModel>(this), safety_, id_, member_, seq),
           QStringLiteral("safety number"));
}

void SafetyNumberModel::toggle() {
    // buttonEnabled() is false while toggling_ is set, so a second tap during a running request
    // does nothing.
    if (!safety_ || !buttonEnabled())
        return;
    toggling_ = true;
    emit changed();
    const bool clear = verified();
    const auto say = sayThrough(nullptr, {});
    const auto job = [](QPointer<SafetyNumberModel> self, QPointer<SafetySource> safety, QString id,
                        std::optional<QString> member, bool clear,
                        std::function<void(const QString&)> say,
                        QPointer<const LocaleScope> words) -> QCoro::Task<void> {
        bool failed = false;
        try {
            if (clear) {
                // Clearing uses the same acknowledge() call with which load() takes a changed
                // number as seen.
                auto clearing = safety->acknowledge(id, member);
                co_await std::move(clearing);
            } else {
                auto marking = safety->markVerified(id, member);
                co_await std::move(marking);
            }
        } catch (...) {
            qDebug().noquote()
                << QStringLiteral("safety mark failed (%1)").arg(currentExceptionTypeName());
            failed = true;
        }
        // Comes before the self check, so say is called even when the screen was closed meanwhile.
        // It needs only the copied arguments, not the model.
        if (failed) {
            BuildContext now;
            now.scope = words.data();
            say(L10nContext::chatL10n(now).errorGeneric());
        }
        if (!self)
            co_return;
        self->toggling_ = false;
        // Runs after a failure as well, so the state is read afresh. toggling_ is cleared first,
        // so the changed() from this load lets the button be enabled again.
        self->load();
    };
    detach(this,
           job(QPointer<SafetyNumberModel>(this), safety_, id_, member_, clear, say, ctx_.scope),
           QStringLiteral("safety mark"));
}
