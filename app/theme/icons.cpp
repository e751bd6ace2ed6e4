/*
 * Keeps the icons as small SVG fragments on a 24 by 24 grid and draws them in any colour. A lookup
 * by name finds the drawing, iconSvg() wraps its fragments in a complete SVG document with the
 * colour written in, and IconItem gives that document to a QSvgRenderer, which it keeps until the
 * name or colour changes. Painting then only places the parsed picture, so a new size or direction
 * needs no new SVG. The table is constant, and the item takes its colour from the theme tokens
 * unless one was set on it.
 */
#include "theme/icons.h"

#include "theme/tokens.h"

#include <QPainter>
#include <QSvgRenderer>
#include <algorithm>
#include <array>

namespace {

// One table entry. The pointers refer to string literals, so entries can be constexpr and stay
// valid for the whole process. Either drawing may be empty but not null, because iconSvg() reads
// its first character to decide whether to write the group. An entry may have both, as "emoji"
// does with an outlined face and filled eyes; "send" has just the filled part and "back" just the
// outline.
struct IconDrawing {
    // The key that callers pass, matched exactly, case included. Keep it ASCII, since it is read
    // as Latin-1, and unique: a second entry of the same name would be listed by iconNames() but
    // not reached by find(), which stops at the first.
    const char* name;
    // SVG elements drawn as 1.8-wide outlines, and elements filled, both in the icon's colour.
    const char* outline;
    // May repeat the outline's path: "star-rounded" does, which gives a solid star whose corners
    // are softened by the round stroke joins and whose edge lies 0.9 units further out.
    const char* filled;
    // True for a shape that points along the reading direction, such as "send" or "chevron-end".
    // Paths are stored as drawn for left-to-right text: "back" has its tip on the left, at x 8.
    // The mark does not alter the SVG text; iconDirectional() passes it on to whoever decides
    // about mirroring.
    bool directional;
};

// Small dots are filled circles rather than zero-length strokes, which some painters skip.
constexpr std::array kIcons = {
    IconDrawing{"back", "<path d='M15 5 L8 12 L15 19'/>", "", true},
    IconDrawing{"forward", "<path d='M14.5 6 L20 11.5 L14.5 17 M20 11.5 H10 Q4 11.5 4 17.5 V19'/>",
                "", true},
    IconDrawing{"reply", "<path d='M9.5 6 L4 11.5 L9.5 17 M4 11.5 H14 Q20 11.5 20 17.5 V19'/>", "",
                true},
    IconDrawing{"send", "", "<path d='M4 4.3 L20.8 12 L4 19.7 L6.6 12 Z'/>", true},
    IconDrawing{"more", "",
                "<circle cx='12' cy='5.5' r='1.9'/><circle cx='12' cy='12' r='1.9'/>"
                "<circle cx='12' cy='18.5' r='1.9'/>",
                false},
    IconDrawing{"close", "<path d='M6.5 6.5 L17.5 17.5 M17.5 6.5 L6.5 17.5'/>", "", false},
    IconDrawing{"add", "<path d='M12 5 V19 M5 12 H19'/>", "", false},
    IconDrawing{"check", "<path d='M5 12.5 L10 17.5 L19 7'/>", "", false},
    IconDrawing{"progress", "<path d='M12 3.4 A8.6 8.6 0 1 1 3.4 12'/>", "", false},
    IconDrawing{"chevron-down", "<path d='M6.5 9.5 L12 15 L17.5 9.5'/>", "", false},
    IconDrawing{"emoji",
                "<circle cx='12' cy='12' r='8.8'/><path d='M8.3 14.3 Q12 18.2 15.7 14.3'/>",
                "<circle cx='9.2' cy='10' r='1.2'/><circle cx='14.8' cy='10' r='1.2'/>", false},
    IconDrawing{"keyboard",
                "<rect x='2.8' y='6' width='18.4' height='12' rx='2.5'/><path d='M8 14.6 H16'/>",
                "<circle cx='6.8' cy='10' r='1'/><circle cx='10.3' cy='10' r='1'/>"
                "<circle cx='13.7' cy='10' r='1'/><circle cx='17.2' cy='10' r='1'/>",
                false},
    IconDrawing{
        "mic",
        "<rect x='9' y='3' width='6' height='11.5' rx='3'/>"
        "<path d='M5.5 11 Q5.5 17.5 12 17.5 Q18.5 17.5 18.5 11 M12 17.5 V21 M8.5 21 H15.5'/>",
        "", false},
    // Media controls keep their direction in right-to-left layouts.
    IconDrawing{"record", "", "<circle cx='12' cy='12' r='7'/>", false},
    IconDrawing{"stop", "", "<rect x='6' y='6' width='12' height='12' rx='2'/>", false},
    IconDrawing{"play", "", "<path d='M7.5 4.8 L19.2 12 L7.5 19.2 Z'/>", false},
    IconDrawing{"pause", "",
                "<rect x='6.4' y='4.8' width='4' height='14.4' rx='1.2'/>"
                "<rect x='13.6' y='4.8' width='4' height='14.4' rx='1.2'/>",
                false},
    IconDrawing{"download", "<path d='M12 3.8 V15 M7 10.2 L12 15.2 L17 10.2 M4.6 19.8 H19.4'/>", "",
                false},
    IconDrawing{"file", "<path d='M6 3.6 H13.6 L18.6 8.6 V20.4 H6 Z M13.6 3.6 V8.6 H18.6'/>", "",
                false},
    IconDrawing{"video-note", "<circle cx='12' cy='12' r='8.8'/>",
                "<circle cx='12' cy='12' r='4.2'/>", false},
    IconDrawing{"video",
                "<rect x='2.8' y='6.2' width='12.8' height='11.6' rx='2.6'/>"
                "<path d='M15.6 10.2 L21 7.2 V16.8 L15.6 13.8'/>",
                "", false},
    IconDrawing{"call",
                "<path d='M7.2 3.5 L9.6 3.5 L11 7.9 L8.9 9.6 Q10.4 13.3 14.4 15.1 L16.1 13 "
                "L20.5 14.4 L20.5 16.8 Q20.5 20.5 16.8 20.5 Q4.2 19.6 3.5 7.2 Q3.5 3.5 7.2 3.5 "
                "Z'/>",
                "", false},
    IconDrawing{"pin",
                "<path d='M9 3.6 H15 M10.2 3.6 V9.2 L7 13.2 H17 L13.8 9.2 V3.6 M12 13.2 V20.6'/>",
                "", false},
    IconDrawing{"lock",
                "<rect x='5' y='10.5' width='14' height='10' rx='2.6'/>"
                "<path d='M8.2 10.5 V7.6 Q8.2 3.6 12 3.6 Q15.8 3.6 15.8 7.6 V10.5'/>",
                "", false},
    IconDrawing{
        "fingerprint",
        "<path d='M6.2 8.2 Q8.4 4.6 12 4.6 Q15.6 4.6 17.8 8.2 "
        "M5.2 12.6 Q5.4 7.6 12 7.6 Q18.6 7.6 18.8 12.6 "
        "M8.4 18.8 Q7.8 16.6 8 13.6 Q8.4 10.6 12 10.6 Q15.6 10.6 16 13.6 Q16.2 16.2 15 19.4 "
        "M12 13.6 Q12.2 17.2 10.8 20 M18.8 15.8 Q18.6 17 18.2 18'/>",
        "", false},
    IconDrawing{"laptop",
                "<rect x='5' y='5.5' width='14' height='9.6' rx='1.4'/>"
                "<path d='M2.8 18.4 H21.2 L19.6 15.1 H4.4 Z'/>",
                "", false},
    IconDrawing{"laptop-mac",
                "<rect x='4.6' y='5.2' width='14.8' height='10' rx='2.2'/>"
                "<path d='M2.6 18.6 Q2.6 17.6 3.6 17.6 H20.4 Q21.4 17.6 21.4 18.6 H2.6 Z'/>",
                "", false},
    IconDrawing{"laptop-windows",
                "<rect x='5' y='5.5' width='14' height='9.6' rx='0.6'/>"
                "<path d='M2.8 18.4 H21.2 M12 7.6 V13 M9.3 10.3 H14.7'/>",
                "", false},
    IconDrawing{"globe",
                "<circle cx='12' cy='12' r='8.4'/>"
                "<path d='M3.6 12 H20.4 M12 3.6 Q7.6 12 12 20.4 M12 3.6 Q16.4 12 12 20.4'/>",
                "", false},
    IconDrawing{
        "link",
        "<path d='M10.4 13.6 Q12 15.2 13.6 13.6 L17.4 9.8 Q19.2 8 17.4 6.2 Q15.6 4.4 13.8 6.2 "
        "L12.6 7.4 M13.6 10.4 Q12 8.8 10.4 10.4 L6.6 14.2 Q4.8 16 6.6 17.8 Q8.4 19.6 "
        "10.2 17.8 L11.4 16.6'/>",
        "", false},
    IconDrawing{"person-check",
                "<circle cx='9.5' cy='8' r='3.6'/>"
                "<path d='M3.4 19.6 Q3.6 13.6 9.5 13.6 Q12.6 13.6 14 15.2 M15 16.4 L17 18.4 "
                "L21 14.2'/>",
                "", false},
    IconDrawing{"share",
                "<circle cx='17.4' cy='5.8' r='2.4'/><circle cx='6.6' cy='12' r='2.4'/>"
                "<circle cx='17.4' cy='18.2' r='2.4'/>"
                "<path d='M8.7 10.8 L15.3 7 M8.7 13.2 L15.3 17'/>",
                "", false},
    IconDrawing{"qr",
                "<rect x='4' y='4' width='6.4' height='6.4' rx='1'/>"
                "<rect x='13.6' y='4' width='6.4' height='6.4' rx='1'/>"
                "<rect x='4' y='13.6' width='6.4' height='6.4' rx='1'/>",
                "<rect x='13.6' y='13.6' width='2.6' height='2.6'/>"
                "<rect x='17.4' y='17.4' width='2.6' height='2.6'/>"
                "<rect x='13.6' y='17.4' width='2.6' height='2.6'/>"
                "<rect x='17.4' y='13.6' width='2.6' height='2.6'/>",
                false},
    IconDrawing{"warning", "<path d='M12 3.8 L21 19.6 H3 Z M12 9.6 V13.6'/>",
                "<circle cx='12' cy='16.6' r='1.1'/>", false},
    IconDrawing{"shield",
                "<path d='M12 3.4 L19.5 6.4 V11.5 Q19.5 17.6 12 20.6 Q4.5 17.6 4.5 11.5 V6.4 Z'/>",
                "", false},
    IconDrawing{"clock", "<circle cx='12' cy='12' r='8.4'/><path d='M12 7.4 V12 L15.2 14'/>", "",
                false},
    IconDrawing{"bar-chart", "<path d='M4 20 H20 M7 16.6 V11 M12 16.6 V5.8 M17 16.6 V9'/>", "",
                false},
    IconDrawing{"insights", "<path d='M4 18 L9.4 12.2 L13 15.4 L20 7.6 M15.6 7.6 H20 V12'/>",
                "<circle cx='4' cy='18' r='1.4'/>", false},
    IconDrawing{"info", "<circle cx='12' cy='12' r='8.4'/><path d='M12 11 V16.4'/>",
                "<circle cx='12' cy='7.8' r='1.1'/>", false},
    IconDrawing{
        "film",
        "<rect x='4.2' y='4.4' width='15.6' height='15.2' rx='2'/>"
        "<path d='M8.2 4.4 V19.6 M15.8 4.4 V19.6 M4.2 9.4 H8.2 M4.2 14.6 H8.2 M15.8 9.4 H19.8 "
        "M15.8 14.6 H19.8'/>",
        "", false},
    IconDrawing{"timer",
                "<circle cx='12' cy='13.5' r='7.4'/>"
                "<path d='M12 13.5 V9.6 M9.6 2.9 H14.4 M18.4 6.9 L19.8 5.5'/>",
                "", false},
    IconDrawing{"edit",
                "<path d='M4.2 19.8 L5 16.1 L15.6 5.5 Q17 4.1 18.4 5.5 Q19.9 7 18.5 8.4 "
                "L7.9 19 Z M13.9 7.2 L16.8 10.1'/>",
                "", false},
    IconDrawing{"delete",
                "<path d='M4.5 6.6 H19.5 M9.6 6.6 V4.2 H14.4 V6.6 M6.6 6.6 L7.5 20.2 H16.5 "
                "L17.4 6.6 M10.2 10.6 V16.2 M13.8 10.6 V16.2'/>",
                "", false},
    IconDrawing{"folder",
                "<path d='M3.5 7.2 Q3.5 5 5.7 5 H9.5 L11.5 7.2 H18.3 Q20.5 7.2 20.5 9.4 V17.3 "
                "Q20.5 19.5 18.3 19.5 H5.7 Q3.5 19.5 3.5 17.3 Z'/>",
                "", false},
    IconDrawing{"folder-add",
                "<path d='M3.5 7.2 Q3.5 5 5.7 5 H9.5 L11.5 7.2 H18.3 Q20.5 7.2 20.5 9.4 V17.3 "
                "Q20.5 19.5 18.3 19.5 H5.7 Q3.5 19.5 3.5 17.3 Z M12 10.4 V16.2 M9.1 13.3 "
                "H14.9'/>",
                "", false},
    IconDrawing{"drag", "<path d='M5 8 H19 M5 12 H19 M5 16 H19'/>", "", false},
    IconDrawing{
        "copy",
        "<path d='M9 8.4 Q9 7.2 10.2 7.2 H18.6 Q19.8 7.2 19.8 8.4 V18.6 Q19.8 19.8 18.6 19.8 "
        "H10.2 Q9 19.8 9 18.6 Z M15 4.2 H5.4 Q4.2 4.2 4.2 5.4 V15'/>",
        "", false},
    IconDrawing{"flag", "<path d='M5.4 20.6 V3.8 M5.4 4.6 H17.6 L15 8.9 L17.6 13.2 H5.4'/>", "",
                false},
    IconDrawing{"tag", "<path d='M3.6 4.6 Q3.6 3.6 4.6 3.6 H11 L20.2 12.8 L12.8 20.2 L3.6 11 Z'/>",
                "<circle cx='8.2' cy='8.2' r='1.5'/>", false},
    IconDrawing{"search", "<circle cx='10.8' cy='10.8' r='6.6'/><path d='M15.8 15.8 L20.5 20.5'/>",
                "", false},
    IconDrawing{"archive",
                "<rect x='3.4' y='4' width='17.2' height='4.6' rx='1.3'/>"
                "<path d='M5 8.6 V18.4 Q5 20 6.6 20 H17.4 Q19 20 19 18.4 V8.6 M10 12.2 H14'/>",
                "", false},
    IconDrawing{"star", "",
                "<path d='M12 3.4 L14.6 8.8 L20.5 9.5 L16.2 13.6 L17.3 19.5 L12 16.6 L6.7 19.5 "
                "L7.8 13.6 L3.5 9.5 L9.4 8.8 Z'/>",
                false},
    IconDrawing{"muted",
                "<path d='M6.2 16.6 V11 Q6.2 5.2 12 5.2 Q17.8 5.2 17.8 11 V16.6 L19.4 18.2 H4.6 "
                "Z M10 20.6 H14 M4 4 L20 20'/>",
                "", false},
    IconDrawing{"bell",
                "<path d='M6.2 16.6 V11 Q6.2 5.2 12 5.2 Q17.8 5.2 17.8 11 V16.6 L19.4 18.2 H4.6 "
                "Z M10 20.6 H14'/>",
                "", false},
    IconDrawing{"call-off",
                "<path d='M7.2 3.5 L9.6 3.5 L11 7.9 L8.9 9.6 Q10.4 13.3 14.4 15.1 L16.1 13 "
                "L20.5 14.4 L20.5 16.8 Q20.5 20.5 16.8 20.5 Q4.2 19.6 3.5 7.2 Q3.5 3.5 7.2 3.5 "
                "Z M3.6 3.6 L20.4 20.4'/>",
                "", false},
    IconDrawing{"block", "<circle cx='12' cy='12' r='8.2'/><path d='M6.2 6.2 L17.8 17.8'/>", "",
                false},
    IconDrawing{"leave",
                "<path d='M13.5 4.2 H6.2 Q4.8 4.2 4.8 5.6 V18.4 Q4.8 19.8 6.2 19.8 H13.5 "
                "M10.4 12 H20 M16.6 8.4 L20.2 12 L16.6 15.6'/>",
                "", false},
    IconDrawing{"device",
                "<rect x='4.8' y='5' width='14.4' height='10.4' rx='1.6'/>"
                "<path d='M2.8 18.6 H21.2'/>",
                "", false},
    // The phone this app runs on, and other phones: a rounder outline with a speaker slit.
    IconDrawing{"phone",
                "<rect x='6.6' y='2.8' width='10.8' height='18.4' rx='2.2'/>"
                "<path d='M10.4 18.2 H13.6'/>",
                "", false},
    IconDrawing{"phone-android",
                "<rect x='6.2' y='2.8' width='11.6' height='18.4' rx='3.2'/>"
                "<path d='M10.6 5.6 H13.4'/>",
                "<circle cx='12' cy='18.2' r='1'/>", false},
    IconDrawing{"qr-scan",
                "<path d='M3.6 8 V3.6 H8 M16 3.6 H20.4 V8 M20.4 16 V20.4 H16 M8 20.4 H3.6 V16'/>"
                "<rect x='7.4' y='7.4' width='3.4' height='3.4'/>"
                "<rect x='13.2' y='7.4' width='3.4' height='3.4'/>"
                "<rect x='7.4' y='13.2' width='3.4' height='3.4'/>",
                "<rect x='13.6' y='13.6' width='2.6' height='2.6'/>", false},
    IconDrawing{"open-external",
                "<path d='M18.6 13.4 V18.2 Q18.6 19.8 17 19.8 H5.8 Q4.2 19.8 4.2 18.2 V7 Q4.2 5.4 "
                "5.8 5.4 H10.6 M14 4.2 H19.8 V10 M19.8 4.2 L11.2 12.8'/>",
                "", true},
    IconDrawing{"key",
                "<circle cx='8' cy='14.6' r='4.4'/>"
                "<path d='M11.2 11.4 L19.6 3 M16.4 6.2 L18.8 8.6 M14.4 8.2 L16.2 10'/>",
                "", false},
    IconDrawing{"chevron-end", "<path d='M9.5 6 L15.5 12 L9.5 18'/>", "", true},
    IconDrawing{"refresh", "<path d='M19.4 12 A7.4 7.4 0 1 1 16.6 6.2 M17.2 3 V6.8 H13.4'/>", "",
                false},
    IconDrawing{"camera",
                "<path d='M4.6 7.6 H8 L9.6 5.2 H14.4 L16 7.6 H19.4 Q20.8 7.6 20.8 9 V17.6 "
                "Q20.8 19 19.4 19 H4.6 Q3.2 19 3.2 17.6 V9 Q3.2 7.6 4.6 7.6 Z'/>"
                "<circle cx='12' cy='13' r='3.4'/>",
                "", false},
    IconDrawing{"swap",
                "<path d='M4.5 8.5 H18.5 M15 5 L18.5 8.5 L15 12 M19.5 15.5 H5.5 M9 12 "
                "L5.5 15.5 L9 19'/>",
                "", false},
    IconDrawing{"update",
                "<path d='M12 3.8 V14.6 M7.4 10 L12 14.6 L16.6 10 M4.6 16.8 V20 H19.4 V16.8'/>", "",
                false},
    IconDrawing{"mail",
                "<rect x='3.2' y='5.4' width='17.6' height='13.2' rx='2.4'/>"
                "<path d='M4.2 7 L12 12.8 L19.8 7'/>",
                "", false},
    IconDrawing{"megaphone",
                "<path d='M4 10 H7.6 L17.6 5 V19 L7.6 14 H4 Z M7.6 14 L9 19.6 H11.4 L10.4 15.2 "
                "M20.4 10 V14'/>",
                "", false},
    IconDrawing{"sparkle", "",
                "<path d='M10 3.5 Q10.9 9.1 16.5 10 Q10.9 10.9 10 16.5 Q9.1 10.9 3.5 10 Q9.1 9.1 "
                "10 3.5 Z M17.5 13.5 Q17.9 16.1 20.5 16.5 Q17.9 16.9 17.5 19.5 Q17.1 16.9 14.5 "
                "16.5 Q17.1 16.1 17.5 13.5 Z'/>",
                false},
    IconDrawing{"chats",
                "<path d='M6.5 4 H17.5 Q20.5 4 20.5 7 V13.5 Q20.5 16.5 17.5 16.5 H10.5 L6 20 "
                "V16.5 Q3.5 16.3 3.5 13.5 V7 Q3.5 4 6.5 4 Z'/>",
                "", false},
    IconDrawing{"calls",
                "<path d='M7.2 3.5 L9.6 3.5 L11 7.9 L8.9 9.6 Q10.4 13.3 14.4 15.1 L16.1 13 "
                "L20.5 14.4 L20.5 16.8 Q20.5 20.5 16.8 20.5 Q4.2 19.6 3.5 7.2 Q3.5 3.5 7.2 3.5 "
                "Z'/>",
                "", false},
    IconDrawing{"reels",
                "<path d='M6 3.5 H18 Q20.5 3.5 20.5 6 V18 Q20.5 20.5 18 20.5 H6 Q3.5 20.5 3.5 18 "
                "V6 Q3.5 3.5 6 3.5 Z'/>",
                "<path d='M10 8.3 L16 12 L10 15.7 Z'/>", false},
    IconDrawing{"profile",
                "<circle cx='12' cy='7.8' r='3.8'/><path d='M4.5 20 Q4.5 13.8 12 13.8 Q19.5 13.8 "
                "19.5 20'/>",
                "", false},
    IconDrawing{"heart",
                "<path d='M12 19.5 Q3.5 14 3.5 8.8 Q3.5 5 7.3 5 Q10.2 5 12 7.8 Q13.8 5 16.7 5 "
                "Q20.5 5 20.5 8.8 Q20.5 14 12 19.5 Z'/>",
                "", false},
    IconDrawing{"heart-filled", "",
                "<path d='M12 19.5 Q3.5 14 3.5 8.8 Q3.5 5 7.3 5 Q10.2 5 12 7.8 Q13.8 5 16.7 5 "
                "Q20.5 5 20.5 8.8 Q20.5 14 12 19.5 Z'/>",
                false},
    IconDrawing{"comment",
                "<path d='M5.5 4.5 H18.5 Q20.5 4.5 20.5 6.5 V14.5 Q20.5 16.5 18.5 16.5 H10 L5.5 "
                "20 V16.5 Q3.5 16.5 3.5 14.5 V6.5 Q3.5 4.5 5.5 4.5 Z'/>",
                "", false},
    IconDrawing{"gift",
                "<path d='M4 9 H20 V12.5 H4 Z M5.5 12.5 V20 H18.5 V12.5 M12 9 V20 M12 9 Q8 9 7.5 "
                "6.5 Q7.5 4 10 4.8 Q11.6 5.6 12 9 Q12.4 5.6 14 4.8 Q16.5 4 16.5 6.5 Q16 9 12 9'/>",
                "", false},
    IconDrawing{"repeat",
                "<path d='M5 11 V9.5 Q5 7 7.5 7 H18.5 M15.5 4 L18.5 7 L15.5 10 M19 13 V14.5 Q19 "
                "17 16.5 17 H5.5 M8.5 20 L5.5 17 L8.5 14'/>",
                "", false},
    IconDrawing{"eye-off",
                "<path d='M3 12 Q7 5.5 12 5.5 Q17 5.5 21 12 Q17 18.5 12 18.5 Q7 18.5 3 12 Z "
                "M4.5 4.5 L19.5 19.5'/><circle cx='12' cy='12' r='2.8'/>",
                "", false},
    IconDrawing{"eye",
                "<path d='M3 12 Q7 5.5 12 5.5 Q17 5.5 21 12 Q17 18.5 12 18.5 Q7 18.5 3 12 Z'/>"
                "<circle cx='12' cy='12' r='2.8'/>",
                "", false},
    IconDrawing{"coin",
                "<circle cx='12' cy='12' r='8'/><path d='M12 7.5 V16.5 M9.5 9.5 H13.5 "
                "Q15 9.5 15 11 Q15 12 13.5 12 H10.5 Q9 12 9 13.5 Q9 14.5 10.5 14.5 H14.5'/>",
                "", false},
    // The gifts' own glyphs: rose, coffee, star, cake, rocket and lion.
    IconDrawing{"flower",
                "<circle cx='12' cy='8' r='5.2'/><path d='M12 13.2 V21 M12 17.8 Q8 17.8 6.8 "
                "14.4 Q10.6 14.4 12 17.8 M9.2 8.6 Q12 5.2 14.8 8.6'/>",
                "", false},
    IconDrawing{"coffee-cup",
                "<path d='M5 9 H16 V14 Q16 18.5 10.5 18.5 Q5 18.5 5 14 Z M16 10.5 H17.5 Q20 10.5 "
                "20 12.75 Q20 15 17.5 15 H15.8 M8 3.5 Q7 5 8 6.5 M11.5 3.5 Q10.5 5 11.5 6.5 "
                "M4 21 H17'/>",
                "", false},
    IconDrawing{"star-rounded",
                "<path d='M12 4.4 L14.3 9.2 L19.5 9.8 L15.7 13.5 L16.7 18.7 L12 16.1 L7.3 18.7 "
                "L8.3 13.5 L4.5 9.8 L9.7 9.2 Z'/>",
                "<path d='M12 4.4 L14.3 9.2 L19.5 9.8 L15.7 13.5 L16.7 18.7 L12 16.1 L7.3 18.7 "
                "L8.3 13.5 L4.5 9.8 L9.7 9.2 Z'/>",
                false},
    IconDrawing{"cake",
                "<path d='M4.5 20 V13.5 Q4.5 12 6 12 H18 Q19.5 12 19.5 13.5 V20 Z M3.5 20 H20.5 "
                "M4.5 15.5 Q8.25 17.5 12 15.5 Q15.75 13.5 19.5 15.5 M12 12 V9'/>",
                "<path d='M12 3.5 Q14 5.8 12 7.8 Q10 5.8 12 3.5 Z'/>", false},
    IconDrawing{"rocket",
                "<path d='M12 3 Q16.5 6.5 16.5 12.5 V16 H7.5 V12.5 Q7.5 6.5 12 3 Z M7.5 12.5 "
                "L4.5 15.5 V18 L7.5 16 M16.5 12.5 L19.5 15.5 V18 L16.5 16 M10 19 Q12 21.5 14 "
                "19'/><circle cx='12' cy='9.5' r='1.8'/>",
                "", false},
    IconDrawing{"paw", "",
                "<ellipse cx='12' cy='15.5' rx='4.2' ry='3.6'/><ellipse cx='6.3' cy='10.8' "
                "rx='1.8' ry='2.3'/><ellipse cx='9.6' cy='6.8' rx='1.8' ry='2.4'/><ellipse "
                "cx='14.4' cy='6.8' rx='1.8' ry='2.4'/><ellipse cx='17.7' cy='10.8' rx='1.8' "
                "ry='2.3'/>",
                false},
    IconDrawing{"bookmark", "<path d='M6.5 4 H17.5 V20 L12 16 L6.5 20 Z'/>", "", false},
    IconDrawing{"bookmark-filled", "", "<path d='M6.5 4 H17.5 V20 L12 16 L6.5 20 Z'/>", false},
    IconDrawing{"photos",
                "<path d='M7.5 3.5 H18.5 Q20.5 3.5 20.5 5.5 V16.5 M5.5 7 H15 Q17 7 17 9 V18.5 Q17 "
                "20.5 15 20.5 H5.5 Q3.5 20.5 3.5 18.5 V9 Q3.5 7 5.5 7 Z'/>",
                "", false},
    IconDrawing{"people",
                "<circle cx='9' cy='8.5' r='3.2'/><path d='M3.5 19.5 Q3.5 14 9 14 Q14.5 14 14.5 "
                "19.5 M15.5 5.5 Q18.5 5.8 18.5 8.5 Q18.5 11.2 15.5 11.5 M17 14.2 Q20.5 15 20.5 "
                "19.5'/>",
                "", false},
    IconDrawing{"captions",
                "<path d='M5.5 5 H18.5 Q20.5 5 20.5 7 V17 Q20.5 19 18.5 19 H5.5 Q3.5 19 3.5 17 V7 "
                "Q3.5 5 5.5 5 Z'/>",
                "<path d='M6.5 11 H11 V13 H6.5 Z M12.5 11 H17.5 V13 H12.5 Z M6.5 14.5 H14 V16.3 "
                "H6.5 Z'/>",
                false},
    IconDrawing{"captions-off",
                "<path d='M5.5 5 H18.5 Q20.5 5 20.5 7 V17 Q20.5 19 18.5 19 H5.5 Q3.5 19 3.5 17 V7 "
                "Q3.5 5 5.5 5 Z M7 12 H11 M13 12 H17 M7 15.5 H14'/>",
                "", false},
    // A shop front: awning, counter and door.
    IconDrawing{"store",
                "<path d='M4 9.5 L5.5 4.5 H18.5 L20 9.5 Q20 11.8 17.5 11.8 Q15 11.8 14.8 9.5 "
                "Q14.6 11.8 12 11.8 Q9.4 11.8 9.2 9.5 Q9 11.8 6.5 11.8 Q4 11.8 4 9.5 Z "
                "M5.5 11.8 V19.5 H18.5 V11.8 M10 19.5 V15 H14 V19.5'/>",
                "", false},
    IconDrawing{"sliders", "<path d='M4 7 H20 M4 17 H20'/>",
                "<circle cx='9' cy='7' r='2.4'/><circle cx='15' cy='17' r='2.4'/>", false},
    // The emoji, GIF and sticker panel.
    IconDrawing{"gif",
                "<rect x='2.8' y='5' width='18.4' height='14' rx='2.5'/>"
                "<path d='M10 9.5 H7.8 Q6.6 9.5 6.6 10.7 V13.3 Q6.6 14.5 7.8 14.5 H10 V12.2 H8.8 "
                "M12.4 9.5 V14.5 M15 14.5 V9.5 H17.6 M15 12 H17'/>",
                "", false},
    IconDrawing{"sticker",
                "<path d='M5.5 3.8 H18.5 Q20.2 3.8 20.2 5.5 V14 L14 20.2 H5.5 Q3.8 20.2 3.8 18.5 "
                "V5.5 Q3.8 3.8 5.5 3.8 Z M20.2 14 H15.6 Q14 14 14 15.6 V20.2'/>",
                "", false},
    IconDrawing{"star-outline",
                "<path d='M12 3.4 L14.6 8.8 L20.5 9.5 L16.2 13.6 L17.3 19.5 L12 16.6 L6.7 19.5 "
                "L7.8 13.6 L3.5 9.5 L9.4 8.8 Z'/>",
                "", false},
    IconDrawing{"add-photo",
                "<path d='M13 5 H5.5 Q3.5 5 3.5 7 V18 Q3.5 20 5.5 20 H16.5 Q18.5 20 18.5 18 V11 "
                "M3.5 16.5 L8 12 L12 16 L14.5 13.5 L18.5 17.5 M18 2.5 V8.5 M15 5.5 H21'/>",
                "", false},
    IconDrawing{"broken-image",
                "<path d='M5.5 4 H18.5 Q20 4 20 5.5 V12 L17 10 L14.5 12.5 L12 10.5 L9.5 13 L7 11 "
                "L4 13 V5.5 Q4 4 5.5 4 Z M4 16.5 L7 14.5 L9.5 16.5 L12 14 L14.5 16 L17 13.5 L20 "
                "15.5 V18.5 Q20 20 18.5 20 H5.5 Q4 20 4 18.5 Z'/>",
                "", false},
    IconDrawing{"play-circle", "<circle cx='12' cy='12' r='8.6'/>",
                "<path d='M10 8.2 L16 12 L10 15.8 Z'/>", false},
    // Call controls and the calls tab.
    IconDrawing{"mic-off",
                "<rect x='9' y='3' width='6' height='11.5' rx='3'/>"
                "<path d='M5.5 11 Q5.5 17.5 12 17.5 Q18.5 17.5 18.5 11 M12 17.5 V21 M8.5 21 H15.5 "
                "M4 4 L20 20'/>",
                "", false},
    IconDrawing{"video-off",
                "<rect x='2.8' y='6.2' width='12.8' height='11.6' rx='2.6'/>"
                "<path d='M15.6 10.2 L21 7.2 V16.8 L15.6 13.8 M3 3.5 L20.5 21'/>",
                "", false},
    IconDrawing{"speaker",
                "<path d='M4 9.5 H7.5 L12.5 5.2 V18.8 L7.5 14.5 H4 Z M15.6 9 Q17.4 12 15.6 15 "
                "M18.2 6.6 Q21.8 12 18.2 17.4'/>",
                "", false},
    IconDrawing{"bluetooth", "<path d='M7 7.5 L17 16 L12 20.5 V3.5 L17 8 L7 16.5'/>", "", false},
    IconDrawing{"headset",
                "<path d='M4.5 16 V12.5 Q4.5 4.5 12 4.5 Q19.5 4.5 19.5 12.5 V16'/>"
                "<rect x='3.5' y='13' width='4.5' height='7' rx='1.6'/>"
                "<rect x='16' y='13' width='4.5' height='7' rx='1.6'/>",
                "", false},
    IconDrawing{"arrow-up", "<path d='M12 19.5 V5 M6.5 10.5 L12 5 L17.5 10.5'/>", "", false},
    IconDrawing{"call-missed", "<path d='M4 7 L12 15 L17 10 M17 14.5 V10 H12.5'/>", "", false},
    IconDrawing{"call-outgoing", "<path d='M6 18 L18 6 M10 6 H18 V14'/>", "", false},
    IconDrawing{"call-incoming", "<path d='M18 6 L6 18 M6 10 V18 H14'/>", "", false},
    IconDrawing{"add-call",
                "<path d='M7.2 3.5 L9.6 3.5 L11 7.9 L8.9 9.6 Q10.4 13.3 14.4 15.1 L16.1 13 "
                "L20.5 14.4 L20.5 16.8 Q20.5 20.5 16.8 20.5 Q4.2 19.6 3.5 7.2 Q3.5 3.5 7.2 3.5 "
                "Z M17.5 2.8 V9.2 M14.3 6 H20.7'/>",
                "", false},
    IconDrawing{"screen-share",
                "<rect x='2.8' y='4.2' width='18.4' height='12.6' rx='2'/>"
                "<path d='M8 20.2 H16 M12 13.6 V7.6 M9.2 10.2 L12 7.4 L14.8 10.2'/>",
                "", false},
    IconDrawing{"screen-stop",
                "<rect x='2.8' y='4.2' width='18.4' height='12.6' rx='2'/>"
                "<path d='M8 20.2 H16 M9.4 7.9 L14.6 13.1 M14.6 7.9 L9.4 13.1'/>",
                "", false},
    IconDrawing{"add-box",
                "<rect x='3.6' y='3.6' width='16.8' height='16.8' rx='3'/>"
                "<path d='M12 8 V16 M8 12 H16'/>",
                "", false},
    IconDrawing{"video-library",
                "<rect x='6.6' y='3.4' width='14' height='14' rx='2.4'/>"
                "<path d='M3.4 7 V18.2 Q3.4 20.6 5.8 20.6 H17'/>",
                "<path d='M11.8 7.6 L16.4 10.4 L11.8 13.2 Z'/>", false},
    IconDrawing{"broadcast",
                "<path d='M7.8 7.8 A6 6 0 0 0 7.8 16.2 M16.2 7.8 A6 6 0 0 1 16.2 16.2'/>"
                "<path d='M5 5 A10 10 0 0 0 5 19 M19 5 A10 10 0 0 1 19 19'/>",
                "<circle cx='12' cy='12' r='2.2'/>", false},
    // Chat backup: to the server, turned off, to a file, and back from one.
    IconDrawing{"cloud-upload",
                "<path d='M7.2 18.6 H17.2 A3.9 3.9 0 0 0 17.6 10.8 A5.8 5.8 0 0 0 6.5 9.8 "
                "A4.4 4.4 0 0 0 7.2 18.6 Z M12 16.4 V11.4 M9.8 13.4 L12 11.2 L14.2 13.4'/>",
                "", false},
    IconDrawing{"cloud-off",
                "<path d='M7.2 18.6 H17.2 A3.9 3.9 0 0 0 17.6 10.8 A5.8 5.8 0 0 0 6.5 9.8 "
                "A4.4 4.4 0 0 0 7.2 18.6 Z M4 4 L20 20'/>",
                "", false},
    IconDrawing{"save",
                "<path d='M5 4 H15.8 L19.8 8 V19.8 H5 Z M8.2 4 V8.6 H15 V4 M8.2 19.8 V14 H16.6 "
                "V19.8'/>",
                "", false},
    IconDrawing{"face-retouch",
                "<circle cx='11' cy='12.5' r='7.5'/><path d='M8 15 Q11 17.6 14 15'/>",
                "<circle cx='8.6' cy='11' r='1.1'/><circle cx='13.4' cy='11' r='1.1'/>"
                "<path d='M18.5 2.5 Q18.9 4.6 21 5 Q18.9 5.4 18.5 7.5 Q18.1 5.4 16 5 Q18.1 4.6 "
                "18.5 2.5 Z'/>",
                false},
    IconDrawing{"crop-free", "<path d='M4 9 V4 H9 M15 4 H20 V9 M20 15 V20 H15 M9 20 H4 V15'/>", "",
                false},
    IconDrawing{"text-field", "<path d='M5 6.5 V4.5 H19 V6.5 M12 4.5 V19.5 M9 19.5 H15'/>", "",
                false},
    IconDrawing{
        "restore",
        "<path d='M4.8 12 A7.4 7.4 0 1 0 7 6.8 M4.6 3.8 V7.6 H8.4 M12 8.2 V12 L14.8 13.8'/>", "",
        false},
};

// Searches the table from the top, and the first match wins. The result points into the constant
// table, so it stays valid and must not be freed. QLatin1String wraps the literal without copying
// it, which keeps a lookup free of temporary strings. An unknown name gives null, and so does an
// empty one, since no entry is nameless; callers must test the pointer before reading through it.
const IconDrawing* find(const QString& name) {
    for (const IconDrawing& icon : kIcons)
        if (name == QLatin1String(icon.name))
            return &icon;
    return nullptr;
}

} // namespace

