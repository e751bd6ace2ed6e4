#pragma once

#include "calls/group/live_kit_group_room.h"

#include <QHash>
#include <QList>
#include <QPointer>
#include <QSizeF>
#include <QString>
#include <optional>

class CallsL10n;
class VideoTrack;
struct GroupCallSession;
struct GroupPeer;
struct Time;

// The words for a group call refusal code; unknown codes read as "Couldn't join the call.".
QString groupCallErrorText(const CallsL10n& texts, const QString& code);
// The group's title trimmed, or the catalogue's word for an unnamed group.
QString groupCallName(const std::optional<QString>& title, const CallsL10n& texts);
// Time since connecting: "MM:SS" below an hour, "H:MM:SS" from one hour on.
QString groupCallClock(const GroupCallSession& call, Time now);
// One or two user-perceived characters of a name, upper-cased; "?" for no name.
QString callInitials(const QString& name);

// The initials of the names seen so far: lists rebuilt on every change walk each name's
// graphemes once.
class InitialsCache {
public:
    QString of(const QString& name);

private:
    QHash<QString, QString> known_;
};

// One tile of the in-call grid.
struct GroupTile {
    QString id; // account id ":" device id
    QString name;
    bool camera = false;
    bool muted = false;
    QPointer<VideoTrack> track;
    bool mirror = false;
    // Shown with video: one of the first 16 cameras.
    bool video = false;
};

// The own tile, then the peers; the first 16 tiles with the camera on come first and show
// video, every other tile follows in its order with initials. `nameOf` names an account.
template <typename NameOf>
QList<GroupTile> groupTiles(const GroupTile& own, const QList<GroupPeer>& peers, NameOf nameOf);
// Places the video tiles first; used by groupTiles.
QList<GroupTile> orderTiles(QList<GroupTile> tiles);

struct GridGeometry {
    int columns = 1;
    int rows = 0;
    QSizeF cell; // width and height of one cell
    static constexpr double kGap = 6;
    friend bool operator==(const GridGeometry&, const GridGeometry&) = default;
};
// 1, 2, 3 or 4 columns for up to 1, 4, 9 or more tiles; the cell height is the area's share
// held between 0.75 and 1.6 times the cell width.
GridGeometry gridGeometry(int tiles, QSizeF area);

template <typename NameOf>
QList<GroupTile> groupTiles(const GroupTile& own, const QList<GroupPeer>& peers, NameOf nameOf) {
    QList<GroupTile> tiles;
    tiles.reserve(peers.size() + 1);
    tiles.push_back(own);
    tiles.back().mirror = true;
    for (const GroupPeer& p : peers) {
        GroupTile t;
        t.id = p.identity;
        // The account is the part before the first ":"; left() shares the whole id when none.
        t.name = nameOf(p.identity.left(p.identity.indexOf(u':')));
        t.camera = p.camera;
        t.muted = p.muted;
        t.track = p.track;
        tiles.push_back(std::move(t));
    }
    return orderTiles(std::move(tiles));
}
