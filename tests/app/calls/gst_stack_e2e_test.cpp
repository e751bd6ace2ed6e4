// Two call media over the GStreamer stack in one process, signalled directly: real webrtcbin
// peers on loopback with generated sources, every frame sealed and opened under the call key.
#include "calls/media/stack_call_media.h"
#include "calls/room/video_track.h"
#include "gst_webrtc_stack.h"
#include "kit/await.h"
#include "kit/scoped_env.h"
#include "platform/detach.h"
#include "platform/native_channels.h"

#include <QCoreApplication>
#include <QCoro/QCoroTask>
#include <QDir>
#include <QPointer>
#include <QProcess>
#include <QVideoFrame>
#include <QVideoSink>
#include <gtest/gtest.h>

namespace {

using namespace std::chrono_literals;
using calls::gst::GstWebRtcStack;
using calls::gst::StackKnobs;
using frames::FrameCounters;
using frames::FrameCryptor;

// Frame counts are waited for, never timed: the bound only ends a broken run.
constexpr auto kStackBound = 60s;

// Repeats one character over 32 bytes: the same fill on both sides gives equal keys, and a
// different fill stands for a changed key.
Bytes stackCallKey(char fill) {
    return Bytes(32, static_cast<uint8_t>(fill));
}

// On Linux /proc/self/task holds one directory per thread of this process, so the number of
// entries is the number of threads. Without that directory the list is empty and the result is 0.
int processThreads() {
    return int(QDir(QStringLiteral("/proc/self/task"))
                   .entryList(QDir::Dirs | QDir::NoDotAndDotDot)
                   .size());
}

// One end of the call. The stack is shared with the media and kept here as well, so that a test
// can read cryptors, tracks and counters the media does not pass on. The other pointer owns
// nothing: it names the sibling in the fixture. Links and candidates are histories in order of
// arrival, not current states.
struct StackPeer {
    std::shared_ptr<GstWebRtcStack> stack;
    std::unique_ptr<StackCallMedia> media;
    QList<MediaLink> links;
    StackPeer* other = nullptr;

    // The receiver cryptors' counters, by kind; none before the track arrived.
    std::optional<FrameCounters> received(frames::FrameKind kind) const {
        // Looking for the cryptor first keeps "no receiver yet" apart from a receiver that exists
        // and has counted nothing.
        if (!receiverOf(kind))
            return std::nullopt;
        return stack->framesOf(FrameCryptor::Direction::receive, kind);
    }
    // Whether the receivers of both kinds exist and their counters pass the checks.
    bool receivedBoth(const std::function<bool(const FrameCounters&)>& audioCheck,
                      const std::function<bool(const FrameCounters&)>& videoCheck) const {
        // Both counters are read before either check runs, and the short-circuit below keeps the
        // two dereferences valid while a receiver is still missing.
        const auto audio = received(frames::FrameKind::audio);
        const auto video = received(frames::FrameKind::video);
        return audio && video && audioCheck(*audio) && videoCheck(*video);
    }
    // The first receive cryptor of the kind is returned; a second one of the same kind would go
    // unnoticed.
    std::optional<webrtc::Handle> receiverOf(frames::FrameKind kind) const {
        for (const webrtc::Handle& h : stack->cryptors(FrameCryptor::Direction::receive))
            if (stack->cryptorKind(h) == kind)
                return h;
        return std::nullopt;
    }
    // Joins the remote tracks of all the stack's connections into one list, which is empty before
    // the first track arrives.
    QList<calls::gst::RemoteTrackInfo> remoteTracks() const {
        QList<calls::gst::RemoteTrackInfo> out;
        for (const webrtc::Handle& id : stack->connectionIds())
            out << stack->remoteTracks(id);
        return out;
    }
    // Sums over the tracks of one kind and gives 0 while there are none, so it can be polled
    // before the peer's media arrives. It counts decoder output, a stage later than the cryptors'
    // opened frames.
    quint64 decoded(const QString& kind) const {
        quint64 n = 0;
        for (const auto& t : remoteTracks())
            if (t.kind == kind)
                n += t.decoded;
        return n;
    }
    QStringList candidatesSeen;
};

// A frame can reach a new receiver between its cryptor's creation and its enabling, and is then
// dropped as "disabled": a few such at the start are the set-up, not a fault. Any other drop is.
::testing::AssertionResult droppedOnlyWhileSettingUp(const std::optional<FrameCounters>& c) {
    // A missing receiver is a failure here; otherwise it would look like a call that dropped
    // nothing.
    if (!c)
        return ::testing::AssertionFailure() << "no receiver";
    const uint64_t whileSettingUp = c->droppedFor(frames::DropReason::disabled);
    // Equal numbers mean no other reason contributed. A total of 2 with 2 disabled passes; 3 with
    // 2 disabled fails on the one other drop; 4 with 4 disabled fails on the limit.
    if (c->droppedTotal() == whileSettingUp && whileSettingUp <= 3)
        return ::testing::AssertionSuccess();
    auto failure = ::testing::AssertionFailure() << "opened " << c->done << ", dropped";
    // The numbers are printed by reason index, so the names in the closing text have to stay in
    // the same order.
    for (int r = 0; r < frames::kDropReasons; ++r)
        failure << " " << c->dropped[r];
    return failure << " (by reason: disabled, no key, short, iv, index, tag)";
}

// Text for failure messages that helps to place a stall: frames sealed but not opened point at the
// transport or the key, frames opened but not decoded at the decoder.
std::string describe(const StackPeer& p) {
    std::string out;
    for (const auto& t : p.remoteTracks())
        out += t.kind.toStdString() + " decoded " + std::to_string(t.decoded) + "; ";
    for (const webrtc::Handle& h : p.stack->cryptors(FrameCryptor::Direction::receive)) {
        const FrameCounters c = *p.stack->cryptorCounters(h);
        out += "receiver opened " + std::to_string(c.done) + " dropped " +
               std::to_string(c.droppedTotal()) + "; ";
    }
    for (const webrtc::Handle& h : p.stack->cryptors(FrameCryptor::Direction::send)) {
        const FrameCounters c = *p.stack->cryptorCounters(h);
        out += "sender sealed " + std::to_string(c.done) + " dropped " +
               std::to_string(c.droppedTotal()) + "; ";
    }
    return out;
}

// Holds both peers and signals between them. Members die in reverse order: context goes first and
// cuts the signal handlers, then the peers, then the channels their media were built with, and the
// environment variable last.
struct GstStackPair : ::testing::Test {
    kit::ScopedEnv harness{"VARNOK_TEST_HARNESS", "1"};
    NativeChannels channels;
    StackPeer alice, bob;
    QObject context;

