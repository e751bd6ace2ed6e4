// The shared labels and the reel grid: counts, expiry, initials, the failure text and the tiles
// that follow their shared records.
#include "api/api_error.h"
#include "discover/discover_api.h"
#include "discover/reel_controls/reel_grid_model.h"
#include "discover/reel_controls/reel_labels.h"
#include "discover/reel_controls/report_reel.h"
#include "discover/ui/reel_sheets.h"
#include "discover/ui/shared_reel.h"
#include "kit/await.h"
#include "kit/manual_clock.h"
#include "kit/recording_proxy.h"
#include "l10n/discover/discover_l10n.h"
#include "reels_support.h"

#include <QCoro/QCoroTask>
#include <gtest/gtest.h>

using namespace std::chrono_literals;

namespace {

// The handle, the caption and the category are fixed here because later tests spell them out: id
// "r1" reads "Clip r1" in a tile label, and "food" reads "Food" once the caption is cleared.
Reel gridReel(const QString& id, int64_t likes = 0) {
    Reel r;
    r.id = id;
    r.author.handle = QStringLiteral("bob");
    r.caption = QStringLiteral("Clip ") + id;
    r.category = QStringLiteral("food");
    r.likes = likes;
    return r;
}

} // namespace

TEST(ReelLabels, ShortCountRoundsHalvesAwayFromZeroAtEachBoundary) {
    // The unit is picked before rounding, so 999500 is 999.5 thousands and reads "1000K", while
    // 1000000 is the first count in M. One decimal is kept below ten thousand: 1049 is 1.049 and
    // drops to "1K", 1050 is 1.05 and goes up to "1.1K", 9950 rounds to ten and loses its decimal.
    // Millions keep the decimal at any size shown here, as in "2147.5M". The row 1250000 pins the
    // half: rounding to even would give 1.2M.
    const std::vector<std::pair<int64_t, const char*>> cases{
        {0, "0"},          {999, "999"},      {1000, "1K"},
        {1049, "1K"},      {1050, "1.1K"},    {1234, "1.2K"},
        {9949, "9.9K"},    {9950, "10K"},     {9999, "10K"},
        {10000, "10K"},    {12345, "12K"},    {999499, "999K"},
        {999500, "1000K"}, {999999, "1000K"}, {1000000, "1M"},
        {1250000, "1.3M"}, {2000000, "2M"},   {2147483647, "2147.5M"},
    };
    for (const auto& [n, want] : cases)
        EXPECT_EQ(shortCount(n).toStdString(), want) << n;
}

TEST(ReelLabels, DisappearsLabelRoundsUpToHoursThenDays) {
    const DiscoverL10n& t = reels_support::english();
    kit::ManualClock clock;
    // Microseconds are fine enough for the second, minute and hour literals to convert without
    // loss. Hours round up first and the unit follows from the result: 61 min is 2 hours, 47 h
    // stays in hours, and 49 h is just over two days, so it reads as 3.
    const std::vector<std::pair<std::chrono::microseconds, const char*>> cases{
        {30min, "Disappears in 1 hour"},
        {60min, "Disappears in 1 hour"},
        {61min, "Disappears in 2 hours"},
        {47h, "Disappears in 47 hours"},
        // 47 h 30 rounds up to 48 hours, which reads as days.
        {47h + 30min, "Disappears in 2 days"},
        {48h, "Disappears in 2 days"},
        {49h, "Disappears in 3 days"},
        // The remainder below a minute is dropped before rounding.
        {60min + 59s, "Disappears in 1 hour"},
        // A past expiry still reads as the least there is.
        {-5min, "Disappears in 1 hour"},
    };
    for (const auto& [left, want] : cases) {
        // The expiry is set from the same clock that the label is given, so the time left is the
        // row's value and does not depend on the machine's time.
        const auto label = disappearsLabel(t, clock.now() + left, clock);
        ASSERT_TRUE(label.has_value());
        EXPECT_EQ(label->toStdString(), want) << left.count();
    }
    // A reel without an expiry gives an empty optional rather than an empty text, which is what
    // lets the reach badge tell the two apart.
    EXPECT_FALSE(disappearsLabel(t, std::nullopt, clock).has_value());
}

