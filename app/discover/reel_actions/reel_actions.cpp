/*
 * Carries out what a viewer picks on a reel, from the share sheet, the more menu or a direct call.
 * shareReel and moreOnReel show a sheet, wait for it to close and hand its word to actOnReel,
 * which gathers an Acting from the page and lets perform choose the helper. Helpers ask the server
 * through DiscoverApi, write the result into the shared reel record and report through the snack
 * bar. Since the page or client can go away during a wait, both are held by QPointer, while the
 * record is shared and stays usable. Errors a helper doesn't handle itself end in actOnReel, which
 * shows them as text.
 */
#include "discover/reel_actions/reel_actions.h"

#include "api/api_error.h"
#include "discover/discover_api.h"
#include "discover/media_address.h"
#include "discover/reel_actions/reel_menus.h"
#include "discover/reel_controls/reel_labels.h"
#include "discover/reel_controls/report_reel.h"
#include "discover/viewer/reel_page.h"
#include "l10n/discover/discover_l10n.h"
#include "media/video_player.h"
#include "platform/share_sheet.h"
#include "shell/share_chat_picker.h"
#include "shell/share_targets.h"

#include <QCoro/QCoroTask>
#include <QDesktopServices>
#include <QLocale>
#include <QUrl>
#include <memory>

// Named, so that no helper meets a namesake of another file in a unity batch.
namespace reel_acts {

// A throwaway model turns the rows into the list form QML reads, so the share sheet's rows have
// the same shape as a choice sheet's.
QVariantList rowsOf(const QList<ChoiceSheetModel::Row>& rows) {
    return ChoiceSheetModel(QString(), rows).rowList();
}

// Upper case follows the language of the catalogue, not the system's, because the two can differ.
QString heading(const DiscoverL10n& t, const QString& text) {
    return QLocale(t.localeName()).toUpper(text);
}

// Gives the synchronous desktop call the task shape that ReelOutside::openExternal expects.
QCoro::Task<bool> openWithDesktop(QUrl url) {
    co_return QDesktopServices::openUrl(url);
}

// Rethrows the stored exception to learn its type. Only an ApiError with exactly this code gives
// true; other exceptions give false. The pointer must not be empty, as rethrowing an empty one is
// undefined.
bool failedWith(const std::exception_ptr& failure, const char* code) {
    try {
        std::rethrow_exception(failure);
    } catch (const ApiError& e) {
        return e.error() == QLatin1String(code);
    } catch (...) {
    }
    return false;
}

// What an action keeps from the page when it starts.
struct Acting {
    QPointer<ReelPage> page;
    QPointer<DiscoverApi> client;
    // A plain pointer, unlike its neighbours: the catalogue has to outlive the action.
    const DiscoverL10n* texts = nullptr;
    QPointer<ReelSheetHost> sheets;
    std::function<void(const QString&)> say;
    std::function<QCoro::Task<void>()> openSaved;
    std::function<QCoro::Task<void>()> openRules;
    // Shared with the page, so an update still lands in the record after the page has closed.
    SharedReelPtr reel;

