/*
 * Imitates a peer connection stack in memory, so that tests can read what was asked of it from
 * public fields and script its answers through others. Most asynchronous operations first await
 * step, which logs the operation and may sleep, and change state or fail after it. Handles come
 * from one counter; make also enters them in the alive set, and the stop, dispose and close
 * operations take them out. What remains in that set after a teardown is what the caller did not
 * release.
 */
#pragma once

// A WebRTC stack that records every operation and keeps count of what is alive, for the call
// media's orchestration tests. With a step delay every asynchronous operation first sleeps on
// the given timers, so a test can close the media between any two steps.
#include "calls/media/webrtc_stack.h"
#include "platform/clock.h"

#include <QCoro/QCoroTask>
#include <QHash>
#include <QSet>
#include <QStringList>
#include <chrono>
#include <stdexcept>

namespace kit {

class FakeWebRtcStack final : public webrtc::Stack {
public:
    // Entries are written when an operation begins, so one here does not prove that the operation
    // finished. Some carry handles: after a first createPeerConnection (pc-1), getUserMedia for
    // audio makes stream-2 and track-mic-3, and adding that track logs "addTrack track-mic-3
    // stream-2".
    QStringList ops;
    // Alive objects by handle: connections, providers, streams, tracks and cryptors.
    QSet<webrtc::Handle> alive;
    // A new track starts as true, and its entry outlives stopTrack; ask the alive set whether the
    // track still exists.
    QHash<webrtc::Handle, bool> trackEnabled;
    // An empty optional means replaceTrack took the track away; a missing key means the sender was
    // never given one through addTrack or replaceTrack.
    QHash<webrtc::Handle, std::optional<webrtc::Handle>> senderTrack;
    QHash<webrtc::Handle, QList<bool>> encodings;
    QHash<webrtc::Handle, int> cryptorIndex;
    // Keyed by index alone, so two key providers would write to the same entries.
    QHash<int, QByteArray> sharedKeys;
    // Kept from the latest createPeerConnection, so the holder of the fake can raise that peer's
    // events by calling them.
    webrtc::PeerHandlers handlers;
    std::optional<webrtc::Configuration> configuration;
    std::optional<webrtc::KeyProviderSettings> keySettings;
    QStringList outputIds{QStringLiteral("speaker")};
    // The transceivers the peer's offer gives the callee, by receiver kind.
    QStringList offeredKinds{QStringLiteral("audio"), QStringLiteral("video")};
    // Decoded remote video by track handle, as a stack that decodes hands it to renderers.
    QHash<webrtc::Handle, VideoTrack*> decoded;
    // This flag and the two failure flags below are read after the step, so a change made during
    // the delay still counts.
    bool screenGranted = true;
    bool displayFails = false;
    bool candidateFails = false;
    // Not owned; while it is null the step delay has no effect.
    Timers* timers = nullptr;
    std::chrono::milliseconds stepDelay{0};
    // Operations that began (their first step ran) before the delay.
    int started = 0;

    // The match is by prefix, so "track" counts microphone, camera and screen tracks together
    // while "track-mic" narrows it. Senders and transceivers are not in the alive set and count as
    // 0.
    int aliveOfKind(const QString& prefix) const {
        int n = 0;
        for (const webrtc::Handle& h : alive)
            if (h.startsWith(prefix))
                ++n;
        return n;
    }