TEST(ReelLabels, ReachBadgeShowsOnlyForContactsOrAnExpiry) {
    const DiscoverL10n& t = reels_support::english();
    kit::ManualClock clock;
    const std::optional<Time> soon = clock.now() + 3h;
    // In the four rows the badge is shown exactly when the contacts mark or the label is there, so
    // "everyone" without an expiry is the one combination that hides it.
    struct Case {
        const char* audience;
        std::optional<Time> expiry;
        bool shown, contacts, label;
    };
    const std::vector<Case> cases{
        {"everyone", std::nullopt, false, false, false},
        {"everyone", soon, true, false, true},
        {"contacts", std::nullopt, true, true, false},
        {"contacts", soon, true, true, true},
    };
    for (const Case& c : cases) {
        const ReachBadgeLook look = reachBadge(t, QString::fromLatin1(c.audience), c.expiry, clock);
        EXPECT_EQ(look.shown(), c.shown) << c.audience;
        EXPECT_EQ(look.contacts, c.contacts) << c.audience;
        EXPECT_EQ(look.label.has_value(), c.label) << c.audience;
    }
}

TEST(ReelLabels, InitialsTakeWholeCodePointsOfTheFirstTwoWords) {
    struct Case {
        const char* displayName;
        const char* handle;
        const char* want;
    };
    // Runs of blanks, tabs and line breaks all part words, and a third word is ignored. The
    // four-byte character takes two UTF-16 units, so cutting after one QChar would leave half a
    // pair. Upper-casing can lengthen the text: the sharp s becomes "SS", hence "SSQ". With an
    // empty display name the trimmed handle is used, and "bob_k" counts as one word.
    const std::vector<Case> cases{
        {"  a  b c ", "h", "AB"},
        {"\xF0\x9F\x98\x80 x", "h", "\xF0\x9F\x98\x80X"},
        {"", "", ""},
        {"", "  bob_k ", "B"},
        {"\xC3\x9F q", "h", "SSQ"},
        {"ann\tlee\nmoe", "h", "AL"},
    };
    for (const Case& c : cases) {
        PublicProfile p;
        // The rows hold raw UTF-8 bytes, so they must be decoded as UTF-8; Latin-1 would turn each
        // byte into a character of its own.
        p.displayName = QString::fromUtf8(c.displayName);
        p.handle = QString::fromUtf8(c.handle);
        EXPECT_EQ(initials(p), QString::fromUtf8(c.want)) << c.displayName;
    }
}

TEST(ReelLabels, ErrorTextLooksAtTheStatusBeforeTheCode) {
    const DiscoverL10n& t = reels_support::english();
    // The code "likes_off" appears under two statuses to show the order: with 429 it asks to retry
    // later, with 403 it reads as its own text. The last row is a null exception_ptr, which
    // std::rethrow_exception may not be given, so errorText needs a path for it that does not
    // rethrow.
    const std::vector<std::pair<std::exception_ptr, QString>> cases{
        {std::make_exception_ptr(ApiError(429, QStringLiteral("likes_off"))), t.retryLater()},
        {std::make_exception_ptr(ApiError(429, QStringLiteral("rate_limited"))), t.retryLater()},
        {std::make_exception_ptr(ApiError(409, QStringLiteral("handle_taken"))), t.handleTaken()},
        {std::make_exception_ptr(ApiError(403, QStringLiteral("likes_off"))), t.likesOffError()},
        {std::make_exception_ptr(ApiError::network()), t.genericError()},
        {std::make_exception_ptr(std::runtime_error("x")), t.genericError()},
        {std::exception_ptr(), t.genericError()},
    };
    for (const auto& [failure, want] : cases)
        EXPECT_EQ(errorText(t, failure), want);
}

