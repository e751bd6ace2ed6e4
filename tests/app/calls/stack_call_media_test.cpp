// The call media's orchestration over the recording stack: the order of opening, keys, the
// video sender, candidates, routes, the call service and closing at every step.
#include "calls/http_calls_api.h"
#include "calls/media/stack_call_media.h"
#include "calls/room/video_track.h"
#include "chat/chat_errors.h"
#include "kit/await.h"
#include "kit/fake_webrtc_stack.h"
#include "kit/manual_clock.h"
#include "platform/native_channels.h"

#include <QCoro/QCoroTask>
#include <QRegularExpression>
#include <gtest/gtest.h>

namespace {

using namespace std::chrono_literals;

// Channels whose call service records what it is told; the Bluetooth request fails.
struct MediaChannels {
    // The handlers registered below capture this object, so it has to stay in place for as long as
    // the channels can call them.
    NativeChannels channels;
    QStringList told;
    int bluetoothAsks = 0;
    MediaChannels() {
        channels.registerHandler(
            "tambrisol/call_service",
            [this](QString method, ChannelValue args) -> QCoro::Task<ChannelValue> {
                // Booleans become 0 or 1 in the map's order, giving "update camera=1 screen=0"; a
                // call without a map leaves the bare method name, such as "stop". A value that is
                // not a bool throws here.
                QString entry = method;
                if (const auto* m = std::get_if<ChannelMap>(&args.value))
                    for (const auto& [k, v] : *m)
                        entry += QStringLiteral(" %1=%2").arg(k).arg(std::get<bool>(v.value));
                told << entry;
                co_return ChannelValue{};
            });
        channels.registerHandler("tambrisol/bluetooth",
                                 [this](QString, ChannelValue) -> QCoro::Task<ChannelValue> {
                                     ++bluetoothAsks;
                                     throw std::runtime_error("no bluetooth here");
                                     // Never reached, but its presence makes the lambda a
                                     // coroutine, so the error above travels in the task and
                                     // appears when the caller awaits it.
                                     co_return ChannelValue{};
                                 });
    }
};

QCoro::Task<std::optional<QString>> noCallsToken() {
    co_return std::nullopt;
}

// Media is declared last and so destroyed first, while the stack, the API and the channels it was
// built with still exist. Tests read the fake stack's recorded operations and call its handlers to
// play the part of the network.
struct MediaFixture : ::testing::Test {
    kit::ManualClock clock;
    std::shared_ptr<kit::FakeWebRtcStack> stack = std::make_shared<kit::FakeWebRtcStack>();
    // No token: the TURN request fails at once, as it would without a server.
    std::shared_ptr<HttpCallsApi> api =
        std::make_shared<HttpCallsApi>("http://127.0.0.1:9", noCallsToken, clock);
    MediaChannels channels;
    std::unique_ptr<StackCallMedia> media =
        std::make_unique<StackCallMedia>(api, stack, channels.channels);