// Gives the names in table order, not sorted. The list is built anew on each call, so a caller
// that needs it repeatedly does better to keep it.
QStringList iconNames() {
    QStringList names;
    for (const IconDrawing& icon : kIcons)
        names << QString::fromLatin1(icon.name);
    return names;
}

// Tells a known name from a misspelt one, for which iconSvg() gives empty bytes and
// iconDirectional() gives false. "back" is known, while "Back" is not.
bool iconKnown(const QString& name) {
    return find(name) != nullptr;
}

bool iconDirectional(const QString& name) {
    const IconDrawing* icon = find(name);
    // The pointer is tested first, so an unknown name gives false instead of a read through null.
    // False therefore does not show that the icon exists.
    return icon && icon->directional;
}

// Builds a standalone SVG document from one table entry. In opaque red, "back" becomes the root
// element and one group with stroke '#ff0000' and stroke-opacity '1.000' around its path; there is
// no fill group, because its filled part is empty. The caller's name never enters the text, only
// the colour and the table's own fragments do, so nothing has to be escaped.
QByteArray iconSvg(const QString& name, QColor colour) {
    // Empty bytes, rather than a document without shapes, mark an unknown name; reload() relies on
    // this to drop its renderer.
    const IconDrawing* icon = find(name);
    if (!icon)
        return {};
    // HexRgb leaves the alpha out, as in "#ff5a3c". The alpha travels apart, as an opacity
    // attribute, because Qt's eight-digit form puts it first while CSS puts it last, so an SVG
    // reader could take the wrong channels.
    const QByteArray rgb = colour.name(QColor::HexRgb).toLatin1();
    // QByteArray::number() ignores the locale, so a decimal comma cannot get into the attribute.
    // An alpha of 128 out of 255 is 0.50196 and becomes "0.502". One step of alpha is about
    // 0.0039, so three decimals still keep neighbouring values apart.
    const QByteArray alpha = QByteArray::number(colour.alphaF(), 'f', 3);
    // The viewBox sets the grid for the table's coordinates, 0 to 24 on both axes with y growing
    // downwards; changing it would move or rescale every icon at once. Width and height give the
    // document a natural size, which IconItem does not use, since it passes a target box to the
    // renderer.
    QByteArray svg = "<svg xmlns='http://www.w3.org/2000/svg' viewBox='0 0 24 24' "
                     "width='24' height='24'>";
    // The attributes stand on the group and its elements inherit them, so the table need not
    // repeat them. The fill must be switched off because SVG fills shapes with black by default. A
    // stroke is centred on its path, with 0.9 units on either side: "add" runs from 5 to 19, and
    // its round caps carry it to 4.1 and 19.9.
    if (*icon->outline)
        svg += "<g fill='none' stroke='" + rgb + "' stroke-opacity='" + alpha +
               "' stroke-width='1.8' stroke-linecap='round' stroke-linejoin='round'>" +
               icon->outline + "</g>";
    // Without a stroke the shapes are exactly as large as their coordinates: the dots of "more",
    // with a radius of 1.9, come out 3.8 units wide. This group is written second because SVG
    // paints in document order, which puts the knobs of "sliders" on top of their lines.
    if (*icon->filled)
        svg += "<g fill='" + rgb + "' fill-opacity='" + alpha + "' stroke='none'>" + icon->filled +
               "</g>";
    return svg + "</svg>";
}

