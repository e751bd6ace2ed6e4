// The video tools' channel calls (exact keys, order and integer types), the probe rules after a
// prepare or compose, and the JPEG header walk.
#include "kit/await.h"
#include "kit/scoped_env.h"
#include "kit/temp_dir.h"
#include "media/private_temp.h"
#include "media/video_tools.h"
#include "platform/native_channels.h"

#include <QCoro/QCoroTask>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <functional>
#include <gtest/gtest.h>

namespace {

// One call as the fake native side received it. The arguments stay in a ChannelMap because its
// iteration order is part of what the tests compare.
struct ToolsCall {
    QString method;
    ChannelMap args;
};

// A native side that records each call, writes a small output and answers probes as told.
struct ToolsFixture : ::testing::Test {
    kit::TempDir dir;
    // Declared after dir because its initialiser reads dir. Members are destroyed in reverse, so
    // the variable is restored before the folder it names goes away.
    kit::ScopedEnv runtime{"XDG_RUNTIME_DIR", QFile::encodeName(dir.path("run"))};
    NativeChannels channels;
    DeviceVideoTools tools{channels};
    std::vector<ToolsCall> calls;
    // The handler looks this up on each call, so a test can assign a new function midway without
    // registering again. A method with no branch here gets an empty value, which prepare, filter
    // and compose accept as long as the output file exists.
    std::function<ChannelValue(const QString& method)> answer = [](const QString& method) {
        if (method == "probe")
            return ChannelValue(ChannelMap{{"cover", QByteArray("jpeg")}, {"durationMs", 1500}});
        if (method == "frame")
            return ChannelValue(QByteArray("jpeg"));
        return ChannelValue();
    };