TEST(ReelLabels, LookupsFallBackAsEachTableSays) {
    const DiscoverL10n& t = reels_support::english();
    EXPECT_EQ(categoryLabel(t, QStringLiteral("humor")), QStringLiteral("Humour"));
    // A category without an entry comes back as the word itself, so the chip still has something
    // to show.
    EXPECT_EQ(categoryLabel(t, QStringLiteral("cooking")), QStringLiteral("cooking"));
    EXPECT_EQ(statusLabel(t, QStringLiteral("approved_adult")), t.statusAdultOnly());
    // An unlisted state reads as a draft, unlike categories and rules, which echo the code.
    EXPECT_EQ(statusLabel(t, QStringLiteral("uploading")), t.statusDraft());
    EXPECT_EQ(ruleLabel(t, QStringLiteral("R2.3")), t.ruleR23());
    // The same unknown code "R9.9" is echoed here but reads as "other" through reasonLabel below;
    // swapping the two lookups would change what the user sees.
    EXPECT_EQ(ruleLabel(t, QStringLiteral("R9.9")), QStringLiteral("R9.9"));
    // Reasons come in two forms, rule codes and plain words, and reasonLabel has to resolve both.
    EXPECT_EQ(reasonLabel(t, QStringLiteral("R1.2")), t.ruleR12());
    EXPECT_EQ(reasonLabel(t, QStringLiteral("sexual")), t.reasonSexual());
    EXPECT_EQ(reasonLabel(t, QStringLiteral("spam")), t.reasonSpam());
    EXPECT_EQ(reasonLabel(t, QStringLiteral("R9.9")), t.reasonOther());
    EXPECT_EQ(reasonLabel(t, QStringLiteral("other")), t.reasonOther());
    // Every chip word has a label of its own.
    for (const QString& word : categoryWords())
        EXPECT_NE(categoryLabel(t, word), word) << word.toStdString();
    // Every offered report reason has a label of its own.
    QStringList labels;
    for (const QString& reason : reportReasonOrder())
        labels << reasonLabel(t, reason);
    // A reason without a text would fall back to the "other" label, which the offered reason
    // "other" already holds, so the list would shrink by one and the sizes would differ.
    labels.removeDuplicates();
    EXPECT_EQ(labels.size(), reportReasonOrder().size());
}

TEST(ReelLabels, EveryCodeReadsItsOwnTextInTranslatedCatalogues) {
    using Getter = QString (DiscoverL10n::*)() const;
    // The expected text is read through a member pointer from the same catalogue, so the table
    // holds no translations and serves all the languages below. The last two rows pin the
    // fallback: an empty state and a capitalised "Approved" both read as a draft, so matching is
    // case-sensitive.
    const std::vector<std::pair<const char*, Getter>> states{
        {"screening", &DiscoverL10n::statusScreening},
        {"pending", &DiscoverL10n::statusPending},
        {"approved", &DiscoverL10n::statusApproved},
        {"approved_all_ages", &DiscoverL10n::statusApprovedAll},
        {"approved_adult", &DiscoverL10n::statusAdultOnly},
        {"sensitive", &DiscoverL10n::statusSensitive},
        {"rejected", &DiscoverL10n::statusRejected},
        {"hidden", &DiscoverL10n::statusHidden},
        {"blocked_csam", &DiscoverL10n::statusBlocked},
        {"", &DiscoverL10n::statusDraft},
        {"Approved", &DiscoverL10n::statusDraft},
    };
    // Plain words and rule codes are mixed on purpose of coverage, and lower-case "r1.1" matches
    // no rule, so it reads as "other".
    const std::vector<std::pair<const char*, Getter>> reasons{
        {"violence", &DiscoverL10n::reasonViolence},
        {"harassment", &DiscoverL10n::reasonHarassment},
        {"hate", &DiscoverL10n::reasonHate},
        {"self_harm", &DiscoverL10n::reasonSelfHarm},
        {"minor_safety", &DiscoverL10n::reasonMinorSafety},
        {"false_info", &DiscoverL10n::reasonFalseInfo},
        {"R1.6", &DiscoverL10n::ruleR16},
        {"R2.4", &DiscoverL10n::ruleR24},
        {"r1.1", &DiscoverL10n::reasonOther},
    };
    for (const char* lang : {"ar", "ckb", "de", "fa", "ur"}) {
        const auto texts = lookupDiscoverL10n(Locale(QString::fromLatin1(lang)));
        for (const auto& [code, getter] : states)
            EXPECT_EQ(statusLabel(*texts, QString::fromLatin1(code)), ((*texts).*getter)())
                << lang << " state " << code;
        for (const auto& [code, getter] : reasons)
            EXPECT_EQ(reasonLabel(*texts, QString::fromLatin1(code)), ((*texts).*getter)())
                << lang << " reason " << code;
        // The fallback to the raw code holds in translated catalogues too, for rules here and for
        // categories in the next check.
        EXPECT_EQ(ruleLabel(*texts, QStringLiteral("R3.1")), QStringLiteral("R3.1")) << lang;
        EXPECT_EQ(categoryLabel(*texts, QStringLiteral("gaming")), QStringLiteral("gaming"))
            << lang;
        // In a translated catalogue every chip word reads a text of its own, not the code.
        QStringList chips;
        for (const QString& word : categoryWords())
            chips << categoryLabel(*texts, word);
        chips.removeDuplicates();
        EXPECT_EQ(chips.size(), categoryWords().size()) << lang;
        // Each code is sought in the whole chip list, so a label that equals some other category's
        // code fails as well.
        for (const QString& word : categoryWords())
            EXPECT_FALSE(chips.contains(word)) << lang << " " << word.toStdString();
    }
}