    void make(StackKnobs aliceKnobs = {}, StackKnobs bobKnobs = {}) {
        // Set over whatever the test passed in, so no test needs a real camera or microphone.
        aliceKnobs.testSources = true;
        bobKnobs.testSources = true;
        // The pairs carry addresses of the fixture's members, so the handlers below capture
        // pointers that stay valid after this loop.
        for (auto [peer, knobs] : {std::pair{&alice, aliceKnobs}, std::pair{&bob, bobKnobs}}) {
            peer->stack = std::make_shared<GstWebRtcStack>(knobs);
            peer->media = std::make_unique<StackCallMedia>(nullptr, peer->stack, channels);
            // In Alice's pass Bob has no media yet. That is fine because the candidate handler
            // reads other->media when a candidate arrives, and none does before call() starts the
            // opening.
            peer->other = peer == &alice ? &bob : &alice;
            QObject::connect(peer->media.get(), &WebRtcCallMedia::link, &context,
                             [peer](MediaLink l) { peer->links << l; });
            QObject::connect(peer->media.get(), &WebRtcCallMedia::localCandidate, &context,
                             [this, peer](const QString& c) {
                                 // Noted before delivery, so the list shows what this side
                                 // gathered whatever becomes of it at the other.
                                 peer->candidatesSeen << c;
                                 // A signal handler cannot wait, so the delivery runs by itself.
                                 // It may overtake the offer or answer, which works because
                                 // addCandidate holds early candidates until the remote
                                 // description is set.
                                 detach(&context, peer->other->media->addCandidate(c),
                                        QStringLiteral("test candidate"));
                             });
        }
    }

    // Does the whole handshake by passing the strings across by hand. Both sides get the key for
    // epoch 1 before the offer, so there is a key to seal with when media starts. The fatal check
    // inside requires a void return type.
    void call(bool video) {
        kit::await(alice.media->setKey(1, stackCallKey('k')));
        kit::await(bob.media->setKey(1, stackCallKey('k')));
        const QString offer = kit::await(alice.media->createOffer(video), 30s);
        const QString answer = kit::await(bob.media->acceptOffer(offer, video), 30s);
        kit::await(alice.media->acceptAnswer(answer), 30s);
        // The link lists are histories, so this holds once both sides have been connected at some
        // moment, in either order.
        ASSERT_TRUE(kit::eventually(
            [&] {
                return alice.links.contains(MediaLink::connected) &&
                       bob.links.contains(MediaLink::connected);
            },
            kStackBound));
    }

