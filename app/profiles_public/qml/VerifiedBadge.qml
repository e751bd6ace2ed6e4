import QtQuick
import QtQuick.Shapes
import Varnok.L10n
import Varnok.Profiles

// The verified glyph: a gold tile behind an accent tile that carries a white check.
Item {
    id: badge
    property real size: 16
    objectName: "verified-badge"
    width: size
    height: size
    Accessible.role: Accessible.StaticText
    Accessible.name: L10n.discover.verified

    VerifiedBadgeLook {
        id: look
        size: badge.size
    }

    component Tile: Shape {
        id: tile
        property color from
        property color to
        width: look.tile
        height: look.tile
        ShapePath {
            strokeWidth: -1
            fillGradient: LinearGradient {
                x1: 0; y1: 0; x2: look.tile; y2: look.tile
                GradientStop { position: 0; color: tile.from }
                GradientStop { position: 1; color: tile.to }
            }
            startX: look.radius; startY: 0
            PathLine { x: look.tile - look.radius; y: 0 }
            PathArc { x: look.tile; y: look.radius; radiusX: look.radius; radiusY: look.radius }
            PathLine { x: look.tile; y: look.tile - look.radius }
            PathArc { x: look.tile - look.radius; y: look.tile; radiusX: look.radius; radiusY: look.radius }
            PathLine { x: look.radius; y: look.tile }
            PathArc { x: 0; y: look.tile - look.radius; radiusX: look.radius; radiusY: look.radius }
            PathLine { x: 0; y: look.radius }
            PathArc { x: look.radius; y: 0; radiusX: look.radius; radiusY: look.radius }
        }
    }

    Tile {
        x: badge.LayoutMirroring.enabled ? look.frontX : look.backX
        y: look.backY
        from: "#FFD45C"
        to: "#F2A93B"
    }
    Tile {
        id: front
        x: badge.LayoutMirroring.enabled ? look.backX : look.frontX
        y: look.frontY
        from: "#FF7A52"
        to: "#FF5A3C"
        Shape {
            readonly property real c: look.check
            x: (look.tile - c) / 2
            y: (look.tile - c) / 2
            width: c
            height: c
            ShapePath {
                strokeColor: "white"
                strokeWidth: Math.max(1, look.check * 0.14)
                fillColor: "transparent"
                capStyle: ShapePath.RoundCap
                joinStyle: ShapePath.RoundJoin
                startX: look.check * 0.18; startY: look.check * 0.52
                PathLine { x: look.check * 0.4; y: look.check * 0.74 }
                PathLine { x: look.check * 0.82; y: look.check * 0.3 }
            }
        }
    }
}