TEST(ReelGrid, TilesAnnounceOneLabelWithTheVerifiedWordOnlyWhenVerified) {
    const DiscoverL10n& t = reels_support::english();
    Reel plain = gridReel(QStringLiteral("r1"));
    // Copying the plain reel leaves the verified flag as the sole difference between the two
    // labels.
    Reel verified = plain;
    verified.author.verified = true;
    EXPECT_EQ(reelTileLabel(t, plain), QStringLiteral("@bob: Clip r1"));
    EXPECT_EQ(reelTileLabel(t, verified), QStringLiteral("@bob (Verified): Clip r1"));
}

TEST(ReelGrid, RowsShowCoverMarksAndLinesAndFollowTheSharedRecord) {
    const DiscoverL10n& t = reels_support::english();
    // The grid below is given this list's address, so the list is declared first and is destroyed
    // after the grid.
    ReelList list;
    Reel a = gridReel(QStringLiteral("a"), 1);
    a.coverUrl = QStringLiteral("http://127.0.0.1:9/c.jpg");
    a.pinned = true;
    a.photoUrls = {QStringLiteral("http://127.0.0.1:9/1.jpg"),
                   QStringLiteral("http://127.0.0.1:9/2.jpg")};
    // 1250 likes are 1.25 thousands, which round to "1.3K" in the hearts line. The caption is
    // cleared so that the text line has to fall back to the category label.
    Reel b = gridReel(QStringLiteral("b"), 1250);
    b.caption.clear();
    b.coverUrl = QStringLiteral("file:///etc/passwd");
    b.photoUrls = {QStringLiteral("http://127.0.0.1:9/1.jpg")};
    Reel c = gridReel(QStringLiteral("c"));
    list.reset(QList<Reel>{a, b, c});

    std::vector<int> opened;
    ReelGridModel grid(
        &list, t, [&](int i) { opened.push_back(i); }, QStringLiteral("Pinned"));
    ASSERT_EQ(grid.count(), 3);
    // Three tiles fill two rows, and the fourth one appended later still gives two, so a row holds
    // two tiles.
    EXPECT_EQ(grid.gridRows(), 2);
    auto at = [&](int row, ReelGridModel::Role role) { return grid.data(grid.index(row), role); };

    EXPECT_EQ(at(0, ReelGridModel::KeyRole).toString(), QStringLiteral("reel-tile-a"));
    EXPECT_EQ(at(0, ReelGridModel::CoverRole).toString(),
              QStringLiteral("http://127.0.0.1:9/c.jpg"));
    EXPECT_TRUE(at(0, ReelGridModel::SeveralPhotosRole).toBool());
    EXPECT_EQ(at(0, ReelGridModel::PinnedChipRole).toString(), QStringLiteral("Pinned"));
    // A single like takes the singular form; the next tile's 1250 takes the plural with the
    // shortened count.
    EXPECT_EQ(at(0, ReelGridModel::HeartsLineRole).toString(), QStringLiteral("1 heart"));
    // A cover the app may not load shows the empty box; one photo is no stack.
    EXPECT_EQ(at(1, ReelGridModel::CoverRole).toString(), QString());
    EXPECT_FALSE(at(1, ReelGridModel::SeveralPhotosRole).toBool());
    EXPECT_EQ(at(1, ReelGridModel::TextLineRole).toString(), QStringLiteral("Food"));
    EXPECT_EQ(at(1, ReelGridModel::HeartsLineRole).toString(), QStringLiteral("1.3K hearts"));
    EXPECT_EQ(at(1, ReelGridModel::PinnedChipRole).toString(), QString());

    // A like on the viewer's page reaches the tile through the shared record.
    int changedRow = -1;
    QObject::connect(&grid, &QAbstractItemModel::dataChanged,
                     [&](const QModelIndex& from, const QModelIndex&) { changedRow = from.row(); });
    // The change is made on the record itself and not through the grid, so the row number arrives
    // solely by way of the grid's own dataChanged signal.
    list.at(2)->update([](Reel& r) { r.likes = 2; });
    EXPECT_EQ(changedRow, 2);
    EXPECT_EQ(at(2, ReelGridModel::HeartsLineRole).toString(), QStringLiteral("2 hearts"));

    // Row 1 exists; 3 equals the count and is one past the end, and -1 lies before the start. The
    // two bad rows must be ignored without calling back, which leaves a single entry in the opened
    // list.
    grid.open(1);
    grid.open(3);
    grid.open(-1);
    EXPECT_EQ(opened, std::vector<int>{1});

    list.append(QList<Reel>{gridReel(QStringLiteral("d"))});
    EXPECT_EQ(grid.gridRows(), 2);
    // Records dropped by a reset no longer reach the grid.
    SharedReelPtr old = list.at(0);
    list.reset(QList<Reel>{gridReel(QStringLiteral("e"))});
    // The earlier update left a row number here, so the marker goes back to -1, which no row can
    // have, before the dropped record changes.
    changedRow = -1;
    old->update([](Reel& r) { r.likes = 9; });
    EXPECT_EQ(changedRow, -1);
    EXPECT_EQ(grid.count(), 1);
}

