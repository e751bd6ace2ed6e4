/*
 * Leads the user from an entry button to a page for making a reel, going live or the studio.
 * openCreate asks what to make and hands recording and uploading to openNewReel; openNewReel and
 * openStudio both pass through readyToPost, which checks the account and has a missing profile
 * made. Pages open through context.open and are awaited until they close. The screen and the
 * client can vanish during a wait, so they are tested again before the next step that needs them.
 */
#include "discover/entry_points/entry_points.h"

#include "discover/discover_api.h"
#include "discover/reel_controls/reel_labels.h"
#include "discover/ui/reel_sheets.h"
#include "l10n/discover/discover_l10n.h"
#include "platform/harness.h"

#include <QCoro/QCoroTask>
#include <memory>

// openCreate pairs these words by position with its icons and labels and compares the sheet's
// answer with them, so a change of order or wording must be made there too.
const QStringList& createWords() {
    static const QStringList words{QStringLiteral("record"), QStringLiteral("upload"),
                                   QStringLiteral("live")};
    return words;
}

namespace {

// A context without an `open` function counts as gone too, since no page could be shown.
bool entryGone(const EntryContext& context) {
    return !context.screen || !context.open;
}

// The two are equal unless the form ran. openNewReel hands on `first` and openStudio hands on
// `latest`.
struct PostingRecords {
    DiscoverMe first;  // the record the entry started with
    DiscoverMe latest; // read again after the profile form saved one
};

// The account may post and has a public profile, made through the form when it had none.
// None when the entry ends here; `under16` is said when given and the account may not post.
QCoro::Task<std::optional<PostingRecords>> readyToPost(EntryContext context, DiscoverApi& client,
                                                       std::optional<DiscoverMe> given,
                                                       std::function<void()> under16) {
    // The reference cannot tell whether the client still exists after a wait; this pointer turns
    // null when it is destroyed.
    QPointer<DiscoverApi> api(&client);
    PostingRecords records;
    // A record the caller already has spares the request.
    if (given) {
        records.first = std::move(*given);
    } else {
        auto reading = client.me();
        records.first = co_await reading;
    }
    if (entryGone(context) || !api)
        co_return std::nullopt;
    if (!records.first.canPost) {
        if (under16)
            under16();
        co_return std::nullopt;
    }
    records.latest = records.first;
    if (!records.first.profile) {
        auto form = context.open(QStringLiteral("publicProfileForm"), records.first);
        const bool saved = co_await form;
        // A form closed without saving ends the entry quietly, with no message.
        if (!saved || entryGone(context) || !api)
            co_return std::nullopt;
        // Reading again also refreshes the client's acting profile.
        auto again = api->me();
        records.latest = co_await again;
        if (entryGone(context))
            co_return std::nullopt;
    }
    co_return std::optional<PostingRecords>(records);
}

} // namespace

QCoro::Task<void> openCreate(EntryContext context, DiscoverApi& client, const DiscoverL10n& texts) {
    if (!callsHere()) {
        if (context.say)
            context.say(texts.postFromPhone());
        co_return;
    }
    if (!context.sheets)
        co_return;
    const QStringList icons{QStringLiteral("video"), QStringLiteral("video-library"),
                            QStringLiteral("broadcast")};
    const QStringList labels{texts.recordReel(), texts.uploadVideo(), texts.goLive()};
    QList<ChoiceSheetModel::Row> rows;
    // Row 0 is "record" with key "create-record", icon "video" and the recordReel label; the lists
    // must keep the same length.
    for (qsizetype i = 0; i < createWords().size(); ++i)
        rows.append({createWords()[i], QStringLiteral("create-") + createWords()[i], icons[i],
                     labels[i], false});
    QPointer<DiscoverApi> api(&client);
    // The host gets a bare pointer, so the model must be held here until the sheet has closed and
    // its answer has been read.
    auto sheet = std::make_unique<ChoiceSheetModel>(QString(), std::move(rows));
    auto showing = context.sheets->show(QStringLiteral("choiceSheet"), sheet.get());
    co_await showing;
    const std::optional<QString> word = sheet->answer();
    if (!word || entryGone(context) || !api)
        co_return;
    // Going live skips readyToPost and takes a default DiscoverMe, as no account record has been
    // read on this path.
    if (*word == QLatin1String("live")) {
        auto opening = context.open(QStringLiteral("goLive"), DiscoverMe{});
        co_await opening;
        co_return;
    }
    auto opening = openNewReel(context, *api, texts, *word == QLatin1String("record"));
    co_await opening;
}

QCoro::Task<void> openNewReel(EntryContext context, DiscoverApi& client, const DiscoverL10n& texts,
                              bool record) {
    // The block spans the account check, the profile form and the page itself, so a failure in any
    // of them is said. The lambda holds `texts` by reference, so the texts must outlive the check.
    try {
        auto say = context.say;
        auto checking = readyToPost(context, client, std::nullopt, [say, &texts] {
            if (say)
                say(texts.under16());
        });
        const std::optional<PostingRecords> records = co_await checking;
        if (!records)
            co_return;
        // The screens take the first record, as the entry started with it.
        auto opening = context.open(
            record ? QStringLiteral("reelCamera") : QStringLiteral("newReel"), records->first);
        co_await opening;
    } catch (...) {
        // errorText needs the exception still being handled, so it is called inside the catch;
        // with the screen gone, nothing is said.
        if (context.screen && context.say)
            context.say(errorText(texts, std::current_exception()));
    }
}

QCoro::Task<void> openStudio(EntryContext context, DiscoverApi& client,
                             std::optional<DiscoverMe> given) {
    // No under16 callback is passed, so an account that may not post ends here without a word.
    auto checking = readyToPost(context, client, std::move(given), nullptr);
    const std::optional<PostingRecords> records = co_await checking;
    // The studio is the profile's; a form that saved none leaves nothing to open.
    if (!records || !records->latest.profile)
        co_return;
    auto opening = context.open(QStringLiteral("studio"), records->latest);
    co_await opening;
}