    // The operations from the first one that starts with `from`.
    QStringList opsFrom(const QString& from) const {
        // Returns everything after the match too, so tests cut the part they compare with mid().
        // With no match the list is empty and the comparison fails.
        for (qsizetype i = 0; i < stack->ops.size(); ++i)
            if (stack->ops[i].startsWith(from))
                return stack->ops.mid(i);
        return {};
    }
};

using CallMedia = MediaFixture;

TEST_F(CallMedia, OpeningKeysFirstConnectsWithoutServersAndEncryptsTheMicrophone) {
    // There is no key provider yet, so the media has to keep this key until the opening creates
    // one.
    kit::await(media->setKey(17, Bytes(32, 'k')));
    const QString offer = kit::await(media->createOffer(false));
    EXPECT_EQ(offer, "v=0 offer");
    ASSERT_TRUE(stack->configuration);
    EXPECT_TRUE(stack->configuration->iceServers.isEmpty()) << "a failed TURN request: none";
    EXPECT_EQ(stack->configuration->sdpSemantics, "unified-plan");
    ASSERT_TRUE(stack->keySettings);
    EXPECT_EQ(*stack->keySettings, StackCallMedia::keySettings());
    EXPECT_EQ(stack->keySettings->ratchetSalt, "varnok-call-e2ee1");
    EXPECT_EQ(stack->keySettings->keyRingSize, 16);
    EXPECT_EQ(stack->keySettings->failureTolerance, -1);
    // The whole list is compared, so an added, missing or moved stack call fails the test. The key
    // is in place before the connection, and the microphone's cryptor is enabled before the offer
    // is made.
    const QStringList expected{
        "createKeyProvider",
        "setSharedKey 1", // the pending key, at epoch 17 & 15
        "createPeerConnection",
        "getUserMedia audio",
        "enable track-mic-4",
        "addTrack track-mic-4 stream-3",
        "cryptor local-track-mic-4",
        "keyIndex 1",
        "enable cryptor",
        "addVideoTransceiver stream-3",
        "createOffer",
        "setLocalDescription offer",
    };
    EXPECT_EQ(stack->ops, expected);
    EXPECT_EQ(channels.told, QStringList{"update camera=0 screen=0"});
    EXPECT_TRUE(media->hasVideoPath()) << "a voice call still negotiates video";
}

TEST_F(CallMedia, TheFirstRealVideoTrackIsPausedEncryptedAndResumedOnlyOnce) {
    kit::await(media->setKey(0, Bytes(32, 'k')));
    kit::await(media->createOffer(true));
    // The sender is paused and the track disabled before the track is attached, and both stay so
    // until the cryptor is enabled. In any other order a camera frame could leave unsealed.
    EXPECT_EQ(opsFrom("pause sender").mid(0, 6),
              (QStringList{"pause sender", "disable track-camera-8",
                           "replaceTrack sender-video "
                           "track-camera-8",
                           "cryptor local-video", "keyIndex 0", "enable cryptor"}));
    // The reverse steps come after the cryptor is enabled: first the track, then the sender.
    EXPECT_EQ(opsFrom("enable track-camera-8").mid(0, 3),
              (QStringList{"enable track-camera-8", "encodingsActive", "resume sender"}));
    EXPECT_EQ(channels.told.first(), "update camera=1 screen=0");

    // Camera → screen → camera keeps one encrypted sender.
    kit::await(media->setScreenShare(true));
    EXPECT_TRUE(media->screen());
    EXPECT_FALSE(media->camera());
    kit::await(media->setCamera(true));
    // A count of 1 after three video sources shows that the cryptor belongs to the sender and
    // outlives the tracks put on it.
    EXPECT_EQ(stack->ops.count("cryptor local-video"), 1);
    // The sender must carry the newly opened camera, not the track from before the screen share.
    EXPECT_EQ(stack->senderTrack.value("sender-video").value_or(""),
              media->localVideo()->tracks[0].id);
    EXPECT_FALSE(media->screen());
    EXPECT_EQ(channels.told.last(), "update camera=1 screen=0");
}

TEST_F(CallMedia, TheCalleeTakesTheOfferedVideoPathOrStopsItsCamera) {
    kit::await(media->acceptOffer("v=0 offer", true));
    EXPECT_TRUE(media->hasVideoPath());
    // The callee adds no video transceiver of its own; it sets the direction of the offered one
    // and ties its sender to the local stream.
    EXPECT_TRUE(stack->ops.contains("setDirection tr-video"));
    EXPECT_TRUE(stack->ops.contains("setStreams sender-video stream-3"));
    EXPECT_EQ(opsFrom("createAnswer"), (QStringList{"createAnswer", "setLocalDescription answer"}));

    // A second media object on its own stack, whose remote offer holds audio alone. It still
    // shares the fixture's API and channels.
    auto noVideo = std::make_shared<kit::FakeWebRtcStack>();
    noVideo->offeredKinds = {"audio"};
    StackCallMedia callee(api, noVideo, channels.channels);
    kit::await(callee.acceptOffer("v=0 offer", true));
    EXPECT_FALSE(callee.hasVideoPath());
    EXPECT_FALSE(callee.localVideo()) << "the camera stops without a video section";
    EXPECT_EQ(noVideo->aliveOfKind("track-camera"), 0);
    // The unary plus turns both lambdas into plain function pointers of one type, which the braced
    // list needs.
    for (auto* op : {+[](StackCallMedia& m) { return m.setCamera(true); },
                     +[](StackCallMedia& m) { return m.setScreenShare(true); }}) {
        // Caught by hand because the message is checked as well as the type; returning normally is
        // reported as a failure.
        try {
            kit::await(op(callee));
            ADD_FAILURE() << "allowed";
        } catch (const StateError& e) {
            EXPECT_EQ(e.message(), "no video path");
        }
    }
}

TEST_F(CallMedia, EarlyCandidatesWaitForTheRemoteDescriptionAndKeepTheirOrder) {
    kit::await(media->createOffer(false));
    kit::await(media->addCandidate(R"({"candidate":"c1","sdpMid":"0","sdpMLineIndex":0})"));
    kit::await(media->addCandidate(R"({"candidate":"c2","sdpMid":null,"sdpMLineIndex":1})"));
    // After createOffer only the local description is set, so neither candidate may have reached
    // the stack yet.
    EXPECT_FALSE(stack->ops.join("|").contains("addCandidate"));
    kit::await(media->acceptAnswer("v=0 answer"));
    // The fake writes the media id and line index after each candidate, with a dash for a missing
    // value: the null sdpMid of c2 gives "- 1". The description must come first, then the
    // candidates in the order they were given.
    EXPECT_EQ(
        opsFrom("setRemoteDescription"),
        (QStringList{"setRemoteDescription answer", "addCandidate c1 0 0", "addCandidate c2 - 1"}));
    // With the remote description set, a candidate goes straight through, and both optional fields
    // may be absent.
    kit::await(media->addCandidate(R"({"candidate":"c3"})"));
    EXPECT_EQ(stack->ops.last(), "addCandidate c3 - -");
    // Text that is not JSON and an object without a candidate both reach the caller as exceptions.
    EXPECT_THROW(kit::await(media->addCandidate("not json")), std::exception);
    EXPECT_THROW(kit::await(media->addCandidate(R"({"sdpMid":"0"})")), std::exception);
}

TEST_F(CallMedia, KeysMoveEveryCryptorToEpochAndFifteen) {
    kit::await(media->createOffer(true));
    // Plays the arrival of the peer's video, which brings a third cryptor beside the microphone's
    // and the video sender's.
    stack->handlers.track(webrtc::TrackEvent{
        {"rt-1", "video"}, "receiver-video", {webrtc::Stream{"remote-stream", {}}}});
    // The track is handled asynchronously, so pending events have to run before its cryptor can be
    // seen.
    kit::spin();
    EXPECT_TRUE(stack->ops.contains("cryptor remote-rt-1"));
    ASSERT_TRUE(media->remoteStream());
    EXPECT_EQ(media->remoteStream()->id, "remote-stream");
    struct Row {
        int64_t epoch;
        int index;
    } rows[] = {{16, 0}, {17, 1}, {31, 15}, {32, 0}};
    // The index is epoch & 15, so 31 gives 15 and 32 wraps to 0. Epoch 32 replaces the key that 16
    // put in slot 0; filling each key with its epoch number makes the two distinguishable.
    for (const Row& row : rows) {
        kit::await(media->setKey(row.epoch, Bytes(32, char(row.epoch))));
        EXPECT_EQ(media->keyIndex(), row.index);
        EXPECT_EQ(stack->sharedKeys.value(row.index), Bytes(32, char(row.epoch)));
        ASSERT_EQ(stack->cryptorIndex.size(), 3) << "microphone, video sender, receiver";
        for (int index : stack->cryptorIndex)
            EXPECT_EQ(index, row.index);
    }
}

TEST_F(CallMedia, IceStatesMapToLinksAndEndOfGatheringIsNotSent) {
    QList<MediaLink> links;
    QStringList candidates;
    QObject::connect(media.get(), &WebRtcCallMedia::link, [&](MediaLink l) { links << l; });
    QObject::connect(media.get(), &WebRtcCallMedia::localCandidate,
                     [&](const QString& c) { candidates << c; });
    kit::await(media->createOffer(false));
    // Seven states yield four links: connected and completed both report connected, disconnected
    // reports interrupted and failed reports failed. The states new, checking and closed report
    // nothing.
    for (const char* state :
         {"new", "checking", "connected", "completed", "disconnected", "failed", "closed"})
        stack->handlers.iceConnectionState(state);
    EXPECT_EQ(links, (QList<MediaLink>{MediaLink::connected, MediaLink::connected,
                                       MediaLink::interrupted, MediaLink::failed}));
    stack->handlers.iceCandidate(QString(R"({"candidate":"x"})"));
    // An empty candidate marks the end of gathering and must not be signalled to the peer.
    stack->handlers.iceCandidate(std::nullopt);
    EXPECT_EQ(candidates, QStringList{R"({"candidate":"x"})"});
    kit::await(media->close());
    // The stack can still call its handlers after the close, as a late event would; the media has
    // to ignore them.
    stack->handlers.iceConnectionState("connected");
    stack->handlers.iceCandidate(QString("late"));
    EXPECT_EQ(links.size(), 4) << "nothing after close";
    EXPECT_EQ(candidates.size(), 1);
}

TEST_F(CallMedia, AudioRoutesKeepTheirOrderSkipUnknownIdsAndAskForBluetoothOncePerProcess) {
    // Five ids give three routes: hdmi-1 is unknown, and the second speaker adds nothing. The
    // result has the order speaker, bluetooth, headset whatever order the stack lists them in.
    stack->outputIds = {"wired-headset", "hdmi-1", "speaker", "bluetooth", "speaker"};
    EXPECT_EQ(kit::await(media->audioRoutes()),
              (QList<AudioRoute>{AudioRoute::speaker, AudioRoute::bluetooth, AudioRoute::headset}));
    stack->outputIds = {"hdmi-1"};
    EXPECT_TRUE(kit::await(media->audioRoutes()).isEmpty());
    // A second object shows that the request is remembered for the process and not per call. An
    // earlier test asking for routes in the same process would use up that one request and leave
    // this count at 0.
    StackCallMedia another(api, stack, channels.channels);
    kit::await(another.audioRoutes());
    EXPECT_EQ(channels.bluetoothAsks, 1) << "asked once in the process, failure or not";
    // The fake now lists hdmi-1 alone, so the route is turned into its id without a look at the
    // current outputs.
    kit::await(media->setAudioRoute(AudioRoute::headset));
    EXPECT_EQ(stack->ops.last(), "selectAudioOutput wired-headset");
}

TEST_F(CallMedia, ScreenCaptureRefusedOrFailedLeavesTheFlagsAsTheyWere) {
    kit::await(media->createOffer(false));
    stack->screenGranted = false;
    try {
        // A refusal comes as a StateError with a fixed message, unlike the capture failure below,
        // which passes on the stack's own error.
        kit::await(media->setScreenShare(true));
        ADD_FAILURE() << "allowed";
    } catch (const StateError& e) {
        EXPECT_EQ(e.message(), "screen capture refused");
    }
    stack->screenGranted = true;
    stack->displayFails = true;
    // Clears what the opening and the refused attempt recorded, so that the comparison below
    // covers the second attempt alone.
    channels.told.clear();
    EXPECT_THROW(kit::await(media->setScreenShare(true)), std::runtime_error);
    EXPECT_FALSE(media->screen());
    // The service hears of the screen before the capture starts, so a failed capture has to be
    // taken back with a second update.
    EXPECT_EQ(channels.told, (QStringList{"update camera=0 screen=1", "update camera=0 screen=0"}));
}

// The call page shows what the stack decoded of the peer's video, once the stream holding it
// arrived, and nothing after the close.
TEST_F(CallMedia, ThePeersDecodedVideoIsHandedToTheCallPageOnceItsStreamArrives) {
    // Stands in for the stack's decoder output. The fake keeps a plain pointer under the track's
    // id, so the object has to live through the whole test.
    VideoTrack decoded(QStringLiteral("rt-v"));
    stack->decoded.insert(QStringLiteral("rt-v"), &decoded);
    kit::await(media->createOffer(true));
    int changes = 0;
    QObject::connect(media.get(), &WebRtcCallMedia::videoChanged, [&changes] { ++changes; });
    EXPECT_EQ(media->remoteVideo(), nullptr);

    const webrtc::Track audio{"rt-a", "audio"};
    const webrtc::Track video{"rt-v", "video"};
    // The audio track arrives first, in a stream without video: a stream alone must not produce a
    // picture.
    stack->handlers.track(webrtc::TrackEvent{audio, "receiver-a", {{"remote", {audio}}}});
    kit::spin();
    EXPECT_EQ(media->remoteVideo(), nullptr) << "the stream holds no video yet";
    stack->handlers.track(webrtc::TrackEvent{video, "receiver-v", {{"remote", {audio, video}}}});
    kit::spin();
    EXPECT_EQ(media->remoteVideo(), &decoded);
    // Two track events, two notices: the page is also told when the stream arrives without video.
    EXPECT_EQ(changes, 2);

    kit::await(media->close());
    EXPECT_EQ(media->remoteVideo(), nullptr);
}

TEST_F(CallMedia, TheOwnCameraIsPreviewedOnlyWhileItIsOn) {
    kit::await(media->createOffer(false));
    int changes = 0;
    QObject::connect(media.get(), &WebRtcCallMedia::videoChanged, [&changes] { ++changes; });
    EXPECT_EQ(media->previewVideo(), nullptr);
    kit::await(media->setCamera(true));
    ASSERT_TRUE(media->localVideo());
    const webrtc::Handle camera = media->localVideo()->ofKind("video").first().id;
    VideoTrack frames(camera);
    // The camera's id is known only once it is open, so its frames are registered afterwards. That
    // the preview then appears shows that previewVideo() looks the track up when asked.
    stack->decoded.insert(camera, &frames);
    EXPECT_EQ(media->previewVideo(), &frames);
    kit::await(media->setCamera(false));
    EXPECT_EQ(media->previewVideo(), nullptr);
    // One notice for the camera going on and one for it going off; registering the frames in the
    // fake causes none.
    EXPECT_EQ(changes, 2);
}

TEST_F(CallMedia, CloseReleasesEverythingInOrder) {
    kit::await(media->createOffer(true));
    // Adds a receiver, so there are three cryptors to dispose of: microphone, video sender and
    // this one.
    stack->handlers.track(webrtc::TrackEvent{{"rt", "audio"}, "receiver-a", {}});
    kit::spin();
    channels.told.clear();
    // The opening's operations are cut off here, so the checks below see the closing alone.
    const qsizetype before = stack->ops.size();
    kit::await(media->close());
    EXPECT_EQ(channels.told.first(), "stop");
    const QStringList closing = stack->ops.mid(before);
    // Cryptors go first, while the connection and the key provider they work with still exist;
    // those two are the last to be released.
    EXPECT_EQ(closing.mid(0, 3),
              (QStringList{"disposeCryptor", "disposeCryptor", "disposeCryptor"}));
    EXPECT_EQ(closing.mid(closing.size() - 2),
              (QStringList{"closeConnection", "disposeKeyProvider"}));
    // The pattern has to match a whole entry, hence the trailing wildcard for the number in the
    // track's name.
    EXPECT_LT(closing.indexOf(QRegularExpression("stopTrack track-camera.*")),
              closing.indexOf(QRegularExpression("stopTrack track-mic.*")));
    // The fake tracks what it has handed out and not got back, so anything left here is named in
    // the failure message.
    EXPECT_TRUE(stack->alive.isEmpty())
        << QStringList(stack->alive.values()).join(",").toStdString();
    EXPECT_FALSE(media->hasVideoPath());
}

// Closing between any two steps of the opening leaves nothing behind and gives no offer.
TEST_F(CallMedia, ACloseAtAnyStepOfTheOpeningLeavesNothing) {
    // A full opening, to count its steps.
    kit::await(media->createOffer(true));
    // The loop bound comes from a real opening, so steps added to the opening later are covered
    // without a change here.
    const int steps = stack->started;
    ASSERT_GT(steps, 10);
    // Closes after k clock ticks: 0 closes before time has moved at all, and the last value gives
    // the opening time for all its steps.
    for (int k = 0; k <= steps; ++k) {
        SCOPED_TRACE(k);
        auto slow = std::make_shared<kit::FakeWebRtcStack>();
        slow->timers = &clock;
        // A step of the slow stack takes 10 ms of the manual clock, so the loop decides how far
        // the opening gets without any real waiting.
        slow->stepDelay = 10ms;
        StackCallMedia m(api, slow, channels.channels);
        QStringList candidates;
        QObject::connect(&m, &WebRtcCallMedia::localCandidate,
                         [&](const QString& c) { candidates << c; });
        bool done = false;
        bool offered = false;
        // The lambda has a name because the coroutine reads its captures through it; a temporary
        // would be gone at the first suspension. Errors are swallowed, as an opening cut short may
        // throw, and done is set either way.
        auto run = [&]() -> QCoro::Task<void> {
            try {
                auto offering = m.createOffer(true);
                co_await std::move(offering);
                offered = true;
            } catch (...) {
            }
            done = true;
        };
        auto task = run();
        for (int i = 0; i < k; ++i)
            clock.advance(10ms);
        kit::await(m.close());
        // Time runs on past the length of a full opening, so a step that was under way at the
        // close gets to finish and would show up below if its result were kept.
        for (int i = 0; i <= steps; ++i)
            clock.advance(10ms);
        EXPECT_TRUE(done);
        // With an early close the connection may never have been made, and then there is no
        // handler to call.
        if (slow->handlers.iceCandidate)
            slow->handlers.iceCandidate(QString("late"));
        EXPECT_TRUE(candidates.isEmpty());
        EXPECT_TRUE(slow->alive.isEmpty())
            << QStringList(slow->alive.values()).join(",").toStdString();
        // At k equal to steps the opening may have finished before the close, so an offer is
        // allowed there and nowhere earlier.
        if (k < steps) {
            EXPECT_FALSE(offered);
        }
        kit::await(std::move(task));
    }
}

} // namespace
