/*
 * Builds the rows of the more menu and the share sheet, and the text of the "why" dialog, from the
 * reel's current state. Each row carries a word that perform in reel_actions.cpp compares
 * literally, so a word changed here must change there too, or tapping the row does nothing.
 * Nothing is stored: the rows are a snapshot, built anew for each sheet.
 */
#include "discover/reel_actions/reel_menus.h"

#include "discover/reel_records.h"
#include "l10n/discover/discover_l10n.h"

namespace {

// The key is prefix plus word, so the same action has a distinct key in each sheet: "more-why" and
// "share-why", both with the word "why".
ChoiceSheetModel::Row menuRow(const char* prefix, const QString& word, const QString& icon,
                              const QString& label, bool warning = false) {
    return {word, QLatin1String(prefix) + word, icon, label, warning};
}

} // namespace

QList<ChoiceSheetModel::Row> moreMenuRows(const DiscoverL10n& t, const Reel& reel) {
    QList<ChoiceSheetModel::Row> rows;
    const char* p = "more-";
    if (reel.mine) {
        // The labels of these three rows name what a tap will do, not the present state: a pinned
        // reel offers unpin.
        rows << menuRow(p, QStringLiteral("pin"), QStringLiteral("pin"),
                        reel.pinned ? t.unpin() : t.pin());
        rows << menuRow(p, QStringLiteral("comments_choice"), QStringLiteral("comment"),
                        reel.commentsOff ? t.turnOnComments() : t.turnOffComments());
        rows << menuRow(p, QStringLiteral("likes_choice"),
                        reel.likesOff ? QStringLiteral("heart") : QStringLiteral("heart-filled"),
                        reel.likesOff ? t.turnOnLikes() : t.turnOffLikes());
    }
    if (reel.canDownload)
        rows << menuRow(p, QStringLiteral("download"), QStringLiteral("download"), t.download());
    rows << menuRow(p, QStringLiteral("link"), QStringLiteral("globe"), t.copyLink());
    rows << menuRow(p, QStringLiteral("saved"), QStringLiteral("bookmark"), t.savedVideos());
    // Not offered to the owner, like the report row at the end. Another person's reel without
    // download gives link, saved, not_interested, why, rules, report.
    if (!reel.mine)
        rows << menuRow(p, QStringLiteral("not_interested"), QStringLiteral("block"),
                        t.notInterested());
    rows << menuRow(p, QStringLiteral("why"), QStringLiteral("sparkle"), t.whyThisPost());
    rows << menuRow(p, QStringLiteral("rules"), QStringLiteral("shield"), t.rulesTitle());
    if (!reel.mine)
        rows << menuRow(p, QStringLiteral("report"), QStringLiteral("flag"), t.report(), true);
    return rows;
}

// For the owner's reel without download this gives external and link outside, then save and why
// under more.
ShareSheetRows shareSheetRows(const DiscoverL10n& t, const Reel& reel) {
    ShareSheetRows out;
    const char* p = "share-";
    // Owners get no repost row for their own reel.
    if (!reel.mine)
        out.outside << menuRow(p, QStringLiteral("repost"), QStringLiteral("repeat"),
                               reel.reposted ? t.unrepost() : t.repostToProfile());
    out.outside << menuRow(p, QStringLiteral("external"), QStringLiteral("forward"), t.otherApps());
    out.outside << menuRow(p, QStringLiteral("link"), QStringLiteral("globe"), t.copyLink());
    out.more << menuRow(p, QStringLiteral("save"),
                        reel.saved ? QStringLiteral("bookmark-filled") : QStringLiteral("bookmark"),
                        reel.saved ? t.unsave() : t.save());
    if (reel.canDownload)
        out.more << menuRow(p, QStringLiteral("download"), QStringLiteral("download"),
                            t.download());
    if (!reel.mine)
        out.more << menuRow(p, QStringLiteral("not_interested"), QStringLiteral("block"),
                            t.notInterested());
    out.more << menuRow(p, QStringLiteral("why"), QStringLiteral("sparkle"), t.whyThisPost());
    if (!reel.mine)
        out.more << menuRow(p, QStringLiteral("report"), QStringLiteral("flag"), t.report(), true);
    return out;
}

QString whyText(const DiscoverL10n& t, const Reel& reel) {
    // Ownership is tested first, so an own reel gets the owner's text whatever the following flag
    // says.
    const QString about = reel.mine        ? t.whyMine()
                          : reel.following ? t.whyFollowing(reel.author.handle)
                                           : t.whyForYou();
    return about + QStringLiteral("\n\n") + t.whyGeneral();
}
