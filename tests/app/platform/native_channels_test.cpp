/*
 * Exercises the registry that routes a channel name and a method to a coroutine handler. Calls go
 * in two directions that are kept apart: invoke() reaches what registerHandler() stored, and
 * invokeApp() what setAppHandler() stored. kit::await turns a returned task into a plain value or
 * an exception, so failures are caught in ordinary try blocks. Tests that need a registry build
 * their own, except the last, which looks at the process-wide one.
 */
#include "async_support.h"
#include "kit/await.h"
#include "kit/printers.h"
#include "platform/native_channels.h"

#include <QCoro/QCoroTask>
#include <gtest/gtest.h>
#include <stdexcept>

namespace {

using platform_test::Gate;

// Hands the arguments back unchanged, so a difference after a round trip must come from the
// channel or the value type.
ChannelHandler echo() {
    return [](QString, ChannelValue args) -> QCoro::Task<ChannelValue> { co_return args; };
}

TEST(NativeChannels, ValuesRoundTripWithTheirTypes) {
    NativeChannels channels;
    channels.registerHandler("tambrisol/face", echo());
    const ChannelMap nested{
        {"z", 1}, {"a", ChannelMap{{"y", true}, {"b", "text"}}}, {"m", nullptr}};
    const ChannelValue values[] = {
        nullptr,
        true,
        int64_t(9007199254740993),
        0.85,
        QStringLiteral("h\u00e9"),
        QByteArray("\x00\xff", 2),
        std::vector<double>{0.5, 1.0, -2.25},
        std::vector<double>{},
        ChannelList{1, 2.0, "three", ChannelList{}},
        nested,
    };
    for (const auto& v : values) {
        const ChannelValue back = kit::await(channels.invoke("tambrisol/face", "frame", v));
        EXPECT_EQ(back, v);
        // Comparing the index of the alternative held, besides the value, shows that no conversion
        // took place, such as from an integer to a real.
        EXPECT_EQ(back.value.index(), v.value.index());
    }
    // An array of doubles never turns into a list of numbers, and 1 is no 1.0.
    const ChannelValue floats = std::vector<double>{1.0};
    EXPECT_NE(floats, ChannelValue(ChannelList{1.0}));
    EXPECT_NE(ChannelValue(1), ChannelValue(1.0));
}

TEST(NativeChannels, MapKeepsInsertionOrderAndReplacesInPlace) {
    ChannelMap m{{"z", 1}, {"a", 2}};
    m.set("m", 3);
    // The second "z" changes the value to 4 but not the place, so the keys read z, a, m and not a,
    // m, z.
    m.set("z", 4);
    QStringList keys;
    for (const auto& [k, v] : m)
        keys << k;
    EXPECT_EQ(keys, QStringList({"z", "a", "m"}));
    ASSERT_NE(m.find("z"), nullptr);
    EXPECT_EQ(*m.find("z")->get<int64_t>(), 4);
    EXPECT_EQ(m.find("absent"), nullptr);
    // Insertion order counts in the comparison: the same two entries the other way round are a
    // different map.
    EXPECT_NE(ChannelMap({{"a", 1}, {"b", 2}}), ChannelMap({{"b", 2}, {"a", 1}}));
}

TEST(NativeChannels, MissingHandlerFailsWithChannelMissing) {
    NativeChannels channels;
    // This channel is not the one called first, so that miss is not merely due to an empty
    // registry. The invokeApp() call at the end does name this channel and still fails, because
    // the handler serves the other direction.
    channels.registerHandler("tambrisol/video", echo());
    try {
        kit::await(channels.invoke("tambrisol/secure", "set", true));
        FAIL() << "no failure";
    } catch (const ChannelMissing& e) {
        EXPECT_EQ(e.channel(), "tambrisol/secure");
        EXPECT_EQ(e.method(), "set");
        EXPECT_STREQ(e.what(), "no handler for tambrisol/secure.set");
    }
    // One type to catch at every call site.
    EXPECT_THROW(kit::await(channels.invokeApp("tambrisol/video", "probe")), ChannelFailure);
}

TEST(NativeChannels, HandlerFailuresArriveAsChannelErrors) {
    NativeChannels channels;
    channels.registerHandler("tambrisol/files",
                             [](QString, ChannelValue) -> QCoro::Task<ChannelValue> {
                                 throw ChannelError("denied", "no access");
                                 // Not reached, but it makes the lambda a coroutine, so the
                                 // exception is stored in the task instead of leaving the call
                                 // directly.
                                 co_return ChannelValue();
                             });
    channels.registerHandler("tambrisol/lockscreen",
                             [](QString, ChannelValue) -> QCoro::Task<ChannelValue> {
                                 co_await platform_test::yieldOnce();
                                 throw std::runtime_error("window gone");
                             });
    // A ChannelError keeps its own code and message. Another exception arrives with the code
    // "failed" and its type as the message, so the text "window gone" does not come through.
    struct Case {
        const char* channel;
        const char* code;
        const char* message;
    } cases[] = {
        {"tambrisol/files", "denied", "no access"},
        {"tambrisol/lockscreen", "failed", "std::runtime_error"},
    };
    for (const auto& c : cases) {
        try {
            kit::await(channels.invoke(c.channel, "m"));
            // Records the failure and goes on to the next row, whereas FAIL() would return from
            // the test.
            ADD_FAILURE() << c.channel << ": no failure";
        } catch (const ChannelError& e) {
            EXPECT_EQ(e.code(), c.code);
            EXPECT_EQ(e.message(), c.message);
        }
    }
}

TEST(NativeChannels, ReplacedHandlerTakesOverAndARunningCallKeepsTheOldOne) {
    NativeChannels channels;
    Gate gate;
    // The tag lives in the lambda object and is read only after the gate opens. The waiting call
    // can therefore give "old:probe" only if the replaced handler is kept alive until it ends.
    channels.registerHandler(
        "tambrisol/video",
        [&gate, tag = QString("old")](QString method, ChannelValue) -> QCoro::Task<ChannelValue> {
            co_await gate.wait();
            co_return tag + ":" + method;
        });
    // Started but not awaited: the call has to reach the old handler before the replacement below,
    // and with the gate still closed an await here would not return.
    auto running = channels.invoke("tambrisol/video", "probe");
    channels.registerHandler("tambrisol/video",
                             [](QString method, ChannelValue) -> QCoro::Task<ChannelValue> {
                                 co_return "new:" + method;
                             });
    EXPECT_EQ(kit::await(channels.invoke("tambrisol/video", "compose")),
              ChannelValue("new:compose"));
    gate.open();
    EXPECT_EQ(kit::await(std::move(running)), ChannelValue("old:probe"));
}

TEST(NativeChannels, AppHandlersServeCallsFromTheNativeSideOnly) {
    NativeChannels channels;
    channels.setAppHandler("tambrisol/face",
                           [](QString method, ChannelValue args) -> QCoro::Task<ChannelValue> {
                               co_return ChannelMap{{"method", method}, {"args", args}};
                           });
    const ChannelValue reply = kit::await(channels.invokeApp("tambrisol/face", "faces", 3));
    EXPECT_EQ(reply, ChannelValue(ChannelMap{{"method", "faces"}, {"args", 3}}));
    EXPECT_THROW(kit::await(channels.invoke("tambrisol/face", "faces")), ChannelMissing);
}

TEST(NativeChannels, ProcessRegistryStartsEmpty) {
    // The instance is shared by the whole process, so this holds only while nothing run earlier in
    // it has registered this channel there.
    EXPECT_THROW(kit::await(NativeChannels::instance().invoke("tambrisol/secure", "set", true)),
                 ChannelMissing);
}

} // namespace