    // Runs after a failed assertion too, so a broken call is still closed while the fixture is
    // alive. Media is null when a test never called make() or has already released its peers.
    void TearDown() override {
        for (StackPeer* p : {&alice, &bob})
            if (p->media)
                kit::await(p->media->close(), 30s);
    }
};

TEST_F(GstStackPair, AudioAndVideoFlowBothWaysSealedAndRendered) {
    make();
    call(true);
    for (StackPeer* p : {&alice, &bob}) {
        // The counters belong to the receivers of p, so Alice's pass measures what Bob sealed and
        // Bob's pass what Alice sealed.
        ASSERT_TRUE(kit::eventually(
            [&] {
                return p->receivedBoth([](const FrameCounters& a) { return a.done >= 100; },
                                       [](const FrameCounters& v) { return v.done >= 60; });
            },
            kStackBound))
            << "frames opened by " << (p == &alice ? "alice" : "bob") << ": " << describe(*p);
        EXPECT_TRUE(droppedOnlyWhileSettingUp(p->received(frames::FrameKind::audio)));
        EXPECT_TRUE(droppedOnlyWhileSettingUp(p->received(frames::FrameKind::video)));
    }
    // The remote picture reaches a renderer's sink at the sender's size.
    for (StackPeer* p : {&alice, &bob}) {
        webrtc::Handle videoTrack;
        for (const auto& t : p->remoteTracks())
            if (t.kind == QLatin1String("video"))
                videoTrack = t.id;
        VideoTrack* track = p->stack->videoTrack(videoTrack);
        ASSERT_NE(track, nullptr);
        // The sink is the context of both connections, so they end with it at the close of this
        // pass and no later frame reaches the sink or the counter.
        QVideoSink sink;
        int rightSize = 0;
        QObject::connect(track, &VideoTrack::frameArrived, &sink,
                         [&sink](const QVideoFrame& f) { sink.setVideoFrame(f); });
        QObject::connect(&sink, &QVideoSink::videoFrameChanged, &sink,
                         [&rightSize](const QVideoFrame& f) {
                             // Frames of another size are left out of the count and do not fail
                             // the test; 60 at exactly 320x240 are needed.
                             if (f.size() == QSize(320, 240))
                                 ++rightSize;
                         });
        EXPECT_TRUE(kit::eventually([&] { return rightSize >= 60; }, kStackBound));
    }
    // Each side's own camera shows in its preview while it is on, and the preview goes with it.
    for (StackPeer* p : {&alice, &bob}) {
        // A QPointer turns null when its object is deleted, which lets the last check of this pass
        // see the preview go. This part comes last because switching off a camera ends the picture
        // the earlier parts need.
        QPointer<VideoTrack> preview = p->media->previewVideo();
        ASSERT_NE(preview, nullptr);
        // The preview has been running since the call began, so growth is measured from here: 200
        // now means waiting for 230.
        const quint64 before = preview->frames();
        EXPECT_TRUE(kit::eventually([&] { return preview->frames() >= before + 30; }, kStackBound));
        kit::await(p->media->setCamera(false), 30s);
        EXPECT_EQ(p->media->previewVideo(), nullptr);
        // The media stops handing out the preview at once, while the object itself may be deleted
        // a little later, so this is waited for.
        EXPECT_TRUE(kit::eventually([&] { return preview.isNull(); }));
    }
}

TEST_F(GstStackPair, ADifferentKeyConnectsButOpensNothing) {
    StackKnobs wrong;
    // Takes the key by value and returns it with its first byte changed: 'k' is 0x6b, and 0x6b ^
    // 0x5a is 0x31. Bob alone has the hook, yet both directions must fail, since he seals as well
    // as opens under the altered key.
    wrong.keyHook = [](QByteArray key) {
        key[0] = char(key[0] ^ 0x5a);
        return key;
    };
    make({}, wrong);
    call(true);
    for (StackPeer* p : {&alice, &bob}) {
        // Builds a check for at least n tag failures. The count is captured by value because the
        // builder has returned by the time the check runs.
        const auto tagFailures = [](uint64_t n) {
            return
                [n](const FrameCounters& c) { return c.droppedFor(frames::DropReason::tag) >= n; };
        };
        // Waiting for failures first shows that frames did arrive at a receiver; without it the
        // zeros below would also hold for a call that carried nothing.
        ASSERT_TRUE(kit::eventually(
            [&] { return p->receivedBoth(tagFailures(50), tagFailures(10)); }, kStackBound));
        EXPECT_EQ(p->received(frames::FrameKind::audio)->done, 0u);
        EXPECT_EQ(p->received(frames::FrameKind::video)->done, 0u);
        EXPECT_EQ(p->decoded(QStringLiteral("audio")), 0u);
        EXPECT_EQ(p->decoded(QStringLiteral("video")), 0u);
    }
}

TEST_F(GstStackPair, AKeyChangeReachingTheReceiverFirstDropsNothing) {
    make();
    call(true);
    // The count runs from the start of the call, so later uses add 30 to a fresh reading to ask
    // for new frames.
    const auto opened = [&](StackPeer& p, uint64_t n) {
        return kit::eventually(
            [&] {
                const auto v = p.received(frames::FrameKind::video);
                return v && v->done >= n;
            },
            kStackBound);
    };
    // Frames must already flow under epoch 1, so that the key changes in the middle of a stream.
    ASSERT_TRUE(opened(bob, 30));
    // Alice's frames to Bob: Bob holds the new key before Alice seals under it.
    kit::await(bob.media->setKey(2, stackCallKey('n')));
    kit::await(alice.media->setKey(2, stackCallKey('n')));
    const uint64_t atChange = bob.received(frames::FrameKind::video)->done;
    ASSERT_TRUE(opened(bob, atChange + 30));
    const webrtc::Handle bobVideo = *bob.receiverOf(frames::FrameKind::video);
    // Growth alone could come from frames sealed before the change. The index of the last opened
    // frame shows the new key in use: epoch 2 sits at 2 & 15 = 2.
    EXPECT_EQ(bob.stack->lastOpenedIndex(bobVideo), 2);
    EXPECT_TRUE(droppedOnlyWhileSettingUp(bob.received(frames::FrameKind::video)));
    EXPECT_TRUE(droppedOnlyWhileSettingUp(bob.received(frames::FrameKind::audio)));

    // The other order on the same call: Alice seals under epoch 3 before Bob has it.
    kit::await(alice.media->setKey(3, stackCallKey('t')));
    // This call has filled indexes 1 and 2 only, so at Bob index 3 is empty and frames are dropped
    // for want of a key, not for a bad tag.
    ASSERT_TRUE(kit::eventually(
        [&] {
            return bob.received(frames::FrameKind::video)->droppedFor(frames::DropReason::noKey) >
                   0;
        },
        kStackBound));
    kit::await(bob.media->setKey(3, stackCallKey('t')));
    // Read after Bob has the key: 30 more opened frames show that the receiver recovers from the
    // drops without a new call.
    const uint64_t afterBoth = bob.received(frames::FrameKind::video)->done;
    ASSERT_TRUE(opened(bob, afterBoth + 30));
    EXPECT_EQ(bob.stack->lastOpenedIndex(bobVideo), 3);
}

TEST_F(GstStackPair, AVoiceCallTurnsVideoOnWithoutANewOfferAndKeepsOneSender) {
    make();
    call(false);
    // The voice offer already negotiated a video section, and that is what lets the camera start
    // later without another offer.
    EXPECT_TRUE(alice.media->hasVideoPath());
    EXPECT_TRUE(bob.media->hasVideoPath());
    EXPECT_EQ(bob.decoded(QStringLiteral("video")), 0u);
    // The caller's count is taken before the wait begins, so this asks for 20 further decoded
    // frames after the latest switch.
    const auto videoGrows = [&](quint64 from) {
        return kit::eventually([&] { return bob.decoded(QStringLiteral("video")) >= from + 20; },
                               kStackBound);
    };
    kit::await(alice.media->setCamera(true), 30s);
    ASSERT_TRUE(videoGrows(0));
    // Counted after the camera is on, because the video sender gets its cryptor with its first
    // real track.
    const int senders = int(alice.stack->cryptors(FrameCryptor::Direction::send).size());
    EXPECT_EQ(senders, 2); // the microphone and the one video sender

    kit::await(alice.media->setScreenShare(true), 30s);
    EXPECT_TRUE(videoGrows(bob.decoded(QStringLiteral("video"))));
    EXPECT_FALSE(alice.media->camera()) << "the screen takes the camera's place";
    kit::await(alice.media->setCamera(true), 30s);
    EXPECT_TRUE(alice.media->camera());
    EXPECT_FALSE(alice.media->screen());
    EXPECT_TRUE(videoGrows(bob.decoded(QStringLiteral("video"))));
    // An unchanged count after camera, screen and camera again means the tracks were swapped on
    // the same sender.
    EXPECT_EQ(alice.stack->cryptors(FrameCryptor::Direction::send).size(), senders);
}

TEST_F(GstStackPair, UnderTheHarnessCandidatesIncludeLoopback) {
    make();
    call(false);
    const auto onLoopback = [](const StackPeer& p) {
        for (const QString& c : p.candidatesSeen)
            if (c.contains(QLatin1String(" 127.0.0.1 ")))
                return true;
        return false;
    };
    EXPECT_TRUE(onLoopback(alice));
    EXPECT_TRUE(onLoopback(bob));
}

// Inside a network namespace whose only interface is loopback, the loopback address the stack
// adds is all ICE has. The test runs itself again in such a namespace.
TEST_F(GstStackPair, InANamespaceWithOnlyLoopbackThePairConnects) {
    // The variable marks the inner run. Without this branch the child would start a child of its
    // own.
    if (qEnvironmentVariableIsSet("VARNOK_GST_ONLY_LOOPBACK")) {
        make();
        call(true);
        EXPECT_TRUE(kit::eventually([&] { return bob.decoded(QStringLiteral("video")) >= 10; },
                                    kStackBound));
        return;
    }
    // Tries the same tools and rights the real run needs, so a machine that refuses them skips the
    // test. A new network namespace starts with its loopback interface down, hence the ip command.
    // A failed start and a 10 second timeout both end in the skip.
    QProcess probe;
    probe.start(QStringLiteral("unshare"),
                {QStringLiteral("-rn"), QStringLiteral("ip"), QStringLiteral("link"),
                 QStringLiteral("set"), QStringLiteral("lo"), QStringLiteral("up")});
    if (!probe.waitForFinished(10000) || probe.exitStatus() != QProcess::NormalExit ||
        probe.exitCode() != 0)
        GTEST_SKIP() << "this machine lets the test make no network namespace (unshare -rn, ip)";
    QProcess child;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("VARNOK_GST_ONLY_LOOPBACK"), QStringLiteral("1"));
    child.setProcessEnvironment(env);
    child.setProcessChannelMode(QProcess::MergedChannels);
    // After sh -c and its script, the next argument becomes $0, so the path needs no quoting
    // inside the script. With exec the test program replaces the shell and its exit code comes
    // straight back.
    const QString self = QCoreApplication::applicationFilePath();
    child.start(QStringLiteral("unshare"),
                {QStringLiteral("-rn"), QStringLiteral("sh"), QStringLiteral("-c"),
                 QStringLiteral("ip link set lo up && exec \"$0\" "
                                "--gtest_filter=GstStackPair.InANamespaceWithOnlyLoopback*"),
                 self});
    ASSERT_TRUE(child.waitForFinished(120000));
    const QByteArray output = child.readAll();
    EXPECT_EQ(child.exitCode(), 0) << output.toStdString();
    // Exit code 0 is not enough: a filter that matches nothing and a skipped test also end with
    // it. This line proves that one test ran and passed.
    EXPECT_TRUE(output.contains("[  PASSED  ] 1 test.")) << output.toStdString();
}