    // Does nothing when the page's context supplied no callback.
    void tell(const QString& text) const {
        if (say)
            say(text);
    }
    QString shareTextOf(const QString& link) const {
        return texts->shareText(reel->reel().author.handle, link);
    }
};

// Has to run before the first wait, while the page is certain to exist; afterwards the helpers
// read only this copy.
Acting actingOn(ReelPage& page) {
    ReelPageContext& ctx = page.context();
    return {&page,   &ctx.client,   &ctx.texts,    ctx.sheets,
            ctx.say, ctx.openSaved, ctx.openRules, page.record()};
}

// The share call answers with a link and no count, so the shown number is raised by one locally.
void raiseShares(const SharedReelPtr& reel) {
    reel->update([](Reel& r) { ++r.shares; });
}

// Sends the link straight to a chat tile's chat. The first hook check comes before the server is
// asked, so no share is requested when there is nobody to send it. The count goes up once the link
// is there, whether or not the send then succeeds.
QCoro::Task<void> toListedChat(const Acting& a, QString chatId) {
    if (!shareTargetsHook().installed())
        co_return;
    auto asking = a.client->share(a.reel->reel().id, true);
    const QString link = co_await std::move(asking);
    raiseShares(a.reel);
    // Read again: the shell may have let its chat go meanwhile.
    ShellHook<ShareTargets*>& hook = shareTargetsHook();
    if (!hook.installed() || !hook.value())
        co_return;
    auto sending = hook.value()->send(std::move(chatId), a.shareTextOf(link));
    if (co_await std::move(sending))
        a.tell(a.texts->sentToChat());
}

QCoro::Task<void> shareOut(const Acting& a, bool toChat) {
    auto asking = a.client->share(a.reel->reel().id, toChat);
    const QString link = co_await std::move(asking);
    // If the page closed while the link was being fetched, nothing is counted, and no picker or
    // system sheet opens over whatever is shown now.
    if (!a.page)
        co_return;
    const QString text = a.shareTextOf(link);
    raiseShares(a.reel);
    if (toChat) {
        ShellHook<ShareToChat>& hook = shareToChatHook();
        if (!a.page || !hook.installed() || !hook.value())
            co_return;
        auto picking = hook.value()(text);
        // A false answer from the picker ends the action without a message.
        if (co_await std::move(picking))
            a.tell(a.texts->sentToChat());
        co_return;
    }
    auto sharing = shareSheet().share(text);
    const ShareOutcome outcome = co_await std::move(sharing);
    // Without a system sheet the text went to the clipboard; say so rather than nothing.
    if (outcome.copiedInstead)
        a.tell(a.texts->reelLinkCopied());
}

// Not optimistic, unlike toggleSave: the record changes only after the server answers with the new
// count, so a failure has nothing to undo.
QCoro::Task<void> repost(const Acting& a) {
    // Fixed before the wait, so the request, the record and the message agree even if the record
    // changes meanwhile.
    const bool target = !a.reel->reel().reposted;
    try {
        auto asking = a.client->repost(a.reel->reel().id, target);
        const int64_t count = co_await std::move(asking);
        a.reel->update([&](Reel& r) {
            r.reposts = count;
            r.reposted = target;
        });
    } catch (...) {
        const std::exception_ptr failure = std::current_exception();
        a.tell(failedWith(failure, "no_profile") ? a.texts->repostNeedsProfile()
                                                 : errorText(*a.texts, failure));
        co_return;
    }
    if (target)
        a.tell(a.texts->reposted());
}

// Flips one of the two owner choices and leaves the other unset in the request. Failures aren't
// caught here but pass up to actOnReel.
QCoro::Task<void> choices(const Acting& a, bool comments) {
    const Reel& now = a.reel->reel();
    ReelChoices asked;
    if (comments)
        asked.commentsOff = !now.commentsOff;
    else
        asked.likesOff = !now.likesOff;
    auto asking = a.client->setReelChoices(now.id, asked);
    const ReelChoices answer = co_await std::move(asking);
    bool off = false;
    a.reel->update([&](Reel& r) {
        if (comments) {
            // If the answer leaves the field out, the asked value stands. Dereferencing asked is
            // sound because the same flag filled this field above.
            r.commentsOff = answer.commentsOff.value_or(*asked.commentsOff);
            off = r.commentsOff;
        } else {
            r.likesOff = answer.likesOff.value_or(*asked.likesOff);
            off = r.likesOff;
        }
    });
    const DiscoverL10n& t = *a.texts;
    a.tell(comments ? (off ? t.commentsOffLabel() : t.turnOnComments())
                    : (off ? t.likesOffLabel() : t.turnOnLikes()));
}

// The record changes only after the server accepts, so hitting the pin limit leaves the reel as it
// was.
QCoro::Task<void> pin(const Acting& a) {
    const bool target = !a.reel->reel().pinned;
    try {
        auto asking = a.client->pin(a.reel->reel().id, target);
        co_await std::move(asking);
    } catch (...) {
        const std::exception_ptr failure = std::current_exception();
        a.tell(failedWith(failure, "pin_limit") ? a.texts->pinLimit()
                                                : errorText(*a.texts, failure));
        co_return;
    }
    a.reel->update([&](Reel& r) { r.pinned = target; });
}

QCoro::Task<void> download(const Acting& a) {
    // Stays false for a refused address, a missing opener, a failed request or an opener that says
    // no, so all of them end in the one message below.
    bool opened = false;
    try {
        auto asking = a.client->download(a.reel->reel().id);
        const QUrl address = co_await std::move(asking);
        // Only what media may load from is opened: never a file or a custom scheme.
        const std::optional<QUrl> url = loadableMediaUrl(address.toString(QUrl::FullyEncoded));
        if (url && reelOutside().openExternal) {
            auto opening = reelOutside().openExternal(*url);
            opened = co_await std::move(opening);
        }
    } catch (...) {
        opened = false;
    }
    if (!opened)
        a.tell(a.texts->downloadFailed());
}

QCoro::Task<void> why(const Acting& a) {
    if (!a.sheets)
        co_return;
    const DiscoverL10n& t = *a.texts;
    // The host gets a bare pointer; this coroutine owns the dialog and keeps it alive until show
    // has finished.
    auto dialog =
        std::make_unique<InfoDialogModel>(t.whyThisPost(), whyText(t, a.reel->reel()), t.ok());
    auto showing = a.sheets->show(QStringLiteral("whyDialog"), dialog.get());
    co_await std::move(showing);
}

// Takes Acting by value, so the copy lives in this coroutine and the helpers' references to it
// hold through their waits. The client was checked by actOnReel just before. An unknown word falls
// through all the branches and does nothing.
QCoro::Task<void> perform(Acting a, QString word) {
    const QString id = a.reel->reel().id;
    const DiscoverL10n& t = *a.texts;
    if (word.startsWith(QLatin1String("to:"))) {
        // Drops the three characters of the prefix: "to:abc" reaches the helper as chat id "abc".
        co_await toListedChat(a, word.mid(3));
    } else if (word == QLatin1String("save")) {
        co_await toggleSave(*a.client, a.reel);
    } else if (word == QLatin1String("chat") || word == QLatin1String("external")) {
        co_await shareOut(a, word == QLatin1String("chat"));
    } else if (word == QLatin1String("repost")) {
        co_await repost(a);
    } else if (word == QLatin1String("comments_choice") || word == QLatin1String("likes_choice")) {
        co_await choices(a, word == QLatin1String("comments_choice"));
    } else if (word == QLatin1String("pin")) {
        co_await pin(a);
    } else if (word == QLatin1String("link")) {
        auto asking = a.client->share(id, false);
        const QString link = co_await std::move(asking);
        if (reelOutside().copy)
            reelOutside().copy(link);
        a.tell(t.reelLinkCopied());
    } else if (word == QLatin1String("not_interested")) {
        auto sending = a.client->notInterested(id);
        co_await std::move(sending);
        a.tell(t.notInterestedDone());
    } else if (word == QLatin1String("why")) {
        co_await why(a);
    } else if (word == QLatin1String("saved") || word == QLatin1String("rules")) {
        // Both words open another screen, so the reel is paused first if its page is still there.
        const auto& open = word == QLatin1String("saved") ? a.openSaved : a.openRules;
        if (a.page)
            a.page->pauseFor();
        if (open)
            co_await open();
    } else if (word == QLatin1String("report")) {
        if (a.sheets)
            co_await reportReel(a.page.data(), *a.sheets, *a.client, t, a.say, id);
    } else if (word == QLatin1String("download")) {
        co_await download(a);
    }
}

// The chosen word of a sheet, carried out while the page is there.
QCoro::Task<void> actOnAnswer(QPointer<ReelPage> page, const std::optional<QString>& word) {
    if (!word || !page)
        co_return;
    auto acting = actOnReel(page, *word);
    co_await std::move(acting);
}

} // namespace reel_acts

