// The rows of a reel's more menu and share sheet over mine, saved, downloadable and reposted,
// and the "why" texts.
#include "discover/reel_actions/reel_menus.h"
#include "discover/reel_records.h"
#include "reels_support.h"
#include "theme/icons.h"

#include <gtest/gtest.h>

namespace {

// The three flags that the tests vary most are parameters; pinned, reposted, following and the
// like keep their defaults until a test sets them.
Reel menuReel(bool mine, bool saved, bool canDownload) {
    Reel r;
    r.id = QStringLiteral("r");
    r.author.handle = QStringLiteral("bob");
    r.mine = mine;
    r.saved = saved;
    r.canDownload = canDownload;
    return r;
}

// The result keeps the order of the rows, so comparing it with a list of keys checks the order as
// well as the content.
QStringList keysOf(const QList<ChoiceSheetModel::Row>& rows) {
    QStringList out;
    for (const auto& r : rows)
        out << r.key;
    return out;
}

} // namespace

TEST(ReelMenus, TheMoreMenuOffersItsRowsInOrderForMineAndDownloadable) {
    struct Case {
        bool mine, canDownload;
        QStringList keys;
    };
    // An own reel gains the pin, comments and likes rows at the top and loses "not interested" and
    // "report". A downloadable one gains a single row, placed right before the link, whoever owns
    // it.
    const std::vector<Case> cases{
        {false,
         false,
         {"more-link", "more-saved", "more-not_interested", "more-why", "more-rules",
          "more-report"}},
        {false,
         true,
         {"more-download", "more-link", "more-saved", "more-not_interested", "more-why",
          "more-rules", "more-report"}},
        {true,
         false,
         {"more-pin", "more-comments_choice", "more-likes_choice", "more-link", "more-saved",
          "more-why", "more-rules"}},
        {true,
         true,
         {"more-pin", "more-comments_choice", "more-likes_choice", "more-download", "more-link",
          "more-saved", "more-why", "more-rules"}},
    };
    for (const Case& c : cases) {
        const auto rows =
            moreMenuRows(reels_support::english(), menuReel(c.mine, false, c.canDownload));
        EXPECT_EQ(keysOf(rows), c.keys) << c.mine << c.canDownload;
        for (const auto& row : rows) {
            // The equality works both ways: the report row must carry the warning look and no
            // other row may, so an own reel's menu has none.
            EXPECT_EQ(row.warning, row.word == QLatin1String("report")) << row.key.toStdString();
            // An unknown name draws nothing.
            EXPECT_TRUE(iconKnown(row.icon)) << row.key.toStdString();
        }
    }
}

TEST(ReelMenus, TheOwnersRowsNameWhatATapWouldDo) {
    const DiscoverL10n& t = reels_support::english();
    Reel r = menuReel(true, false, false);
    // The reel is captured by reference and the rows are built anew on each call, so the flags set
    // between the two calls show in the second result.
    auto labels = [&] {
        QStringList out;
        // The first three rows are the owner's switches just because this reel is one's own; on
        // another's reel the same slice would hold other rows.
        for (const auto& row : moreMenuRows(t, r).mid(0, 3))
            out << row.label;
        return out;
    };
    // A label names the change and not the present state: with comments on it offers to turn them
    // off, and the other way round below.
    EXPECT_EQ(labels(), (QStringList{t.pin(), t.turnOffComments(), t.turnOffLikes()}));
    r.pinned = true;
    r.commentsOff = true;
    r.likesOff = true;
    EXPECT_EQ(labels(), (QStringList{t.unpin(), t.turnOnComments(), t.turnOnLikes()}));
}

TEST(ReelMenus, TheShareSheetRowsFollowMineSavedDownloadAndRepost) {
    const DiscoverL10n& t = reels_support::english();
    struct Case {
        bool mine, saved, canDownload, reposted;
        QStringList outside, more;
        QString repostLabel, saveLabel, saveIcon;
    };
    // An own reel loses the repost, "not interested" and "report" rows. Its repost label stays
    // empty because the loop does not compare it. The second row sets all flags but mine, so both
    // toggles show their undoing text.
    const std::vector<Case> cases{
        {false,
         false,
         false,
         false,
         {"share-repost", "share-external", "share-link"},
         {"share-save", "share-not_interested", "share-why", "share-report"},
         t.repostToProfile(),
         t.save(),
         "bookmark"},
        {false,
         true,
         true,
         true,
         {"share-repost", "share-external", "share-link"},
         {"share-save", "share-download", "share-not_interested", "share-why", "share-report"},
         t.unrepost(),
         t.unsave(),
         "bookmark-filled"},
        {true,
         false,
         true,
         false,
         {"share-external", "share-link"},
         {"share-save", "share-download", "share-why"},
         QString(),
         t.save(),
         "bookmark"},
    };
    for (const Case& c : cases) {
        Reel r = menuReel(c.mine, c.saved, c.canDownload);
        r.reposted = c.reposted;
        const ShareSheetRows rows = shareSheetRows(t, r);
        EXPECT_EQ(keysOf(rows.outside), c.outside);
        EXPECT_EQ(keysOf(rows.more), c.more);
        // On an own reel the first outside row is "share-external", so comparing its label with
        // the repost text would be wrong there.
        if (!c.mine) {
            EXPECT_EQ(rows.outside.first().label, c.repostLabel);
        }
        // This relies on the save row coming first in the second group, which the key lists above
        // hold for all three cases.
        EXPECT_EQ(rows.more.first().label, c.saveLabel);
        // An outlined bookmark saves, a filled one shows the reel is saved.
        EXPECT_EQ(rows.more.first().icon, c.saveIcon);
        EXPECT_TRUE(iconKnown(rows.more.first().icon));
    }
}

TEST(ReelMenus, WhyTellsMineFollowingOrNewThenTheGeneralRule) {
    const DiscoverL10n& t = reels_support::english();
    Reel mine = menuReel(true, false, false);
    mine.following = true; // an own reel is one's own, whoever one follows
    Reel followed = menuReel(false, false, false);
    followed.following = true;
    const Reel other = menuReel(false, false, false);
    // The general rule follows the specific reason after a blank line in all four texts, so it is
    // joined once here.
    const QString rest = QStringLiteral("\n\n") + t.whyGeneral();
    EXPECT_EQ(whyText(t, mine), QStringLiteral("This is your own reel.") + rest);
    EXPECT_EQ(whyText(t, followed), QStringLiteral("You follow @bob.") + rest);
    EXPECT_EQ(whyText(t, other), t.whyForYou() + rest);
    Reel nameless = followed;
    // The copy still has following set, so clearing the handle does not move it to another reason:
    // the sentence stays and a bare "@" remains where the name would be.
    nameless.author.handle.clear();
    EXPECT_EQ(whyText(t, nameless), QStringLiteral("You follow @.") + rest);
}