// Parses nothing yet: the renderer comes with the first reload(), set off by a name, a colour or a
// token change. Until then paint() draws nothing.
IconItem::IconItem(QQuickItem* parent)
    : QQuickPaintedItem(parent) {
    setAntialiasing(true);
    // The implicit size applies where the screen gives no width or height of its own; setSize()
    // keeps it in step with size_.
    setImplicitSize(size_, size_);
    // The default colour is a token: follow its changes until the screen sets its own.
    connect(&Tokens::instance(), &Tokens::changed, this, [this] {
        // A colour set on the item does not depend on the tokens, so the SVG would come out the
        // same and the parse is skipped. Passing this as the connection's context makes Qt drop
        // the connection when the item is destroyed, so no later token change reaches a dead
        // object.
        if (!color_)
            reload();
    });
}

// Stands in this source file because deleting the renderer needs the full QSvgRenderer type, which
// is included above.
IconItem::~IconItem() = default;

// An equal name returns early, which saves a parse and keeps a binding that writes the same value
// from setting off change handlers. An unknown name is stored all the same, but reload() then
// drops the renderer and the item goes blank.
void IconItem::setName(const QString& name) {
    if (name == name_)
        return;
    name_ = name;
    // Needs the new name already stored, since it builds from name_. The signal comes last, so
    // that handlers find the item in its new state; the other setters keep the same order.
    reload();
    emit changed();
}