ReelShareSheet::ReelShareSheet(const DiscoverL10n& t, const Reel& reel, QObject* parent)
    : SheetModel(parent)
    , title_(t.shareTitle())
    , chatsTitle_(reel_acts::heading(t, t.shareToChat()))
    , searchText_(t.search())
    , outsideTitle_(reel_acts::heading(t, t.shareOutside()))
    , moreTitle_(reel_acts::heading(t, t.more())) {
    // Joins caption and handle with a dot, or shows the handle alone when there is no caption, so
    // no stray separator appears.
    QStringList line;
    if (!reel.caption.isEmpty())
        line << reel.caption;
    line << isolatedHandle(t, reel.author.handle);
    subtitle_ = line.join(QStringLiteral(" · "));
    if (reel.coverUrl)
        if (const std::optional<QUrl> url = loadableMediaUrl(*reel.coverUrl))
            cover_ = url->toString();
    // Chats show as soon as the picker is installed. Without a target list the section has no
    // tiles, but "chat" is still offered.
    showChats_ = shareToChatHook().installed();
    const ShellHook<ShareTargets*>& targets = shareTargetsHook();
    // Takes the first kChats targets: of six, four become tiles. Each tile's word goes into
    // chatWords_ in the same pass, so words() accepts exactly the tiles shown.
    if (showChats_ && targets.installed() && targets.value())
        for (const ShareTarget& target : targets.value()->list().mid(0, kChats)) {
            chats_ << shareTargetTile(target, QStringLiteral("share-to-"));
            chatWords_ << QStringLiteral("to:") + target.id;
        }
    ShareSheetRows rows = shareSheetRows(t, reel);
    outside_ = std::move(rows.outside);
    more_ = std::move(rows.more);
}

