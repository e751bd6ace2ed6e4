/*
 * Lets the user pick one chat from a filtered list and sends a text to it. pickChatAndShare shows
 * the picker on the sheet host, waits for it to close, then reads the answer and sends. Closing
 * without a choice, a share target that has gone and a failed send all yield false.
 */
#include "shell/share_chat_picker.h"

#include "chat/avatar.h"
#include "l10n/discover/discover_l10n.h"
#include "shell/share_targets.h"

#include <QCoro/QCoroTask>
#include <QPointer>
#include <memory>

// The prefix keeps keys of different lists apart: id 42 in the picker gets the key picker-chat-42.
// A target without a peer takes its colour from its own id.
QVariantMap shareTargetTile(const ShareTarget& target, const QString& keyPrefix) {
    const QColor fill = target.group ? QColor::fromRgba(avatar::kGroupFill)
                                     : avatarFill(target.peer.isEmpty() ? target.id : target.peer);
    return {{QStringLiteral("key"), keyPrefix + target.id},
            {QStringLiteral("word"), QStringLiteral("to:") + target.id},
            {QStringLiteral("id"), target.id},
            {QStringLiteral("name"), target.name},
            {QStringLiteral("initials"), nameInitials(target.name)},
            {QStringLiteral("fill"), fill},
            {QStringLiteral("group"), target.group}};
}

ShareChatPicker::ShareChatPicker(const DiscoverL10n& texts, QList<ShareTarget> targets,
                                 QObject* parent)
    : SheetModel(parent)
    , title_(texts.shareToChat())
    , filterHint_(texts.search())
    , targets_(std::move(targets)) {}

ShareChatPicker::~ShareChatPicker() = default;

void ShareChatPicker::setFilter(const QString& filter) {
    // An unchanged filter emits nothing, which spares the view a needless rebuild of its rows.
    if (filter == filter_)
        return;
    filter_ = filter;
    emit changed();
}

QList<ShareTarget> ShareChatPicker::shown() const {
    // Spaces around the filter are ignored, so a filter of blanks alone shows every target.
    const QString wanted = filter_.trimmed();
    if (wanted.isEmpty())
        return targets_;
    QList<ShareTarget> out;
    for (const ShareTarget& t : targets_)
        if (t.name.contains(wanted, Qt::CaseInsensitive))
            out << t;
    return out;
}

QVariantList ShareChatPicker::rows() const {
    QVariantList out;
    for (const ShareTarget& t : shown())
        out << shareTargetTile(t, QStringLiteral("picker-chat-"));
    return out;
}

void ShareChatPicker::choose(const QString& chatId) {
    if (isClosed())
        return;
    // An id that matches no target leaves the answer unset, yet the sheet still finishes, which
    // then counts as no choice.
    for (const ShareTarget& t : targets_)
        if (t.id == chatId)
            answer_ = chatId;
    finish();
}

QCoro::Task<bool> pickChatAndShare(ReelSheetHost& host, ShareTargets& targets,
                                   const DiscoverL10n& texts, QString text) {
    // The coroutine owns the picker, since its answer is read after the sheet has closed.
    auto picker = std::make_unique<ShareChatPicker>(texts, targets.list());
    auto showing = host.show(QStringLiteral("shareChatPicker"), picker.get());
    co_await std::move(showing);
    if (!picker->answer())
        co_return false;
    // The shell may have let its chat go while the picker was up.
    ShellHook<ShareTargets*>& hook = shareTargetsHook();
    // Only the address is compared, so targets is not touched until the hook confirms it is still
    // the installed one.
    if (!hook.installed() || hook.value() != &targets)
        co_return false;
    try {
        auto sending = targets.send(*picker->answer(), std::move(text));
        co_return co_await std::move(sending);
    } catch (...) {
        // A send that throws becomes a plain false, so callers have one failure to handle.
        co_return false;
    }
}