// Asks the tokens at each call instead of keeping a copy that a theme change would make stale.
// reload() reads the colour through here too, which is how the default gets into the SVG.
QColor IconItem::color() const {
    return color_.value_or(Tokens::instance().strong());
}

// Setting a colour ends the following of the tokens, even when it equals the token's current
// value: color_ is compared as an optional, and an empty one differs from every colour. With the
// token at white, setting white is still stored, and a later theme change leaves the icon white.
void IconItem::setColor(QColor color) {
    if (color_ == color)
        return;
    color_ = color;
    reload();
    emit changed();
}

// Hands the colour back to the theme. The reset must come before reload(), so that color() already
// falls back to the token; the other way round the SVG would be built again in the old colour. An
// item that already follows the tokens is left alone, and no signal goes out.
void IconItem::resetColor() {
    if (!color_)
        return;
    color_.reset();
    reload();
    emit changed();
}

// Needs no reload(), because the SVG does not depend on the size and paint() scales the same
// renderer. Only the implicit size follows, so a width or height set from outside still decides
// how large the icon is drawn.
void IconItem::setSize(double size) {
    if (size == size_)
        return;
    size_ = size;
    setImplicitSize(size_, size_);
    emit changed();
}

// A repaint is enough here, because the flip is made on the painter in paint() and the renderer
// holds the unflipped drawing.
void IconItem::setMirrored(bool mirrored) {
    if (mirrored == mirrored_)
        return;
    mirrored_ = mirrored;
    update();
    emit changed();
}