QVariantList ReelShareSheet::outsideRows() const {
    return reel_acts::rowsOf(outside_);
}

QVariantList ReelShareSheet::moreRows() const {
    return reel_acts::rowsOf(more_);
}

// Also the list choose() checks against, so a row missing here could be tapped but would count as
// a dismissal.
QStringList ReelShareSheet::words() const {
    QStringList out = chatWords_;
    if (showChats_)
        out << QStringLiteral("chat");
    for (const auto* rows : {&outside_, &more_})
        for (const ChoiceSheetModel::Row& r : *rows)
            out << r.word;
    return out;
}

void ReelShareSheet::choose(const QString& word) {
    // A second tap during closing must not replace the answer already given.
    if (isClosed())
        return;
    // The answer is set before finish(), because shareReel reads it as soon as the sheet has
    // closed.
    if (words().contains(word))
        answer_ = word;
    finish();
}

ReelOutside& reelOutside() {
    // Created on first use and handed out by reference, so a function assigned into it applies to
    // later callers.
    static ReelOutside outside{[](const QString& text) { copyToClipboard(text); },
                               reel_acts::openWithDesktop};
    return outside;
}

QCoro::Task<void> shareReel(QPointer<ReelPage> page) {
    if (!page || !page->context().sheets)
        co_return;
    ReelSheetHost* host = page->context().sheets;
    // Owned by this coroutine, since the host has only a bare pointer and the answer is read after
    // the sheet closed.
    auto sheet = std::make_unique<ReelShareSheet>(page->context().texts, page->reel());
    auto showing = host->show(QStringLiteral("shareSheet"), sheet.get());
    co_await std::move(showing);
    co_await reel_acts::actOnAnswer(page, sheet->answer());
}

QCoro::Task<void> moreOnReel(QPointer<ReelPage> page) {
    if (!page || !page->context().sheets)
        co_return;
    ReelSheetHost* host = page->context().sheets;
    auto menu = std::make_unique<ChoiceSheetModel>(
        QString(), moreMenuRows(page->context().texts, page->reel()));
    auto showing = host->show(QStringLiteral("choiceSheet"), menu.get());
    co_await std::move(showing);
    co_await reel_acts::actOnAnswer(page, menu->answer());
}

QCoro::Task<void> actOnReel(QPointer<ReelPage> page, QString word) {
    if (!page)
        co_return;
    // Taken before anything can suspend. The handler below uses only this copy, never the page,
    // which may be gone by then.
    const reel_acts::Acting a = reel_acts::actingOn(*page);
    try {
        // Thrown inside the try, so a vanished client is reported like a lost connection.
        if (!a.client)
            throw ApiError::network();
        auto performing = reel_acts::perform(a, std::move(word));
        co_await std::move(performing);
    } catch (...) {
        a.tell(errorText(*a.texts, std::current_exception()));
    }
}

QCoro::Task<void> toggleSave(DiscoverApi& client, SharedReelPtr reel) {
    QPointer<DiscoverApi> api(&client);
    // A full copy rather than a reference, because the update below changes the record and a
    // failure needs the old values.
    const Reel before = reel->reel();
    const bool target = !before.saved;
    // Numbers this toggle. After save and then a quick unsave, the first answer no longer holds
    // the newest number and is ignored.
    const int number = reel->beginToggle(SharedReel::Toggle::save);
    reel->update([&](Reel& r) {
        r.saved = target;
        // Never shows a negative count: unsaving at 0 stays at 0.
        r.saves = target ? r.saves + 1 : std::max<int64_t>(0, r.saves - 1);
    });
    try {
        if (!api)
            throw ApiError::network();
        auto asking = api->save(before.id, target);
        const int64_t count = co_await std::move(asking);
        // Replaces the guessed count with the server's; saved already has its target value.
        if (reel->isNewest(SharedReel::Toggle::save, number))
            reel->update([&](Reel& r) { r.saves = count; });
    } catch (...) {
        if (reel->isNewest(SharedReel::Toggle::save, number))
            reel->update([&](Reel& r) {
                r.saved = before.saved;
                r.saves = before.saves;
            });
    }
}