    void SetUp() override {
        // Gives the run folder a file so that it exists by the time the tools look for their
        // scratch folder under XDG_RUNTIME_DIR.
        dir.write("run/.keep", "");
        channels.registerHandler(
            "tambrisol/video",
            [this](QString method, ChannelValue args) -> QCoro::Task<ChannelValue> {
                // Arguments that are not a map are recorded as an empty map, so a wrong call shows
                // up as a key mismatch and not as a null dereference.
                const ChannelMap map =
                    args.get<ChannelMap>() ? *args.get<ChannelMap>() : ChannelMap{};
                calls.push_back({method, map});
                // Only calls carrying "output" write a file. It is closed at the end of this
                // block, before the answer goes back, so the tool finds the complete bytes when it
                // resumes.
                if (const ChannelValue* out = map.find("output")) {
                    QFile f(*out->get<QString>());
                    f.open(QIODevice::WriteOnly);
                    f.write("mp4 bytes");
                }
                co_return answer(method);
            });
    }
    // Valid only for a call that carried "output": a bad index throws, but a missing key would
    // dereference null.
    QString outputOf(size_t i) const { return *calls.at(i).args.find("output")->get<QString>(); }
};

QStringList keysOf(const ChannelMap& map) {
    QStringList keys;
    for (const auto& [key, value] : map)
        keys << key;
    return keys;
}

VideoEffects effectsWithMatrixOnly() {
    VideoEffects e;
    // Read as three rows of four, this is the identity except for 0.1 at index 11. That one odd
    // value lets a test check that the last element arrives in its place.
    e.matrix = std::array<double, 12>{1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0.1};
    return e;
}

TEST_F(ToolsFixture, EveryCallSendsExactlyItsKeysInOrderWithWholeNumbersAsIntegers) {
    kit::await(tools.durationMs("/v/a.mp4"));
    kit::await(tools.prepare("/v/in.mov"));
    // The bitrate is passed before the short value, yet the call sends "short" first and "bitrate"
    // after "maxMs". The checks on calls[3] would catch the two being swapped.
    kit::await(tools.filter("/v/in.mov", effectsWithMatrixOnly(), 1200000, 480));
    kit::await(
        tools.compose({{"/v/a.mp4", 500, 1500}, {"/v/b.mp4", 0, 1000}}, effectsWithMatrixOnly()));
    kit::await(tools.frame("/v/a.mp4", 250, 240));

    // Five operations give seven calls, because prepare and compose each follow their own call
    // with a probe of the output. filter reuses the "prepare" method but is not probed.
    const std::vector<std::pair<QString, QStringList>> expected = {
        {"probe", {"path"}},
        {"prepare", {"input", "output"}},
        {"probe", {"path", "source"}},
        {"prepare", {"input", "output", "short", "maxMs", "bitrate", "effects"}},
        {"compose", {"clips", "output", "short", "maxMs", "effects"}},
        {"probe", {"path", "source"}},
        {"frame", {"path", "ms", "short"}},
    };
    // Must be an ASSERT: the loop and the fixed indexes below would read past the end of a shorter
    // list.
    ASSERT_EQ(calls.size(), expected.size());
    for (size_t i = 0; i < expected.size(); ++i) {
        EXPECT_EQ(calls[i].method, expected[i].first) << i;
        EXPECT_EQ(keysOf(calls[i].args), expected[i].second) << i;
    }
    // After a prepare, the probe looks at the new output and names the original input as its
    // source.
    EXPECT_EQ(*calls[2].args.find("source"), ChannelValue("/v/in.mov"));
    EXPECT_EQ(*calls[2].args.find("path"), ChannelValue(outputOf(1)));
    EXPECT_EQ(*calls[3].args.find("short"), ChannelValue(int64_t(480)));
    // filter sets no length limit and sends 0, while compose fills in 720 and 60000 by itself.
    EXPECT_EQ(*calls[3].args.find("maxMs"), ChannelValue(int64_t(0)));
    EXPECT_EQ(*calls[3].args.find("bitrate"), ChannelValue(int64_t(1200000)));
    const ChannelMap& compose = calls[4].args;
    EXPECT_EQ(*compose.find("short"), ChannelValue(int64_t(720)));
    EXPECT_EQ(*compose.find("maxMs"), ChannelValue(int64_t(60000)));
    const ChannelList expectedClips = {
        ChannelMap{{"path", "/v/a.mp4"}, {"startMs", int64_t(500)}, {"endMs", int64_t(1500)}},
        ChannelMap{{"path", "/v/b.mp4"}, {"startMs", int64_t(0)}, {"endMs", int64_t(1000)}}};
    EXPECT_EQ(*compose.find("clips"), ChannelValue(expectedClips));
    // With several clips the probe's source is the first clip's path, here a.mp4 and not b.mp4.
    EXPECT_EQ(*calls[5].args.find("source"), ChannelValue("/v/a.mp4"));
    EXPECT_EQ(*calls[6].args.find("ms"), ChannelValue(int64_t(250)));
    EXPECT_EQ(*calls[6].args.find("short"), ChannelValue(int64_t(240)));
}

TEST_F(ToolsFixture, ComposeSendsEffectsOnlyWhenSomethingIsSetAndAnEmptyListProbesWithoutSource) {
    // No effects at all and an effects object with nothing set must look the same on the channel:
    // the key is left out, not sent as an empty map.
    const std::optional<VideoEffects> cases[] = {std::nullopt, VideoEffects{}};
    for (const std::optional<VideoEffects>& effects : cases) {
        calls.clear();
        kit::await(tools.compose({}, effects));
        ASSERT_EQ(calls.size(), 2u);
        EXPECT_EQ(keysOf(calls[0].args), QStringList({"clips", "output", "short", "maxMs"}));
        // An empty clip list is still sent as a list. With no first clip to name, the probe that
        // follows carries only "path".
        EXPECT_EQ(*calls[0].args.find("clips"), ChannelValue(ChannelList{}));
        EXPECT_EQ(keysOf(calls[1].args), QStringList({"path"}));
    }
}

TEST_F(ToolsFixture, EffectsTravelInTheirChannelForm) {
    VideoEffects e;
    e.lut = Lut::identity(17);
    e.smooth = 0.4;
    e.overlay = QByteArray("png");
    e.face = VideoFace{0.1, 0.2, VideoFace::Sticker{"sticker", 0.5, -0.25, 1.5}};
    const ChannelMap map = e.toChannel();
    // The matrix was left unset, so its key is missing here and the others keep their fixed order.
    EXPECT_EQ(keysOf(map), QStringList({"lut", "smooth", "overlay", "face"}));
    const ChannelMap& lut = *map.find("lut")->get<ChannelMap>();
    EXPECT_EQ(*lut.find("size"), ChannelValue(int64_t(17)));
    // A grid of 17 has 17 * 17 * 17 = 4913 entries, and at 4 bytes each that makes 19652.
    EXPECT_EQ(lut.find("data")->get<QByteArray>()->size(), 19652);
    const ChannelMap& face = *map.find("face")->get<ChannelMap>();
    EXPECT_EQ(keysOf(face), QStringList({"eyes", "slim", "sticker"}));
    EXPECT_EQ(keysOf(*face.find("sticker")->get<ChannelMap>()),
              QStringList({"png", "dx", "dy", "width"}));
    EXPECT_EQ(effectsWithMatrixOnly().toChannel().find("matrix")->get<ChannelList>()->at(11),
              ChannelValue(0.1));
}

TEST_F(ToolsFixture, ProbeAnswersAreReadByTheirRules) {
    struct Case {
        const char* name;
        ChannelValue probe;
        int64_t durationMs; // -1: the call fails
        const char* failure;
    };
    // A missing cover fails the call even when a length is present, while a missing length just
    // reads as 0. A fractional length is cut and not rounded: 9960.7 gives 9960.
    const Case cases[] = {
        {"no map", ChannelValue(QString("done")), -1, "no probe"},
        {"no cover", ChannelValue(ChannelMap{{"durationMs", 100}}), -1, "no frame"},
        {"real length",
         ChannelValue(ChannelMap{{"cover", QByteArray("j")}, {"durationMs", 9960.7}}), 9960,
         nullptr},
        {"no length", ChannelValue(ChannelMap{{"cover", QByteArray("j")}}), 0, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Capturing c by reference works because cases outlives the loop and answer is replaced
        // before the next row is used.
        answer = [&c](const QString& method) {
            return method == "probe" ? c.probe : ChannelValue();
        };
        if (c.durationMs < 0) {
            try {
                kit::await(tools.prepare("/v/in.mov"));
                // Reached only if prepare returned normally. An exception of another type is not
                // caught below and fails the test by itself.
                ADD_FAILURE() << "no failure";
            } catch (const MediaFormatError& e) {
                EXPECT_STREQ(e.what(), c.failure);
            }
            continue;
        }
        const PreparedVideo v = kit::await(tools.prepare("/v/in.mov"));
        EXPECT_EQ(v.durationMs, c.durationMs);
        EXPECT_EQ(v.bytes, QByteArray("mp4 bytes"));
        EXPECT_EQ(v.cover, QByteArray("j"));
        // The plain length query follows the same rules as prepare for a fractional or missing
        // length.
        EXPECT_EQ(kit::await(tools.durationMs("/v/in.mov")), c.durationMs);
    }
}

TEST_F(ToolsFixture, OutputsAreReelFilesInsideTheScratchFolder) {
    const PreparedVideo v = kit::await(tools.prepare("/v/in.mov"));
    const std::optional<QString> scratch = mediaScratchFolder();
    ASSERT_TRUE(scratch);
    EXPECT_EQ(QFileInfo(v.file).absolutePath(), *scratch);
    // The anchored pattern has to match the whole name, so "reel-12.mp4" passes and
    // "reel-12.mp4.tmp" does not.
    static const QRegularExpression name(QRegularExpression::anchoredPattern("reel-[0-9]+\\.mp4"));
    EXPECT_TRUE(name.match(QFileInfo(v.file).fileName()).hasMatch()) << v.file.toStdString();
}

TEST_F(ToolsFixture, FilterWithoutOutputFailsAndFrameWithoutBytesSaysNoFrame) {
    // Registering the same channel name again replaces the fixture's handler. This one answers
    // with nothing and writes no file, so filter has no output to return.
    channels.registerHandler(
        "tambrisol/video",
        [](QString, ChannelValue) -> QCoro::Task<ChannelValue> { co_return ChannelValue(); });
    try {
        kit::await(tools.filter("/v/in.mov", effectsWithMatrixOnly(), 1, 1));
        ADD_FAILURE() << "no failure";
    } catch (const MediaFormatError& e) {
        EXPECT_STREQ(e.what(), "no output");
    }
    // A failed filter must not leave a file behind in the scratch folder.
    EXPECT_TRUE(QDir(*mediaScratchFolder()).isEmpty());
    EXPECT_THROW(kit::await(tools.frame("/v/a.mp4", 0)), MediaFormatError);
}

// With no handler registered the channel's own ChannelMissing has to reach the caller, and not be
// turned into a MediaFormatError.
TEST(VideoToolsWithoutHandler, EveryOperationFailsAtTheChannel) {
    kit::TempDir dir;
    kit::ScopedEnv runtime{"XDG_RUNTIME_DIR", QFile::encodeName(dir.path())};
    NativeChannels channels;
    DeviceVideoTools tools{channels};
    EXPECT_THROW(kit::await(tools.durationMs("/v/a.mp4")), ChannelMissing);
    EXPECT_THROW(kit::await(tools.prepare("/v/a.mp4")), ChannelMissing);
    EXPECT_THROW(kit::await(tools.filter("/v/a.mp4", {}, 1, 1)), ChannelMissing);
    EXPECT_THROW(kit::await(tools.compose({}, std::nullopt)), ChannelMissing);
    EXPECT_THROW(kit::await(tools.frame("/v/a.mp4", 0)), ChannelMissing);
}

// A JPEG start, then the given bytes.
QByteArray jpegOf(std::initializer_list<int> bytes) {
    QByteArray b("\xFF\xD8", 2);
    for (int v : bytes)
        b.append(char(v));
    return b;
}

TEST(JpegHeader, FrameSizeIsFoundByWalkingTheSegments) {
    // SOFn: FF Cn, length, precision, height, width, then enough bytes for the walk's bound.
    const auto sof = [](int marker, int h, int w) {
        // Sizes are stored high byte first and height before width: 1280 becomes 5, 0 and 720
        // becomes 2, 208.
        return std::vector<int>{0xFF, marker, 0, 17, 8, h >> 8, h & 255, w >> 8, w & 255, 3, 0, 0};
    };
    const auto join = [](std::vector<std::vector<int>> parts) {
        QByteArray b("\xFF\xD8", 2);
        for (const auto& p : parts)
            for (int v : p)
                b.append(char(v));
        return b;
    };
    struct Case {
        const char* name;
        QByteArray bytes;
        // Height first, then width, as in the segment. Empty when the walk finds no frame header.
        std::optional<std::pair<int, int>> size;
        // Width divided by height, or 0.5625 when there is no usable size. The baseline row also
        // divides to 0.5625, so the progressive row is the one that shows the division being done.
        double aspect;
    };
    // In the Huffman row the length 6 covers its own two bytes and the fake FF C0 00 00, so only
    // the later header counts. Markers D3 and 01 have no length field, and the stray 00 is stepped
    // over. Zero height is still reported as a size, but the aspect falls back instead of dividing
    // by zero. A length of 0 must not stall the walk, and 7F FF claims 32767 bytes, which runs
    // past the end.
    const Case cases[] = {
        {"baseline", join({sof(0xC0, 1280, 720)}), std::pair{1280, 720}, 0.5625},
        {"progressive", join({sof(0xC2, 720, 1280)}), std::pair{720, 1280}, 1280.0 / 720},
        {"huffman table skipped by length",
         join({{0xFF, 0xC4, 0, 6, 0xFF, 0xC0, 0, 0}, sof(0xC0, 100, 200)}), std::pair{100, 200},
         2.0},
        {"fill bytes, restart and 01 markers",
         join({{0xFF, 0xFF, 0xFF, 0xD3, 0xFF, 0x01, 0x00}, sof(0xC1, 300, 300)}),
         std::pair{300, 300}, 1.0},
        {"zero height", join({sof(0xC0, 0, 720)}), std::pair{0, 720}, 0.5625},
        {"zero segment length moves on", join({{0xFF, 0xE0, 0, 0}, sof(0xC0, 10, 20)}),
         std::pair{10, 20}, 2.0},
        {"truncated segment", join({{0xFF, 0xE0, 0x7F, 0xFF, 1, 2, 3, 4, 5, 6}}), std::nullopt,
         0.5625},
        {"truncated frame header", jpegOf({0xFF, 0xC0, 0, 17, 8, 1}), std::nullopt, 0.5625},
        {"not a JPEG", QByteArray("\x89PNG\r\n\x1a\n0000000000000000", 24), std::nullopt, 0.5625},
        {"three bytes", QByteArray("\xFF\xD8\xFF", 3), std::nullopt, 0.5625},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(jpegSize(c.bytes), c.size);
        EXPECT_DOUBLE_EQ(coverAspect(c.bytes), c.aspect);
    }
}

} // namespace