// Rebuilds the renderer from the current name and colour. The colour is part of the SVG text, so a
// new colour takes a new parse and not just a repaint. Both setters, resetColor() and the token
// change come through here, which keeps the renderer in step with the item's state.
void IconItem::reload() {
    const QByteArray svg = iconSvg(name_, color());
    // No renderer at all stands for an unknown name. The old one has to go in that case, or the
    // previous icon would stay on screen under the new name. QSvgRenderer parses the bytes in its
    // constructor, so the local array may end with this method.
    renderer_ = svg.isEmpty() ? nullptr : std::make_unique<QSvgRenderer>(svg);
    // Asked for even when the renderer was dropped, so that the old picture is cleared. It only
    // schedules the painting, so several changes in a row can share one repaint.
    update();
}

void IconItem::paint(QPainter* painter) {
    // Two cases leave the item empty: no renderer, as for a name that is not in the table, and a
    // renderer whose SVG did not parse.
    if (!renderer_ || !renderer_->isValid())
        return;
    // Square and centred in whatever box the layout gives.
    const double side = std::min(width(), height());
    // An item 40 wide and 24 high gives a side of 24 and a box from x 8 to 32 and y 0 to 24. The
    // box must be square like the viewBox, because render() by default stretches the drawing to
    // fill whatever box it gets. The item's real width and height count here, not size_.
    const QRectF box((width() - side) / 2, (height() - side) / 2, side, side);
    painter->setRenderHint(QPainter::Antialiasing);
    // Flipping the painter instead of the SVG lets one renderer serve both directions. The box is
    // centred, so the flip puts it back on its own place and only the drawing inside turns round.
    if (flipped()) {
        // The order matters: the later call acts on the coordinates first, so x is negated and
        // then moved right by the width, giving width - x. In an item 24 wide the tip of "back"
        // moves from x 8 to x 16. With the two calls swapped, the icon would land left of the
        // item, outside its area.
        painter->translate(width(), 0);
        painter->scale(-1, 1);
    }
    // Maps the 24-unit grid onto the box, strokes included: with a side of 48 each unit is 2 wide,
    // and the 1.8 outline becomes 3.6.
    renderer_->render(painter, box);
}
