// Writes the animated emoji's motions: one small JSON file per code, each a few key poses of
// the installed emoji glyph, and the NOTICE.md the licence screen shows for them.
//   emoji_motion <output folder>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

namespace {

using Json = nlohmann::ordered_json;

// Turns a fixed table of key poses into one small JSON file per emoji code, plus a notice about
// where the motions come from. The table lists motions, each holding its poses and the codes that
// share it; a motion is serialised once and the same text is saved under each of its codes. The
// output folder is made first, then cleared of old JSON files, then filled, so it ends up matching
// the table. A write that is seen to fail stops the run with exit status 1.
struct Key {
    // Rows in table() fill these fields by position, so their order here is part of the table's
    // format. For example, {150, 0.92, 0, 0, 0.03, 1, "out"} means t 150, scale 0.92, no rotation,
    // dx 0, dy 0.03, full opacity, ease "out".
    int t;
    double scale = 1, rotate = 0, dx = 0, dy = 0, opacity = 1;
    const char* ease = "inOut";
};

// Also filled by position: name, duration, pivot x, pivot y, poses, codes. Nothing checks that the
// duration agrees with the poses, so a change to one must be carried to the other by hand.
struct Motion {
    const char* name;
    int durationMs;
    double pivotX = 0.5, pivotY = 0.5;
    std::vector<Key> keys;
    // Each code is a hexadecimal code point in lower case and becomes the file name as it stands,
    // so "1f600" gives 1f600.json.
    std::vector<const char*> codes;
};

// The neutral pose: natural size, no turn, no shift, fully opaque. Only the time and the easing
// vary.
Key rest(int t, const char* ease = "inOut") {
    return Key{t, 1, 0, 0, 0, 1, ease};
}

// Every motion starts with rest(0) and ends with a rest whose time equals the duration, as in
// "bounce" with 900 and rest(900, "in"), so the glyph begins and ends unchanged. Pose times rise
// within a motion. A code belongs to one motion only; listed twice, the later motion would
// overwrite the earlier file and the count would still include both.
std::vector<Motion> table() {
    return {
        {"bounce",
         900,
         0.5,
         1.0,
         {rest(0),
          {150, 0.92, 0, 0, 0.03, 1, "out"},
          {380, 1.06, 0, 0, -0.18, 1, "out"},
          {560, 0.96, 0, 0, 0, 1, "in"},
          {700, 1.02, 0, 0, -0.06, 1, "out"},
          rest(900, "in")},
         {"1f600", "1f601", "1f604", "1f606", "1f60a", "1f642", "1f607", "1f929", "1f973",
          "1f60e"}},
        {"bounce with a tilt",
         1000,
         0.5,
         1.0,
         {rest(0),
          {180, 0.94, -8, 0, 0.02, 1, "out"},
          {420, 1.06, 12, 0, -0.16, 1, "out"},
          {620, 0.97, -6, 0, 0, 1, "in"},
          {800, 1.02, 6, 0, -0.05, 1, "out"},
          rest(1000, "in")},
         {"1f602", "1f923", "1f605", "1f61c"}},
        {"wink squash",
         800,
         0.5,
         1.0,
         {rest(0),
          {200, 1.12, -6, 0, -0.04, 1, "out"},
          {420, 0.9, 0, 0, 0.02, 1, "inOut"},
          rest(800, "out")},
         {"1f609", "1f618"}},
        {"heartbeat",
         1100,
         0.5,
         0.5,
         {rest(0),
          {150, 1.25, 0, 0, 0, 1, "out"},
          {320, 1.0, 0, 0, 0, 1, "in"},
          {470, 1.2, 0, 0, 0, 1, "out"},
          {680, 1.0, 0, 0, 0, 1, "in"},
          rest(1100, "linear")},
         {"2764", "1f60d", "1f970"}},
        {"shake",
         800,
         0.5,
         0.5,
         {rest(0),
          {100, 1, 0, -0.08, 0, 1, "out"},
          {200, 1, 0, 0.08, 0, 1, "inOut"},
          {300, 1, 0, -0.07, 0, 1, "inOut"},
          {400, 1, 0, 0.06, 0, 1, "inOut"},
          {500, 1, 0, -0.04, 0, 1, "inOut"},
          {600, 1, 0, 0.02, 0, 1, "inOut"},
          rest(800, "out")},
         {"1f621", "1f62c", "1f631", "1f494"}},
        {"shiver",
         900,
         0.5,
         0.5,
         {rest(0),
          {80, 0.98, 0, -0.03, 0, 1, "linear"},
          {160, 0.98, 0, 0.03, 0, 1, "linear"},
          {240, 0.98, 0, -0.03, 0, 1, "linear"},
          {320, 0.98, 0, 0.03, 0, 1, "linear"},
          {400, 0.98, 0, -0.03, 0, 1, "linear"},
          {480, 0.98, 0, 0.03, 0, 1, "linear"},
          {560, 0.99, 0, -0.02, 0, 1, "linear"},
          {640, 0.99, 0, 0.02, 0, 1, "linear"},
          rest(900, "out")},
         {"1f622", "1f62d", "1f972", "1f97a"}},
        {"slow tilt",
         1600,
         0.5,
         0.9,
         {rest(0),
          {500, 1.02, -12, 0, 0, 1, "inOut"},
          {1100, 1.02, 12, 0, 0, 1, "inOut"},
          rest(1600, "inOut")},
         {"1f914", "1f62e", "1f634", "1f917", "1f648"}},
        {"swell with a shake",
         1300,
         0.5,
         0.5,
         {rest(0),
          {450, 1.35, 0, 0, 0, 1, "out"},
          {560, 1.35, 0, -0.05, 0, 1, "inOut"},
          {670, 1.35, 0, 0.05, 0, 1, "inOut"},
          {780, 1.35, 0, -0.04, 0, 1, "inOut"},
          {890, 1.35, 0, 0.03, 0, 1, "inOut"},
          rest(1300, "inOut")},
         {"1f92f"}},
        {"wave about the wrist",
         1200,
         0.7,
         0.9,
         {rest(0),
          {200, 1, -20, 0, 0, 1, "out"},
          {450, 1, 16, 0, 0, 1, "inOut"},
          {700, 1, -18, 0, 0, 1, "inOut"},
          {950, 1, 12, 0, 0, 1, "inOut"},
          rest(1200, "out")},
         {"1f44b"}},
        {"rise and settle",
         900,
         0.5,
         1.0,
         {rest(0),
          {350, 1.12, 0, 0, -0.15, 1, "out"},
          {650, 0.98, 0, 0, 0.02, 1, "inOut"},
          rest(900, "out")},
         {"1f44d", "1f64f"}},
        {"clap squash",
         900,
         0.5,
         0.5,
         {rest(0),
          {120, 0.85, 0, 0, 0, 1, "in"},
          {240, 1.08, 0, 0, 0, 1, "out"},
          {360, 0.85, 0, 0, 0, 1, "in"},
          {480, 1.08, 0, 0, 0, 1, "out"},
          rest(900, "inOut")},
         {"1f44f"}},
        {"flex",
         1100,
         0.3,
         0.8,
         {rest(0),
          {300, 1.05, -10, 0, 0, 1, "out"},
          {500, 1.18, -10, 0, 0, 1, "out"},
          {700, 1.05, -10, 0, 0, 1, "in"},
          {850, 1.15, -8, 0, 0, 1, "out"},
          rest(1100, "inOut")},
         {"1f4aa"}},
        {"look left and right",
         1400,
         0.5,
         0.5,
         {rest(0),
          {400, 1, 0, -0.08, 0, 1, "inOut"},
          {1000, 1, 0, 0.08, 0, 1, "inOut"},
          rest(1400, "inOut")},
         {"1f440"}},
        {"pop in with overshoot",
         900,
         0.5,
         0.5,
         {rest(0),
          {100, 0.3, 0, 0, 0, 0.4, "in"},
          {450, 1.3, -8, 0, 0, 1, "out"},
          {650, 0.92, 4, 0, 0, 1, "inOut"},
          rest(900, "out")},
         {"1f389"}},
        {"flicker",
         1000,
         0.5,
         1.0,
         {rest(0),
          {120, 1.06, -3, 0, -0.02, 0.8, "inOut"},
          {240, 0.97, 2, 0, 0, 1, "inOut"},
          {380, 1.08, 3, 0, -0.03, 0.85, "inOut"},
          {520, 0.98, -2, 0, 0, 1, "inOut"},
          {680, 1.05, 0, 0, -0.02, 0.9, "inOut"},
          rest(1000, "inOut")},
         {"1f525"}},
        {"stamp from 1.6",
         800,
         0.5,
         0.5,
         {rest(0),
          {60, 1.6, -6, 0, 0, 0.6, "linear"},
          {360, 0.9, 0, 0, 0, 1, "in"},
          {520, 1.05, 0, 0, 0, 1, "out"},
          rest(800, "inOut")},
         {"1f4af"}},
        {"twinkle",
         1000,
         0.5,
         0.5,
         {rest(0),
          {300, 1.2, 20, 0, 0, 0.7, "out"},
          {600, 0.95, -10, 0, 0, 1, "inOut"},
          rest(1000, "inOut")},
         {"2728"}},
    };
}

// Each braced list of name and value pairs becomes a JSON object, and the ordered type keeps the
// members in the order written here, so the output stays the same from run to run.
Json write(const Motion& m) {
    Json keys = Json::array();
    for (const Key& k : m.keys)
        keys.push_back({{"t", k.t},
                        {"scale", k.scale},
                        {"rotate", k.rotate},
                        {"dx", k.dx},
                        {"dy", k.dy},
                        {"opacity", k.opacity},
                        {"ease", k.ease}});
    // The pivot's inner list starts with a number, not a string, so it becomes a two-element array
    // such as [0.5, 1.0] and not a named member.
    return {
        {"v", 1}, {"duration_ms", m.durationMs}, {"pivot", {m.pivotX, m.pivotY}}, {"keys", keys}};
}

// The text speaks for every motion in the table, so adding poses taken from elsewhere to table()
// would make it untrue.
const char* kNotice =
    "# Animated emoji\n\n"
    "The motions in this folder are this project's own work: each file moves the emoji glyph of\n"
    "the installed colour emoji font through a few key poses. No third-party animation is\n"
    "included. The glyphs themselves come from the system's emoji font under its own licence.\n";

} // namespace