TEST(ReelGrid, AGridWithoutAPinnedLabelShowsNoChip) {
    ReelList list;
    Reel a = gridReel(QStringLiteral("a"));
    a.pinned = true;
    list.reset(QList<Reel>{a});
    // The open callback is left empty because no tile is opened in this test; the pinned label is
    // left out, which alone decides that a pinned reel has no chip.
    ReelGridModel grid(&list, reels_support::english(), {});
    EXPECT_EQ(grid.data(grid.index(0), ReelGridModel::PinnedChipRole).toString(), QString());
}

namespace {

// The proxy is declared before the client that talks to its address, so it is built first and
// destroyed last.
struct ReportWorld {
    kit::RecordingProxy proxy;
    std::unique_ptr<DiscoverApi> api;
    ReelSheetHost host;
    QObject screen;
    QStringList said;

    explicit ReportWorld(kit::ProxyAnswer answer) {
        // The answer is set for any request before the client exists, so no request can arrive
        // without one.
        proxy.answer(kit::RecordingProxy::any(), answer);
        api = reels_support::client(proxy.url());
    }
    // Starts the report, answers the sheet as `answer` says, and gives the outcome.
    bool report(const std::function<void(ChoiceSheetModel&)>& answer) {
        // The task is started but not awaited yet: it stops at the sheet and needs the answer
        // given below before it can finish. Awaiting it here would wait for a choice that nobody
        // makes.
        auto running = reportReel(
            &screen, host, *api, reels_support::english(), [this](const QString& t) { said << t; },
            QStringLiteral("a/b"));
        kit::spin();
        auto* sheet = qobject_cast<ChoiceSheetModel*>(host.model());
        // An exception is used because the fatal gtest assertions return without a value and do
        // not compile in a function that returns bool.
        if (!sheet)
            throw std::runtime_error("no sheet shown");
        answer(*sheet);
        return kit::await(std::move(running));
    }
};

} // namespace