TEST_F(GstStackPair, CloseLeavesNoPipelineAndNoThread) {
    const auto callAndClose = [&] {
        make();
        call(true);
        ASSERT_TRUE(
            kit::eventually([&] { return bob.decoded(QStringLiteral("video")) > 0; }, kStackBound));
        // Alice's counts are checked while Bob is still open, so one side's clean-up may not
        // depend on the other having closed.
        for (StackPeer* p : {&alice, &bob}) {
            kit::await(p->media->close(), 30s);
            EXPECT_EQ(p->stack->connections(), 0);
            EXPECT_EQ(p->stack->pipelines(), 0);
        }
        // The peers must be gone before threads are counted. The lists are cleared because an old
        // connected entry would let the next call() pass its wait before the new pair has
        // connected.
        for (StackPeer* p : {&alice, &bob}) {
            p->media.reset();
            p->stack.reset();
            p->links.clear();
            p->candidatesSeen.clear();
        }
    };
    // GStreamer keeps its own few threads once it has run a pipeline: the count after a first
    // call is the one every later call returns to.
    callAndClose();
    const int settled = processThreads();
    callAndClose();
    // Threads may end shortly after the objects that used them, so the count is polled; falling
    // below the settled number is fine too.
    EXPECT_TRUE(kit::eventually([&] { return processThreads() <= settled; }, 20s))
        << processThreads() << " threads, " << settled << " after the first call";
}

} // namespace