// Exit status 2 means wrong usage, 1 a failed write and 0 success.
int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: emoji_motion <output folder>\n");
        return 2;
    }
    const std::filesystem::path out(argv[1]);
    // Must come before the loop below, since iterating over a folder that does not exist throws.
    std::filesystem::create_directories(out);
    // Removes the files of codes that have left the table. Every .json file directly in the folder
    // goes, whoever put it there, so the folder should hold nothing else of that type.
    for (const auto& entry : std::filesystem::directory_iterator(out))
        if (entry.path().extension() == ".json")
            std::filesystem::remove(entry.path());
    int written = 0;
    for (const Motion& m : table()) {
        // Built once per motion, with one space of indentation per level.
        const std::string body = write(m).dump(1) + "\n";
        for (const char* code : m.codes) {
            // Binary mode keeps the line ends as plain newlines on Windows too.
            std::ofstream file(out / (std::string(code) + ".json"), std::ios::binary);
            file << body;
            // A file that could not be opened also shows up here, because the failed stream
            // ignores the write. Files already written stay, and the notice is not reached.
            if (!file) {
                std::fprintf(stderr, "emoji_motion: cannot write %s\n", code);
                return 1;
            }
            // Counts files, not table rows: "bounce" alone adds ten.
            ++written;
        }
    }
    std::ofstream notice(out / "NOTICE.md", std::ios::binary);
    notice << kNotice;
    std::printf("emoji_motion: %d motions\n", written);
    return notice ? 0 : 1;
}