TEST(ReelReport, TheReasonSheetOffersTheFixedOrderUnderTheReelTitle) {
    ReportWorld world(kit::ProxyAnswer{200, "{}", {}});
    QStringList keys;
    QString title;
    // Title and keys are copied out while the sheet is open, since the sheet is gone by the time
    // they are compared.
    world.report([&](ChoiceSheetModel& sheet) {
        title = sheet.title();
        for (const auto& row : sheet.rows())
            keys << row.key;
        // Dismissing ends the waiting report; without it the await in the helper would have no
        // outcome to return.
        sheet.dismiss();
    });
    EXPECT_EQ(title, reels_support::english().reportTitle());
    EXPECT_EQ(keys,
              (QStringList{"report-reason-R1.2", "report-reason-R1.4", "report-reason-R1.3",
                           "report-reason-R1.6", "report-reason-R1.1", "report-reason-R1.5",
                           "report-reason-R2.1", "report-reason-R2.2", "report-reason-R2.3",
                           "report-reason-R2.4", "report-reason-spam", "report-reason-other"}));
    EXPECT_EQ(world.host.depth(), 0);
}

TEST(ReelReport, OnlyAChosenReasonIsSentAndEachOutcomeIsSaid) {
    const DiscoverL10n& t = reels_support::english();
    struct Case {
        const char* name;
        kit::ProxyAnswer answer;
        const char* choice; // nullptr: dismissed
        bool screenGone;
        bool result;
        QStringList said;
        int sent;
    };
    // A dismissed sheet and a vanished screen both end in false with nothing sent and nothing
    // said. The limit row also ends in false, but its request did go out and the user is told to
    // retry later.
    const std::vector<Case> cases{
        {"dismissed", {200, "{}", {}}, nullptr, false, false, {}, 0},
        {"sent", {200, "{}", {}}, "R2.3", false, true, {t.reported()}, 1},
        {"limit",
         {429, R"({"error":"rate_limited"})", {}},
         "spam",
         false,
         false,
         {t.retryLater()},
         1},
        {"screen gone", {200, "{}", {}}, "spam", true, false, {}, 0},
    };
    for (const Case& c : cases) {
        ReportWorld world(c.answer);
        auto* screen = new QObject;
        // The steps of ReportWorld::report are written out here because the screen has to be
        // deleted between the sheet's appearance and the choice.
        auto running = reportReel(
            screen, world.host, *world.api, t, [&](const QString& text) { world.said << text; },
            QStringLiteral("a/b"));
        kit::spin();
        auto* sheet = qobject_cast<ChoiceSheetModel*>(world.host.model());
        ASSERT_NE(sheet, nullptr) << c.name;
        // The exchange leaves a null pointer behind, so the delete at the end of the loop does
        // nothing in this case instead of freeing the object twice.
        if (c.screenGone)
            delete std::exchange(screen, nullptr);
        if (c.choice)
            sheet->choose(QString::fromLatin1(c.choice));
        else
            sheet->dismiss();
        EXPECT_EQ(kit::await(std::move(running)), c.result) << c.name;
        EXPECT_EQ(world.said, c.said) << c.name;
        int sent = 0;
        for (const auto& r : world.proxy.requests()) {
            // The id "a/b" must travel as "a%2Fb"; with a bare slash it would split into two path
            // segments and the target would not match. Other requests the proxy may have recorded
            // are not counted.
            if (r.method == "POST" && r.target == "/discover/v1/reels/a%2Fb/report") {
                ++sent;
                EXPECT_EQ(r.body, QByteArray(R"({"reason":")") + c.choice + "\"}") << c.name;
            }
        }
        EXPECT_EQ(sent, c.sent) << c.name;
        delete screen;
    }
}