    QCoro::Task<webrtc::Handle> createPeerConnection(webrtc::Configuration c,
                                                     webrtc::PeerHandlers h) override {
        {
            // The named task lives in an inner block, so it is gone before the state below
            // changes; the other operations follow the same pattern.
            auto stepping = step("createPeerConnection");
            co_await std::move(stepping);
        }
        configuration = c;
        handlers = std::move(h);
        // The handle is made after the delay, so a caller that closed in the meantime still
        // receives a live connection and has to close it.
        co_return make("pc");
    }
    QCoro::Task<webrtc::Stream> getUserMedia(webrtc::Constraints c) override {
        {
            auto stepping = step(c.audio ? "getUserMedia audio" : "getUserMedia video");
            co_await std::move(stepping);
        }
        webrtc::Stream s{make("stream"), {}};
        // One track per call: when audio is asked for, a video request in the same constraints
        // yields no camera track.
        const webrtc::Handle t = make(c.audio ? "track-mic" : "track-camera");
        trackEnabled[t] = true;
        s.tracks << webrtc::Track{t, c.audio ? QStringLiteral("audio") : QStringLiteral("video")};
        co_return s;
    }
    VideoTrack* videoTrack(const webrtc::Handle& track) const override {
        return decoded.value(track);
    }
    QCoro::Task<webrtc::Stream> getDisplayMedia(webrtc::Constraints) override {
        {
            auto stepping = step("getDisplayMedia");
            co_await std::move(stepping);
        }
        // Thrown before anything is made, so a failed capture adds nothing to the alive set.
        if (displayFails)
            throw std::runtime_error("capture failed");
        webrtc::Stream s{make("stream"), {}};
        const webrtc::Handle t = make("track-screen");
        trackEnabled[t] = true;
        s.tracks << webrtc::Track{t, QStringLiteral("video")};
        co_return s;
    }
    QCoro::Task<webrtc::Handle> addTrack(webrtc::Handle, webrtc::Handle track,
                                         webrtc::Handle stream) override {
        {
            auto stepping = step("addTrack " + track + " " + stream);
            co_await std::move(stepping);
        }
        // Numbered from the shared counter but kept out of the alive set, because the fake has no
        // operation that releases a sender.
        const webrtc::Handle sender = QStringLiteral("sender-%1").arg(++next_);
        senderTrack[sender] = track;
        co_return sender;
    }
    QCoro::Task<webrtc::Transceiver> addVideoTransceiver(webrtc::Handle, webrtc::Direction,
                                                         QStringList streams) override {
        {
            auto stepping = step("addVideoTransceiver " + streams.join(","));
            co_await std::move(stepping);
        }
        co_return videoTransceiver();
    }
    QCoro::Task<QList<webrtc::Transceiver>> transceivers(webrtc::Handle) override {
        {
            auto stepping = step("transceivers");
            co_await std::move(stepping);
        }
        QList<webrtc::Transceiver> out;
        for (const QString& kind : offeredKinds) {
            if (kind == QLatin1String("video")) {
                // Video transceivers have fixed handles, so a second "video" in the offered kinds
                // would share its sender state with the first.
                out << videoTransceiver();
            } else {
                // One number serves all three handles: with the counter at 1, an audio kind gives
                // tr-2, sender-2 and receiver-2.
                const QString n = QString::number(++next_);
                out << webrtc::Transceiver{"tr-" + n, "sender-" + n, "receiver-" + n, kind};
            }
        }
        co_return out;
    }
    QCoro::Task<void> setDirection(webrtc::Handle t, webrtc::Direction) override {
        {
            auto stepping = step("setDirection " + t);
            co_await std::move(stepping);
        }
    }
    QCoro::Task<void> setStreams(webrtc::Handle s, QStringList streams) override {
        {
            auto stepping = step("setStreams " + s + " " + streams.join(","));
            co_await std::move(stepping);
        }
    }
    QCoro::Task<void> replaceTrack(webrtc::Handle s, std::optional<webrtc::Handle> t) override {
        {
            auto stepping = step("replaceTrack " + s + " " + t.value_or(QStringLiteral("none")));
            co_await std::move(stepping);
        }
        senderTrack[s] = t;
    }
    QCoro::Task<QList<bool>> encodingsActive(webrtc::Handle s) override {
        {
            auto stepping = step("encodingsActive");
            co_await std::move(stepping);
        }
        // A sender whose encodings were never set reports a single active one.
        co_return encodings.value(s, QList<bool>{true});
    }
    QCoro::Task<void> setEncodingsActive(webrtc::Handle s, QList<bool> a) override {
        {
            // Only the first flag picks the logged text, and an empty list reads as false: {false,
            // true} logs "pause sender", yet the whole list is stored.
            auto stepping = step(a.value(0) ? "resume sender" : "pause sender");
            co_await std::move(stepping);
        }
        encodings[s] = a;
    }
    QCoro::Task<QString> createOffer(webrtc::Handle) override {
        {
            auto stepping = step("createOffer");
            co_await std::move(stepping);
        }
        co_return QStringLiteral("v=0 offer");
    }
    QCoro::Task<QString> createAnswer(webrtc::Handle) override {
        {
            auto stepping = step("createAnswer");
            co_await std::move(stepping);
        }
        co_return QStringLiteral("v=0 answer");
    }
    QCoro::Task<void> setLocalDescription(webrtc::Handle, QString type, QString) override {
        {
            auto stepping = step("setLocalDescription " + type);
            co_await std::move(stepping);
        }
    }
    QCoro::Task<void> setRemoteDescription(webrtc::Handle, QString type, QString) override {
        {
            auto stepping = step("setRemoteDescription " + type);
            co_await std::move(stepping);
        }
    }
    QCoro::Task<void> addCandidate(webrtc::Handle, QString c, std::optional<QString> mid,
                                   std::optional<int> index) override {
        // Tests whether an index is present, not its value, so index 0 logs "0" and a missing one
        // "-".
        const QString where = index ? QString::number(*index) : QStringLiteral("-");
        {
            auto stepping = step("addCandidate " + c + " " + mid.value_or("-") + " " + where);
            co_await std::move(stepping);
        }
        // Fails after the step, so a rejected candidate is still in the log.
        if (candidateFails)
            throw std::runtime_error("bad candidate");
    }
    void setTrackEnabled(webrtc::Handle t, bool on) override {
        ops << QStringLiteral("%1 %2").arg(on ? "enable" : "disable", t);
        trackEnabled[t] = on;
    }
    void stopTrack(webrtc::Handle t) override {
        ops << "stopTrack " + t;
        alive.remove(t);
    }
    void disposeStream(webrtc::Handle s) override {
        ops << "disposeStream " + s;
        // Removes the stream alone; its tracks stay alive until stopTrack is called for each.
        alive.remove(s);
    }
    QCoro::Task<void> closeConnection(webrtc::Handle pc) override {
        // Skips step, as do the key provider and cryptor disposals: no delay applies, the started
        // count does not move, and the handle is gone by the time the call returns, since a QCoro
        // task runs at once up to its first suspension.
        ops << "closeConnection";
        alive.remove(pc);
        co_return;
    }
    QCoro::Task<QStringList> audioOutputIds() override {
        {
            auto stepping = step("audioOutputIds");
            co_await std::move(stepping);
        }
        co_return outputIds;
    }
    QCoro::Task<void> selectAudioOutput(QString id) override {
        {
            auto stepping = step("selectAudioOutput " + id);
            co_await std::move(stepping);
        }
    }
    QCoro::Task<void> switchCamera(webrtc::Handle t) override {
        {
            auto stepping = step("switchCamera " + t);
            co_await std::move(stepping);
        }
    }
    QCoro::Task<bool> requestScreenCapture() override {
        {
            auto stepping = step("requestScreenCapture");
            co_await std::move(stepping);
        }
        co_return screenGranted;
    }
    QCoro::Task<webrtc::Handle> createKeyProvider(webrtc::KeyProviderSettings s) override {
        {
            auto stepping = step("createKeyProvider");
            co_await std::move(stepping);
        }
        keySettings = s;
        co_return make("provider");
    }
    QCoro::Task<void> setSharedKey(webrtc::Handle, int index, QByteArray key) override {
        {
            auto stepping = step(QStringLiteral("setSharedKey %1").arg(index));
            co_await std::move(stepping);
        }
        // Stored after the delay, so the key is not visible here while the step still sleeps.
        sharedKeys[index] = key;
    }
    QCoro::Task<void> disposeKeyProvider(webrtc::Handle p) override {
        ops << "disposeKeyProvider";
        alive.remove(p);
        co_return;
    }
    QCoro::Task<webrtc::Handle> createSenderCryptor(webrtc::Handle, QString participant,
                                                    webrtc::Handle) override {
        {
            // Sender and receiver cryptors log the same text and share a handle prefix, so the
            // participant is what tells entries apart.
            auto stepping = step("cryptor " + participant);
            co_await std::move(stepping);
        }
        co_return make("cryptor");
    }
    QCoro::Task<webrtc::Handle> createReceiverCryptor(webrtc::Handle, QString participant,
                                                      webrtc::Handle) override {
        {
            auto stepping = step("cryptor " + participant);
            co_await std::move(stepping);
        }
        co_return make("cryptor");
    }
    QCoro::Task<void> setCryptorKeyIndex(webrtc::Handle c, int index) override {
        {
            auto stepping = step(QStringLiteral("keyIndex %1").arg(index));
            co_await std::move(stepping);
        }
        cryptorIndex[c] = index;
    }
    QCoro::Task<void> setCryptorEnabled(webrtc::Handle, bool on) override {
        {
            auto stepping = step(on ? "enable cryptor" : "disable cryptor");
            co_await std::move(stepping);
        }
    }
    QCoro::Task<void> disposeCryptor(webrtc::Handle c) override {
        ops << "disposeCryptor";
        alive.remove(c);
        co_return;
    }

private:
    // Takes the text by value because the coroutine may outlive the caller's temporary string.
    // Logging and counting come before the sleep, which lets a test wait for the count to rise and
    // then act while the operation is suspended.
    QCoro::Task<void> step(QString op) {
        ops << op;
        ++started;
        // Without timers or with a zero delay the step completes without suspending, so the
        // operation runs straight through.
        if (timers && stepDelay.count() > 0) {
            auto sleeping = timers->sleep(stepDelay);
            co_await std::move(sleeping);
        }
    }
    webrtc::Handle make(const char* kind) {
        // The counter is shared by all kinds and is not reset, so numbers depend on the order of
        // earlier calls; an extra handle shifts all later numbered ones.
        const webrtc::Handle h = QStringLiteral("%1-%2").arg(kind).arg(++next_);
        alive.insert(h);
        return h;
    }
    webrtc::Transceiver videoTransceiver() {
        return webrtc::Transceiver{QStringLiteral("tr-video"), QStringLiteral("sender-video"),
                                   QStringLiteral("receiver-video"), QStringLiteral("video")};
    }
    int next_ = 0;
};

} // namespace kit
