#include "gst_webrtc_stack.h"

#include "call_devices.h"
#include "calls/room/video_track.h"
#include "platform/harness.h"
#include "platform/json.h"
#include "video_frames.h"
#include "vp8_frame_payloader.h"
#include "webrtc_private.h"

#include <QCoro/QCoroFuture>
#include <QCoro/QCoroTask>
#include <QFuture>
#include <QHash>
#include <QHostAddress>
#include <QMetaObject>
#include <QNetworkInterface>
#include <QPromise>
#include <QUrl>
#include <atomic>
#include <chrono>
#include <dlfcn.h>
#include <gst/app/gstappsink.h>
#include <gst/app/gstappsrc.h>
#include <gst/video/video.h>
#include <map>
#include <mutex>
#include <stdexcept>

namespace calls::gst {

namespace {

using frames::FrameCryptor;
using frames::FrameKind;
using webrtc::Handle;

constexpr int kOpusPayload = 111;
constexpr int kVp8Payload = 96;
constexpr const char* kOpusCaps =
    "application/x-rtp,media=audio,encoding-name=OPUS,clock-rate=48000,payload=111";
constexpr const char* kVp8Caps =
    "application/x-rtp,media=video,encoding-name=VP8,clock-rate=90000,payload=96";
constexpr const char* kMicrophoneCaps =
    "audio/x-raw,format=S16LE,layout=interleaved,rate=48000,channels=1";

void ensureGstreamer() {
    static std::once_flag once;
    std::call_once(once, [] {
        gst_init(nullptr, nullptr);
        registerVp8FramePayloader();
    });
}

GstElement* element(const char* factory) {
    GstElement* e = gst_element_factory_make(factory, nullptr);
    if (!e)
        throw std::runtime_error(std::string("missing GStreamer element ") + factory);
    return e;
}

bool hasProperty(gpointer object, const char* name) {
    return g_object_class_find_property(G_OBJECT_GET_CLASS(object), name) != nullptr;
}

std::atomic<quint64> gHandleSerial{0};

Handle nextHandle(const char* kind) {
    return QString::fromLatin1(kind) + QString::number(++gHandleSerial);
}

qint64 monotonicMs() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// Posts work from GStreamer threads to the UI thread while its target lives; cut before the
// target goes, so no post can reach a deleted object.
struct Relay {
    std::mutex mutex;
    QObject* target = nullptr;
    void post(std::function<void()> work) {
        std::lock_guard lock(mutex);
        if (target)
            QMetaObject::invokeMethod(target, std::move(work), Qt::QueuedConnection);
    }
    void cut() {
        std::lock_guard lock(mutex);
        target = nullptr;
    }
};

// The cryptor a probe runs frames through; none drops every frame.
struct CryptorSlot {
    std::mutex mutex;
    std::shared_ptr<FrameCryptor> cryptor;
    std::atomic<int> lastIndex{-1};
    std::atomic<qint64> lastKeyRequest{0};
    // Receivers: where a key frame is asked for after a drop (video only).
    GstPad* upstream = nullptr;
    std::shared_ptr<FrameCryptor> current() {
        std::lock_guard lock(mutex);
        return cryptor;
    }
    void set(std::shared_ptr<FrameCryptor> c) {
        std::lock_guard lock(mutex);
        cryptor = std::move(c);
    }
    ~CryptorSlot() {
        if (upstream)
            gst_object_unref(upstream);
    }
};

GstPadProbeReturn transformFrame(GstPad*, GstPadProbeInfo* info, gpointer data) {
    CryptorSlot* slot = static_cast<std::shared_ptr<CryptorSlot>*>(data)->get();
    GstBuffer* buffer = GST_PAD_PROBE_INFO_BUFFER(info);
    if (!buffer)
        return GST_PAD_PROBE_OK;
    const std::shared_ptr<FrameCryptor> cryptor = slot->current();
    bool sealed = false;
    frames::FrameBytes out;
    GstMapInfo map;
    if (cryptor && gst_buffer_map(buffer, &map, GST_MAP_READ)) {
        const std::span<const uint8_t> frame(map.data, map.size);
        sealed = cryptor->transformInto(frame, out);
        if (sealed && cryptor->direction() == FrameCryptor::Direction::receive && map.size > 0)
            slot->lastIndex.store(map.data[map.size - 1]);
        gst_buffer_unmap(buffer, &map);
    }
    if (!sealed) {
        if (slot->upstream) {
            const qint64 now = monotonicMs();
            qint64 last = slot->lastKeyRequest.load();
            if (now - last >= 1000 && slot->lastKeyRequest.compare_exchange_strong(last, now))
                gst_pad_push_event(slot->upstream, gst_video_event_new_upstream_force_key_unit(
                                                       GST_CLOCK_TIME_NONE, TRUE, 0));
        }
        return GST_PAD_PROBE_DROP;
    }
    GstBuffer* next = gst_buffer_new_memdup(out.data(), out.size());
    gst_buffer_copy_into(next, buffer,
                         GstBufferCopyFlags(GST_BUFFER_COPY_FLAGS | GST_BUFFER_COPY_TIMESTAMPS |
                                            GST_BUFFER_COPY_META),
                         0, size_t(-1));
    gst_buffer_unref(buffer);
    GST_PAD_PROBE_INFO_DATA(info) = next;
    return GST_PAD_PROBE_OK;
}

void probeFrames(GstElement* e, const char* pad, const std::shared_ptr<CryptorSlot>& slot) {
    GstPad* p = gst_element_get_static_pad(e, pad);
    // The probe keeps the slot alive as long as the pad lives.
    gst_pad_add_probe(p, GST_PAD_PROBE_TYPE_BUFFER, transformFrame,
                      new std::shared_ptr<CryptorSlot>(slot),
                      [](gpointer d) { delete static_cast<std::shared_ptr<CryptorSlot>*>(d); });
    gst_object_unref(p);
}

// Frames of a local track, handed to the branch of a connection that sends it.
struct Tap {
    std::mutex mutex;
    GstElement* target = nullptr; // an appsrc, referenced
    bool enabled = true;
    bool audio = false;
    GstCaps* sentCaps = nullptr;
    // A camera's frames also go to its preview track, found under the track's handle.
    std::shared_ptr<Relay> preview;
    Handle track;

    void point(GstElement* appsrc) {
        std::lock_guard lock(mutex);
        if (target)
            gst_object_unref(target);
        target = appsrc ? GST_ELEMENT(gst_object_ref(appsrc)) : nullptr;
        gst_caps_replace(&sentCaps, nullptr);
    }
    ~Tap() { point(nullptr); }
};

GstFlowReturn onCapturedSample(GstAppSink* sink, gpointer data) {
    Tap* tap = static_cast<std::shared_ptr<Tap>*>(data)->get();
    GstSample* sample = gst_app_sink_pull_sample(sink);
    if (!sample)
        return GST_FLOW_EOS;
    std::lock_guard lock(tap->mutex);
    if (tap->preview && tap->enabled) {
        const QVideoFrame frame = videoFrameOf(sample);
        if (frame.isValid())
            tap->preview->post([relay = tap->preview, track = tap->track, frame] {
                QObject* previews = relay->target;
                if (auto* v = previews ? previews->findChild<VideoTrack*>(
                                             track, Qt::FindDirectChildrenOnly)
                                       : nullptr)
                    v->push(frame);
            });
    }
    GstBuffer* in = gst_sample_get_buffer(sample);
    if (tap->target && in && (tap->enabled || tap->audio)) {
        GstCaps* caps = gst_sample_get_caps(sample);
        if (caps && (!tap->sentCaps || !gst_caps_is_equal(caps, tap->sentCaps))) {
            gst_app_src_set_caps(GST_APP_SRC(tap->target), caps);
            gst_caps_replace(&tap->sentCaps, caps);
        }
        GstBuffer* out;
        if (tap->enabled) {
            out = gst_buffer_copy(in);
        } else {
            // A disabled microphone still sends, silence.
            out = gst_buffer_new_allocate(nullptr, gst_buffer_get_size(in), nullptr);
            gst_buffer_memset(out, 0, 0, gst_buffer_get_size(in));
            GST_BUFFER_DURATION(out) = GST_BUFFER_DURATION(in);
        }
        // The branch stamps buffers with its own running time.
        GST_BUFFER_PTS(out) = GST_CLOCK_TIME_NONE;
        GST_BUFFER_DTS(out) = GST_CLOCK_TIME_NONE;
        gst_app_src_push_buffer(GST_APP_SRC(tap->target), out);
    }
    gst_sample_unref(sample);
    return GST_FLOW_OK;
}

void awaitNull(GstElement* pipeline) {
    gst_element_set_state(pipeline, GST_STATE_NULL);
    gst_element_get_state(pipeline, nullptr, nullptr, GST_CLOCK_TIME_NONE);
}

GstElement* parseBin(const std::string& description) {
    GError* error = nullptr;
    GstElement* bin = gst_parse_bin_from_description(description.c_str(), TRUE, &error);
    if (!bin) {
        const std::string why = error ? error->message : "unknown";
        g_clear_error(&error);
        throw std::runtime_error("GStreamer chain: " + why);
    }
    return bin;
}

// A local track: its own pipeline from a device (or a test source) to an app sink.
struct Capture {
    Handle id;
    QString kind;
    CallDevices::Kind source;
    int camera = 0;
    GstElement* pipeline = nullptr;
    std::shared_ptr<Tap> tap = std::make_shared<Tap>();

    ~Capture() { stop(); }
    void stop() {
        if (!pipeline)
            return;
        awaitNull(pipeline);
        gst_object_unref(pipeline);
        pipeline = nullptr;
    }
    void start(CallDevices& devices) {
        GstElement* src = devices.source(source, camera);
        if (!src)
            throw std::runtime_error("no capture device");
        std::string chain;
        if (source == CallDevices::Kind::microphone)
            chain =
                std::string("audioconvert ! audioresample ! capsfilter caps=") + kMicrophoneCaps;
        else if (source == CallDevices::Kind::camera)
            chain = devices.testSources() || callsHere()
                        ? "videoconvert ! videoscale ! videorate ! capsfilter "
                          "caps=video/x-raw,format=I420,width=320,height=240,framerate=30/1"
                        : "videoconvert ! videoscale ! videorate ! capsfilter "
                          "caps=video/x-raw,format=I420,width=640,height=480,framerate=30/1";
        else
            chain = "videoconvert ! videoscale ! videorate ! capsfilter "
                    "caps=video/x-raw,format=I420,width=320,height=240,framerate=15/1";
        pipeline = gst_pipeline_new(nullptr);
        GstElement* convert = parseBin(chain);
        GstElement* sink = element("appsink");
        g_object_set(sink, "sync", FALSE, "max-buffers", 4, "drop", TRUE, nullptr);
        GstAppSinkCallbacks callbacks{};
        callbacks.new_sample = onCapturedSample;
        gst_app_sink_set_callbacks(
            GST_APP_SINK(sink), &callbacks, new std::shared_ptr<Tap>(tap),
            [](gpointer d) { delete static_cast<std::shared_ptr<Tap>*>(d); });
        gst_bin_add_many(GST_BIN(pipeline), src, convert, sink, nullptr);
        if (!gst_element_link_many(src, convert, sink, nullptr) ||
            gst_element_set_state(pipeline, GST_STATE_PLAYING) == GST_STATE_CHANGE_FAILURE) {
            stop();
            throw std::runtime_error("capture did not start");
        }
    }
};

// One sending path of a connection: app source → encoder → cryptor → payloader → webrtcbin.
struct Branch {
    QString kind;
    Handle sender;
    Handle transceiver;
    Handle receiver;
    GstElement* appsrc = nullptr;
    GstElement* valve = nullptr;
    GObject* webrtcTransceiver = nullptr;
    std::shared_ptr<CryptorSlot> slot = std::make_shared<CryptorSlot>();
    std::optional<Handle> track;
};

// A remote track: webrtcbin → depayloader → cryptor → decoder → renderer or output.
struct Incoming {
    Handle track;
    Handle receiver;
    QString kind;
    std::shared_ptr<CryptorSlot> slot = std::make_shared<CryptorSlot>();
    std::atomic<quint64> decoded{0};
    std::mutex mutex;
    QSize size;
    GstElement* output = nullptr;
};

GstPadProbeReturn countDecoded(GstPad* pad, GstPadProbeInfo* info, gpointer data) {
    auto* in = static_cast<Incoming*>(data);
    if (GST_PAD_PROBE_INFO_BUFFER(info))
        ++in->decoded;
    if (in->kind == QLatin1String("video") && in->decoded == 1) {
        if (GstCaps* caps = gst_pad_get_current_caps(pad)) {
            GstVideoInfo v;
            if (gst_video_info_from_caps(&v, caps)) {
                std::lock_guard lock(in->mutex);
                in->size = QSize(GST_VIDEO_INFO_WIDTH(&v), GST_VIDEO_INFO_HEIGHT(&v));
            }
            gst_caps_unref(caps);
        }
    }
    return GST_PAD_PROBE_OK;
}

} // namespace

struct GstWebRtcStack::State {
    struct Connection {
        Handle id;
        GstElement* pipeline = nullptr;
        GstElement* webrtc = nullptr;
        webrtc::PeerHandlers handlers;
        Branch audio;
        Branch video;
        std::shared_ptr<Relay> relay = std::make_shared<Relay>();
        std::unique_ptr<QObject> context = std::make_unique<QObject>();
        QList<gulong> signalIds;
        QStringList candidates;
        std::mutex incomingMutex;
        QList<std::shared_ptr<Incoming>> incoming;
        State* state = nullptr;
        bool checkedSdp = false;
    };
    struct Cryptor {
        std::shared_ptr<FrameCryptor> cryptor;
        std::weak_ptr<CryptorSlot> slot;
    };

    StackKnobs knobs;
    CallDevices devices;
    std::map<Handle, std::shared_ptr<Connection>> connections;
    std::map<Handle, std::shared_ptr<Capture>> captures;
    std::map<Handle, QList<webrtc::Track>> streams;
    std::map<Handle, std::shared_ptr<frames::FrameKeyRing>> providers;
    std::map<Handle, Cryptor> cryptors;
    QList<Handle> cryptorOrder;
    // Read by the streaming thread that builds a remote audio branch.
    mutable std::mutex outputMutex;
    QString outputId = QStringLiteral("speaker");
    QString output() const {
        std::lock_guard lock(outputMutex);
        return outputId;
    }

    explicit State(StackKnobs k)
        : knobs(std::move(k))
        , devices(knobs.testSources) {
        previewRelay->target = previews.get();
    }

    // The cameras' preview tracks, and the way their frames reach the UI thread.
    std::unique_ptr<QObject> previews = std::make_unique<QObject>();
    std::shared_ptr<Relay> previewRelay = std::make_shared<Relay>();

    Connection& connection(const Handle& id) {
        auto it = connections.find(id);
        if (it == connections.end())
            throw std::invalid_argument("unknown connection");
        return *it->second;
    }
    Branch& branchOf(const Handle& senderOrTransceiver, Connection** owner = nullptr) {
        for (auto& [id, c] : connections)
            for (Branch* b : {&c->audio, &c->video})
                if (b->sender == senderOrTransceiver || b->transceiver == senderOrTransceiver) {
                    if (owner)
                        *owner = c.get();
                    return *b;
                }
        throw std::invalid_argument("unknown sender");
    }
    std::shared_ptr<Incoming> incomingOf(const Handle& receiver) {
        for (auto& [id, c] : connections) {
            std::lock_guard lock(c->incomingMutex);
            for (const auto& in : c->incoming)
                if (in->receiver == receiver)
                    return in;
        }
        return nullptr;
    }
    Capture& capture(const Handle& track) {
        auto it = captures.find(track);
        if (it == captures.end())
            throw std::invalid_argument("unknown track");
        return *it->second;
    }
    void unhook(Connection& c) {
        for (Branch* b : {&c.audio, &c.video})
            for (auto& [id, cap] : captures)
                if (b->track == id)
                    cap->tap->point(nullptr);
    }
};

namespace {

using Connection = GstWebRtcStack::State::Connection;
using Reply = std::shared_ptr<GstStructure>;

// A promise of webrtcbin whose reply is awaited on the UI thread.
GstPromise* promiseFor(QFuture<Reply>& future) {
    auto* promise = new QPromise<Reply>();
    promise->start();
    future = promise->future();
    return gst_promise_new_with_change_func(
        [](GstPromise* p, gpointer data) {
            auto* out = static_cast<QPromise<Reply>*>(data);
            const GstStructure* reply = gst_promise_wait(p) == GST_PROMISE_RESULT_REPLIED
                                            ? gst_promise_get_reply(p)
                                            : nullptr;
            out->addResult(reply ? Reply(gst_structure_copy(reply), gst_structure_free) : Reply());
            out->finish();
        },
        promise, [](gpointer data) { delete static_cast<QPromise<Reply>*>(data); });
}

void throwOnError(const Reply& reply, const char* what) {
    if (!reply)
        return;
    GError* error = nullptr;
    if (gst_structure_get(reply.get(), "error", G_TYPE_ERROR, &error, nullptr) && error) {
        g_clear_error(&error);
        throw std::runtime_error(what);
    }
}

QString midOf(GstElement* webrtc, guint mline) {
    VarnokWebRtcSessionDescription* local = nullptr;
    g_object_get(webrtc, "local-description", &local, nullptr);
    if (!local)
        return {};
    QString mid;
    if (mline < gst_sdp_message_medias_len(local->sdp))
        if (const gchar* v = gst_sdp_media_get_attribute_val(
                gst_sdp_message_get_media(local->sdp, mline), "mid"))
            mid = QString::fromUtf8(v);
    gst_webrtc_session_description_free(local);
    return mid;
}

std::optional<int> mlineOfMid(GstElement* webrtc, const QString& mid) {
    VarnokWebRtcSessionDescription* remote = nullptr;
    g_object_get(webrtc, "remote-description", &remote, nullptr);
    if (!remote)
        return std::nullopt;
    std::optional<int> found;
    for (guint i = 0; i < gst_sdp_message_medias_len(remote->sdp); ++i)
        if (const gchar* v =
                gst_sdp_media_get_attribute_val(gst_sdp_message_get_media(remote->sdp, i), "mid"))
            if (mid == QString::fromUtf8(v)) {
                found = int(i);
                break;
            }
    gst_webrtc_session_description_free(remote);
    return found;
}

// libnice gathers no loopback address; a call between two programs of one machine needs it.
void addLoopback(GstElement* webrtc) {
    static void* library = dlopen("libnice.so.10", RTLD_NOW | RTLD_LOCAL);
    if (!library || !hasProperty(webrtc, "ice-agent"))
        return;
    const auto addressNew = reinterpret_cast<nice::AddressNew>(dlsym(library, "nice_address_new"));
    const auto setFromString = reinterpret_cast<nice::AddressSetFromString>(
        dlsym(library, "nice_address_set_from_string"));
    const auto addressFree =
        reinterpret_cast<nice::AddressFree>(dlsym(library, "nice_address_free"));
    const auto addLocal = reinterpret_cast<nice::AgentAddLocalAddress>(
        dlsym(library, "nice_agent_add_local_address"));
    if (!addressNew || !setFromString || !addressFree || !addLocal)
        return;
    GObject* ice = nullptr;
    g_object_get(webrtc, "ice-agent", &ice, nullptr);
    if (!ice)
        return;
    GObject* agent = nullptr;
    if (hasProperty(ice, "agent"))
        g_object_get(ice, "agent", &agent, nullptr);
    if (agent) {
        // An agent given addresses gathers only those: the machine's own ones go in too.
        QStringList addresses{QStringLiteral("127.0.0.1")};
        for (const QHostAddress& a : QNetworkInterface::allAddresses())
            if (a.protocol() == QAbstractSocket::IPv4Protocol && !a.isLoopback())
                addresses << a.toString();
        for (const QString& text : addresses) {
            nice::Address* address = addressNew();
            if (setFromString(address, text.toLatin1().constData()))
                addLocal(agent, address);
            addressFree(address);
        }
        g_object_unref(agent);
    }
    g_object_unref(ice);
}

QString turnUrl(const QString& url, const std::optional<QString>& user,
                const std::optional<QString>& credential) {
    // turn:host:port?transport=udp → turn://user:pass@host:port?transport=udp
    const bool secure = url.startsWith(QLatin1String("turns:"));
    QString rest = url.mid(secure ? 6 : 5);
    const QByteArray enc = QUrl::toPercentEncoding(user.value_or(QString())) + ':' +
                           QUrl::toPercentEncoding(credential.value_or(QString()));
    return QString::fromLatin1(secure ? "turns://" : "turn://") + QString::fromLatin1(enc) + '@' +
           rest;
}

int directionValue(webrtc::Direction d) {
    switch (d) {
    case webrtc::Direction::sendRecv:
        return webrtcbin::kDirectionSendRecv;
    case webrtc::Direction::sendOnly:
        return webrtcbin::kDirectionSendOnly;
    case webrtc::Direction::recvOnly:
        return webrtcbin::kDirectionRecvOnly;
    case webrtc::Direction::inactive:
        return webrtcbin::kDirectionInactive;
    }
    return webrtcbin::kDirectionSendRecv;
}

void buildBranch(Connection& c, Branch& b, bool audio) {
    b.kind = audio ? QStringLiteral("audio") : QStringLiteral("video");
    b.sender = nextHandle("sender");
    b.transceiver = nextHandle("transceiver");
    b.receiver = nextHandle("receiver");
    b.appsrc = element("appsrc");
    g_object_set(b.appsrc, "is-live", TRUE, "do-timestamp", TRUE, "format", GST_FORMAT_TIME,
                 "block", FALSE, "max-bytes", guint64(4 << 20), nullptr);
    if (hasProperty(b.appsrc, "leaky-type"))
        gst_util_set_object_arg(G_OBJECT(b.appsrc), "leaky-type", "downstream");
    GstElement* queue = element("queue");
    g_object_set(queue, "max-size-buffers", 8u, "max-size-time", guint64(0), "max-size-bytes", 0u,
                 nullptr);
    gst_util_set_object_arg(G_OBJECT(queue), "leaky", "downstream");
    GstElement *encoder, *payloader;
    GstElement* valve = nullptr;
    GstElement* prepare;
    if (audio) {
        GstCaps* caps = gst_caps_from_string(kMicrophoneCaps);
        g_object_set(b.appsrc, "caps", caps, nullptr);
        gst_caps_unref(caps);
        prepare = parseBin("audioconvert ! audioresample");
        encoder = element("opusenc");
        g_object_set(encoder, "dtx", FALSE, nullptr);
        payloader = element("rtpopuspay");
        g_object_set(payloader, "pt", guint(kOpusPayload), nullptr);
    } else {
        valve = element("valve");
        prepare = element("videoconvert");
        encoder = element("vp8enc");
        g_object_set(encoder, "deadline", gint64(1), "keyframe-max-dist", 60, "cpu-used", 8,
                     "target-bitrate", 600000, nullptr);
        gst_util_set_object_arg(G_OBJECT(encoder), "error-resilient", "default");
        payloader = element(vp8FramePayloaderName);
        g_object_set(payloader, "pt", guint(kVp8Payload), "mtu", guint(1200), nullptr);
    }
    gst_bin_add_many(GST_BIN(c.pipeline), b.appsrc, queue, prepare, encoder, payloader, nullptr);
    bool linked;
    if (valve) {
        gst_bin_add(GST_BIN(c.pipeline), valve);
        linked =
            gst_element_link_many(b.appsrc, queue, valve, prepare, encoder, payloader, nullptr);
    } else {
        linked = gst_element_link_many(b.appsrc, queue, prepare, encoder, payloader, nullptr);
    }
    if (!linked)
        throw std::runtime_error("sending branch did not link");
    b.valve = valve;
    probeFrames(encoder, "src", b.slot);

    GstPad* sink = gst_element_request_pad_simple(c.webrtc, "sink_%u");
    GstPad* out = gst_element_get_static_pad(payloader, "src");
    const bool padLinked = sink && gst_pad_link(out, sink) == GST_PAD_LINK_OK;
    gst_object_unref(out);
    if (sink && hasProperty(sink, "transceiver"))
        g_object_get(sink, "transceiver", &b.webrtcTransceiver, nullptr);
    if (sink)
        gst_object_unref(sink);
    if (!padLinked || !b.webrtcTransceiver)
        throw std::runtime_error("webrtcbin refused a sending branch");
    GstCaps* prefs = gst_caps_from_string(audio ? kOpusCaps : kVp8Caps);
    g_object_set(b.webrtcTransceiver, "codec-preferences", prefs, "direction",
                 webrtcbin::kDirectionSendRecv, nullptr);
    gst_caps_unref(prefs);
}

// Runs on a streaming thread: the receiving chain is built at once, the stack hears of the
// track through the relay.
void onPadAdded(GstElement*, GstPad* pad, gpointer data) {
    auto* c = static_cast<Connection*>(data);
    if (GST_PAD_DIRECTION(pad) != GST_PAD_SRC)
        return;
    GstCaps* caps = gst_pad_get_current_caps(pad);
    if (!caps)
        caps = gst_pad_query_caps(pad, nullptr);
    const gchar* media = gst_structure_get_string(gst_caps_get_structure(caps, 0), "media");
    const bool audio = media && g_str_equal(media, "audio");
    const bool video = media && g_str_equal(media, "video");
    gst_caps_unref(caps);
    if (!audio && !video)
        return;
    auto in = std::make_shared<Incoming>();
    in->kind = audio ? QStringLiteral("audio") : QStringLiteral("video");
    in->track = nextHandle("remote-track");
    in->receiver = (audio ? c->audio : c->video).receiver;
    GstElement* queue = element("queue");
    GstElement* depay = element(audio ? "rtpopusdepay" : "rtpvp8depay");
    GstElement* decoder = element(audio ? "opusdec" : "vp8dec");
    GstElement* convert = parseBin(audio ? "audioconvert ! audioresample"
                                         : "videoconvert ! capsfilter "
                                           "caps=video/x-raw,format=I420");
    GstElement* sink;
    if (audio) {
        sink =
            c->state->devices.output(c->state->knobs.testSources ? QString() : c->state->output());
    } else {
        sink = element("appsink");
        g_object_set(sink, "sync", FALSE, "max-buffers", 2, "drop", TRUE, nullptr);
    }
    in->output = sink;
    gst_bin_add_many(GST_BIN(c->pipeline), queue, depay, decoder, convert, sink, nullptr);
    gst_element_link_many(queue, depay, decoder, convert, sink, nullptr);
    if (!audio)
        in->slot->upstream = gst_element_get_static_pad(depay, "sink");
    probeFrames(depay, "src", in->slot);
    GstPad* decoded = gst_element_get_static_pad(decoder, "src");
    gst_pad_add_probe(decoded, GST_PAD_PROBE_TYPE_BUFFER, countDecoded, in.get(), nullptr);
    gst_object_unref(decoded);
    if (!audio) {
        GstAppSinkCallbacks callbacks{};
        callbacks.new_sample = [](GstAppSink* s, gpointer d) {
            auto* target = static_cast<std::pair<std::shared_ptr<Relay>, Handle>*>(d);
            GstSample* sample = gst_app_sink_pull_sample(s);
            if (!sample)
                return GST_FLOW_EOS;
            const QVideoFrame frame = videoFrameOf(sample);
            gst_sample_unref(sample);
            if (!frame.isValid())
                return GST_FLOW_OK;
            QObject* relayTarget = nullptr;
            {
                std::lock_guard lock(target->first->mutex);
                relayTarget = target->first->target;
            }
            if (relayTarget)
                target->first->post([relayTarget, track = target->second, frame] {
                    if (auto* v =
                            relayTarget->findChild<VideoTrack*>(track, Qt::FindDirectChildrenOnly))
                        v->push(frame);
                });
            return GST_FLOW_OK;
        };
        gst_app_sink_set_callbacks(
            GST_APP_SINK(sink), &callbacks,
            new std::pair<std::shared_ptr<Relay>, Handle>(c->relay, in->track),
            [](gpointer d) { delete static_cast<std::pair<std::shared_ptr<Relay>, Handle>*>(d); });
    }
    for (GstElement* e : {queue, depay, decoder, convert, sink})
        gst_element_sync_state_with_parent(e);
    GstPad* into = gst_element_get_static_pad(queue, "sink");
    gst_pad_link(pad, into);
    gst_object_unref(into);
    {
        std::lock_guard lock(c->incomingMutex);
        c->incoming << in;
    }
    c->relay->post([c, in] {
        webrtc::TrackEvent event;
        event.track = {in->track, in->kind};
        event.receiver = in->receiver;
        webrtc::Stream stream{QStringLiteral("remote-") + c->id, {}};
        {
            std::lock_guard lock(c->incomingMutex);
            for (const auto& i : c->incoming)
                stream.tracks << webrtc::Track{i->track, i->kind};
        }
        event.streams << stream;
        if (in->kind == QLatin1String("video")) {
            // Renderers find the decoded frames under the track's handle.
            auto* v = new VideoTrack(in->track, c->context.get());
            v->setObjectName(in->track);
        }
        if (c->handlers.track)
            c->handlers.track(event);
    });
}

} // namespace

GstWebRtcStack::GstWebRtcStack(StackKnobs knobs) {
    ensureGstreamer();
    state_ = std::make_shared<State>(std::move(knobs));
}

GstWebRtcStack::~GstWebRtcStack() {
    for (auto& [id, c] : state_->connections) {
        c->relay->cut();
        state_->unhook(*c);
        awaitNull(c->pipeline);
        gst_object_unref(c->pipeline);
    }
    state_->connections.clear();
    state_->previewRelay->cut();
    state_->captures.clear();
}

QCoro::Task<Handle> GstWebRtcStack::createPeerConnection(webrtc::Configuration configuration,
                                                         webrtc::PeerHandlers handlers) {
    auto c = std::make_shared<Connection>();
    c->id = nextHandle("pc");
    c->handlers = std::move(handlers);
    c->state = state_.get();
    c->relay->target = c->context.get();
    c->pipeline = gst_pipeline_new(nullptr);
    c->webrtc = element("webrtcbin");
    gst_bin_add(GST_BIN(c->pipeline), c->webrtc);
    g_object_set(c->webrtc, "bundle-policy", webrtcbin::kBundleMaxBundle, nullptr);
    if (state_->knobs.relayOnly)
        g_object_set(c->webrtc, "ice-transport-policy", webrtcbin::kIceRelayOnly, nullptr);
    for (const webrtc::IceServerConfig& server : configuration.iceServers)
        for (const QString& url : server.urls) {
            if (url.startsWith(QLatin1String("stun:"))) {
                const QByteArray stun = "stun://" + url.mid(5).toUtf8();
                g_object_set(c->webrtc, "stun-server", stun.constData(), nullptr);
            } else if (url.startsWith(QLatin1String("turn"))) {
                const QByteArray turn = turnUrl(url, server.username, server.credential).toUtf8();
                gboolean added = FALSE;
                g_signal_emit_by_name(c->webrtc, "add-turn-server", turn.constData(), &added);
            }
        }
    if (callsHere())
        addLoopback(c->webrtc);
    try {
        buildBranch(*c, c->audio, true);
        buildBranch(*c, c->video, false);
    } catch (...) {
        gst_object_unref(c->pipeline);
        throw;
    }

    Connection* raw = c.get();
    c->signalIds << g_signal_connect(
        c->webrtc, "on-ice-candidate",
        G_CALLBACK(+[](GstElement*, guint mline, gchar* candidate, gpointer data) {
            auto* conn = static_cast<Connection*>(data);
            const QString text = QString::fromUtf8(candidate);
            conn->relay->post([conn, mline, text] {
                if (text.isEmpty())
                    return;
                Json j = Json::object();
                j["candidate"] = text;
                j["sdpMid"] = midOf(conn->webrtc, mline);
                j["sdpMLineIndex"] = int(mline);
                const QString json = QString::fromUtf8(dumpCompact(j));
                conn->candidates << json;
                if (conn->handlers.iceCandidate)
                    conn->handlers.iceCandidate(json);
            });
        }),
        raw);
    c->signalIds << g_signal_connect(
        c->webrtc, "notify::ice-connection-state",
        G_CALLBACK(+[](GstElement* webrtc, GParamSpec*, gpointer data) {
            auto* conn = static_cast<Connection*>(data);
            int value = 0;
            g_object_get(webrtc, "ice-connection-state", &value, nullptr);
            const QString name = QString::fromLatin1(webrtcbin::iceStateName(value));
            conn->relay->post([conn, name] {
                if (conn->handlers.iceConnectionState)
                    conn->handlers.iceConnectionState(name);
            });
        }),
        raw);
    c->signalIds << g_signal_connect(
        c->webrtc, "notify::ice-gathering-state",
        G_CALLBACK(+[](GstElement* webrtc, GParamSpec*, gpointer data) {
            auto* conn = static_cast<Connection*>(data);
            int value = 0;
            g_object_get(webrtc, "ice-gathering-state", &value, nullptr);
            if (value != webrtcbin::kGatheringComplete)
                return;
            conn->relay->post([conn] {
                if (conn->handlers.iceCandidate)
                    conn->handlers.iceCandidate(std::nullopt);
            });
        }),
        raw);
    c->signalIds << g_signal_connect(c->webrtc, "pad-added", G_CALLBACK(onPadAdded), raw);
    GstBus* bus = gst_element_get_bus(c->pipeline);
    gst_bus_set_sync_handler(
        bus,
        [](GstBus*, GstMessage* message, gpointer data) {
            // A dead pipeline ends the call rather than leaving it active.
            if (GST_MESSAGE_TYPE(message) == GST_MESSAGE_ERROR) {
                auto* conn = static_cast<Connection*>(data);
                conn->relay->post([conn] {
                    if (conn->handlers.iceConnectionState)
                        conn->handlers.iceConnectionState(QStringLiteral("failed"));
                });
            }
            return GST_BUS_DROP;
        },
        raw, nullptr);
    gst_object_unref(bus);
    if (gst_element_set_state(c->pipeline, GST_STATE_PLAYING) == GST_STATE_CHANGE_FAILURE) {
        c->relay->cut();
        awaitNull(c->pipeline);
        gst_object_unref(c->pipeline);
        throw std::runtime_error("call pipeline did not start");
    }
    state_->connections[c->id] = c;
    co_return Handle(c->id);
}

QCoro::Task<webrtc::Stream> GstWebRtcStack::getUserMedia(webrtc::Constraints constraints) {
    webrtc::Stream stream{nextHandle("stream"), {}};
    QList<std::shared_ptr<Capture>> made;
    for (const bool audio : {true, false}) {
        if (audio ? !constraints.audio : !constraints.video)
            continue;
        auto cap = std::make_shared<Capture>();
        cap->id = nextHandle("track");
        cap->kind = audio ? QStringLiteral("audio") : QStringLiteral("video");
        cap->source = audio ? CallDevices::Kind::microphone : CallDevices::Kind::camera;
        cap->tap->audio = audio;
        if (!audio) {
            cap->tap->preview = state_->previewRelay;
            cap->tap->track = cap->id;
        }
        cap->start(state_->devices);
        made << cap;
    }
    for (const auto& cap : made) {
        state_->captures[cap->id] = cap;
        stream.tracks << webrtc::Track{cap->id, cap->kind};
        if (cap->tap->preview) {
            auto* preview = new VideoTrack(cap->id, state_->previews.get());
            preview->setObjectName(cap->id);
        }
    }
    state_->streams[stream.id] = stream.tracks;
    co_return stream;
}

QCoro::Task<webrtc::Stream> GstWebRtcStack::getDisplayMedia(webrtc::Constraints) {
    if (!state_->devices.screenAllowed())
        throw std::runtime_error("screen capture refused");
    auto cap = std::make_shared<Capture>();
    cap->id = nextHandle("track");
    cap->kind = QStringLiteral("video");
    cap->source = CallDevices::Kind::screen;
    cap->start(state_->devices);
    state_->captures[cap->id] = cap;
    webrtc::Stream stream{nextHandle("stream"), {webrtc::Track{cap->id, cap->kind}}};
    state_->streams[stream.id] = stream.tracks;
    co_return stream;
}

QCoro::Task<Handle> GstWebRtcStack::addTrack(Handle connection, Handle track, Handle) {
    Connection& c = state_->connection(connection);
    Capture& cap = state_->capture(track);
    Branch& b = cap.kind == QLatin1String("audio") ? c.audio : c.video;
    b.track = track;
    cap.tap->point(b.appsrc);
    // A copy: QCoro's task moves from an lvalue that is not of the exact result type.
    co_return Handle(b.sender);
}

QCoro::Task<webrtc::Transceiver>
GstWebRtcStack::addVideoTransceiver(Handle connection, webrtc::Direction direction, QStringList) {
    // The video branch exists from the start, so every offer has its section.
    Connection& c = state_->connection(connection);
    g_object_set(c.video.webrtcTransceiver, "direction", directionValue(direction), nullptr);
    co_return webrtc::Transceiver{c.video.transceiver, c.video.sender, c.video.receiver,
                                  QStringLiteral("video")};
}

QCoro::Task<QList<webrtc::Transceiver>> GstWebRtcStack::transceivers(Handle connection) {
    Connection& c = state_->connection(connection);
    QList<webrtc::Transceiver> out;
    // A branch counts once the peer's description has a section of its kind (webrtcbin
    // matches the sections to the branches by kind); before that, every branch.
    QStringList offered;
    VarnokWebRtcSessionDescription* remote = nullptr;
    g_object_get(c.webrtc, "remote-description", &remote, nullptr);
    if (remote) {
        for (guint i = 0; i < gst_sdp_message_medias_len(remote->sdp); ++i)
            offered << QString::fromUtf8(
                gst_sdp_media_get_media(gst_sdp_message_get_media(remote->sdp, i)));
        gst_webrtc_session_description_free(remote);
    }
    for (Branch* b : {&c.audio, &c.video})
        if (!remote || offered.contains(b->kind))
            out << webrtc::Transceiver{b->transceiver, b->sender, b->receiver, b->kind};
    co_return out;
}

QCoro::Task<void> GstWebRtcStack::setDirection(Handle transceiver, webrtc::Direction direction) {
    Branch& b = state_->branchOf(transceiver);
    g_object_set(b.webrtcTransceiver, "direction", directionValue(direction), nullptr);
    co_return;
}

QCoro::Task<void> GstWebRtcStack::setStreams(Handle sender, QStringList) {
    // One stream per call: the stream ids of the description are webrtcbin's own.
    state_->branchOf(sender);
    co_return;
}

QCoro::Task<void> GstWebRtcStack::replaceTrack(Handle sender, std::optional<Handle> track) {
    Branch& b = state_->branchOf(sender);
    if (b.track)
        if (auto it = state_->captures.find(*b.track); it != state_->captures.end())
            it->second->tap->point(nullptr);
    b.track = track;
    if (track)
        state_->capture(*track).tap->point(b.appsrc);
    co_return;
}

QCoro::Task<QList<bool>> GstWebRtcStack::encodingsActive(Handle sender) {
    Branch& b = state_->branchOf(sender);
    if (!b.valve)
        co_return QList<bool>{true};
    gboolean drop = FALSE;
    g_object_get(b.valve, "drop", &drop, nullptr);
    co_return QList<bool>{!drop};
}

QCoro::Task<void> GstWebRtcStack::setEncodingsActive(Handle sender, QList<bool> active) {
    Branch& b = state_->branchOf(sender);
    if (b.valve)
        g_object_set(b.valve, "drop", active.isEmpty() || !active.first(), nullptr);
    co_return;
}

namespace {

QCoro::Task<QString> describe(std::shared_ptr<Connection> c, const char* signal,
                              const char* field) {
    QFuture<Reply> future;
    GstPromise* promise = promiseFor(future);
    g_signal_emit_by_name(c->webrtc, signal, nullptr, promise);
    gst_promise_unref(promise);
    const Reply reply = co_await future;
    if (!reply)
        throw std::runtime_error("no session description");
    throwOnError(reply, "session description failed");
    const GValue* value = gst_structure_get_value(reply.get(), field);
    auto* desc =
        value ? static_cast<VarnokWebRtcSessionDescription*>(g_value_get_boxed(value)) : nullptr;
    if (!desc || !desc->sdp)
        throw std::runtime_error("no session description");
    gchar* text = gst_sdp_message_as_text(desc->sdp);
    const QString sdp = QString::fromUtf8(text);
    g_free(text);
    // The private declarations must match the library: a description read through them starts
    // as every SDP does.
    if (!c->checkedSdp && !sdp.startsWith(QLatin1String("v=0")))
        throw std::runtime_error("the WebRTC library's description layout is not the expected one");
    c->checkedSdp = true;
    co_return sdp;
}

QCoro::Task<void> applyDescription(std::shared_ptr<Connection> c, const char* signal, QString type,
                                   QString sdp) {
    GstSDPMessage* message = nullptr;
    gst_sdp_message_new_from_text(sdp.toUtf8().constData(), &message);
    if (!message || gst_sdp_message_medias_len(message) == 0) {
        if (message)
            gst_sdp_message_free(message);
        throw std::invalid_argument("malformed session description");
    }
    const int kind = type == QLatin1String("offer") ? varnokSdpOffer : varnokSdpAnswer;
    VarnokWebRtcSessionDescription* desc = gst_webrtc_session_description_new(kind, message);
    QFuture<Reply> future;
    GstPromise* promise = promiseFor(future);
    g_signal_emit_by_name(c->webrtc, signal, desc, promise);
    gst_promise_unref(promise);
    gst_webrtc_session_description_free(desc);
    const Reply reply = co_await future;
    throwOnError(reply, "session description refused");
}

} // namespace

QCoro::Task<QString> GstWebRtcStack::createOffer(Handle connection) {
    auto c = state_->connections.at(connection);
    co_return co_await describe(c, "create-offer", "offer");
}

QCoro::Task<QString> GstWebRtcStack::createAnswer(Handle connection) {
    auto c = state_->connections.at(connection);
    co_return co_await describe(c, "create-answer", "answer");
}

QCoro::Task<void> GstWebRtcStack::setLocalDescription(Handle connection, QString type,
                                                      QString sdp) {
    auto c = state_->connections.at(connection);
    co_await applyDescription(c, "set-local-description", type, sdp);
}

QCoro::Task<void> GstWebRtcStack::setRemoteDescription(Handle connection, QString type,
                                                       QString sdp) {
    auto c = state_->connections.at(connection);
    co_await applyDescription(c, "set-remote-description", type, sdp);
}

QCoro::Task<void> GstWebRtcStack::addCandidate(Handle connection, QString candidate,
                                               std::optional<QString> sdpMid,
                                               std::optional<int> sdpMLineIndex) {
    Connection& c = state_->connection(connection);
    std::optional<int> mline = sdpMLineIndex;
    if (!mline && sdpMid)
        mline = mlineOfMid(c.webrtc, *sdpMid);
    if (!mline || *mline < 0)
        throw std::invalid_argument("candidate names no media section");
    if (candidate.startsWith(QLatin1String("a=")))
        candidate = candidate.mid(2);
    g_signal_emit_by_name(c.webrtc, "add-ice-candidate", guint(*mline),
                          candidate.toUtf8().constData());
    co_return;
}

void GstWebRtcStack::setTrackEnabled(Handle track, bool enabled) {
    auto it = state_->captures.find(track);
    if (it == state_->captures.end())
        return;
    std::lock_guard lock(it->second->tap->mutex);
    it->second->tap->enabled = enabled;
}

void GstWebRtcStack::stopTrack(Handle track) {
    auto it = state_->captures.find(track);
    if (it == state_->captures.end())
        return;
    std::shared_ptr<Capture> cap = it->second;
    state_->captures.erase(it);
    cap->tap->point(nullptr);
    // Renderers hold the preview weakly; frames still on their way find it gone.
    delete state_->previews->findChild<VideoTrack*>(track, Qt::FindDirectChildrenOnly);
    for (auto& [id, c] : state_->connections)
        for (Branch* b : {&c->audio, &c->video})
            if (b->track == track)
                b->track.reset();
    cap->stop();
}

void GstWebRtcStack::disposeStream(Handle stream) {
    state_->streams.erase(stream);
}

QCoro::Task<void> GstWebRtcStack::closeConnection(Handle connection) {
    auto it = state_->connections.find(connection);
    if (it == state_->connections.end())
        co_return;
    std::shared_ptr<Connection> c = it->second;
    state_->connections.erase(it);
    c->relay->cut();
    state_->unhook(*c);
    awaitNull(c->pipeline);
    for (gulong id : c->signalIds)
        g_signal_handler_disconnect(c->webrtc, id);
    if (c->audio.webrtcTransceiver)
        g_object_unref(c->audio.webrtcTransceiver);
    if (c->video.webrtcTransceiver)
        g_object_unref(c->video.webrtcTransceiver);
    gst_object_unref(c->pipeline);
    c->pipeline = nullptr;
    {
        std::lock_guard lock(c->incomingMutex);
        for (const auto& in : c->incoming) {
            in->slot->set(nullptr);
        }
    }
    co_return;
}

QCoro::Task<QStringList> GstWebRtcStack::audioOutputIds() {
    if (state_->knobs.testSources)
        co_return QStringList{QStringLiteral("speaker")};
    co_return state_->devices.outputIds();
}

QCoro::Task<void> GstWebRtcStack::selectAudioOutput(QString deviceId) {
    // Applies to remote audio branches built from now on; a running branch keeps its sink.
    std::lock_guard lock(state_->outputMutex);
    state_->outputId = deviceId;
    co_return;
}

QCoro::Task<void> GstWebRtcStack::switchCamera(Handle track) {
    Capture& cap = state_->capture(track);
    const int cameras = state_->devices.cameraCount();
    if (cameras < 2)
        co_return;
    cap.stop();
    cap.camera = (cap.camera + 1) % cameras;
    cap.start(state_->devices);
}

QCoro::Task<bool> GstWebRtcStack::requestScreenCapture() {
    co_return state_->devices.screenAllowed();
}

QCoro::Task<Handle> GstWebRtcStack::createKeyProvider(webrtc::KeyProviderSettings settings) {
    const Handle id = nextHandle("keys");
    state_->providers[id] = std::make_shared<frames::FrameKeyRing>(
        settings.keyDerivation == QLatin1String("PBKDF2") ? frames::KeyMode::group
                                                          : frames::KeyMode::direct);
    co_return id;
}

QCoro::Task<void> GstWebRtcStack::setSharedKey(Handle provider, int index, QByteArray key) {
    auto it = state_->providers.find(provider);
    if (it == state_->providers.end())
        throw std::invalid_argument("unknown key provider");
    if (state_->knobs.keyHook)
        key = state_->knobs.keyHook(key);
    it->second->setKey(uint64_t(index), std::span(reinterpret_cast<const uint8_t*>(key.constData()),
                                                  size_t(key.size())));
    co_return;
}

QCoro::Task<void> GstWebRtcStack::disposeKeyProvider(Handle provider) {
    state_->providers.erase(provider);
    co_return;
}

QCoro::Task<Handle> GstWebRtcStack::createSenderCryptor(Handle sender, QString participant,
                                                        Handle provider) {
    Branch& b = state_->branchOf(sender);
    auto ring = state_->providers.at(provider);
    auto cryptor = std::make_shared<FrameCryptor>(
        ring, FrameCryptor::Direction::send,
        b.kind == QLatin1String("audio") ? FrameKind::audio : FrameKind::video,
        participant.toStdString());
    b.slot->set(cryptor);
    const Handle id = nextHandle("cryptor");
    state_->cryptors[id] = {cryptor, b.slot};
    state_->cryptorOrder << id;
    co_return id;
}

QCoro::Task<Handle> GstWebRtcStack::createReceiverCryptor(Handle receiver, QString participant,
                                                          Handle provider) {
    std::shared_ptr<Incoming> in = state_->incomingOf(receiver);
    if (!in)
        throw std::invalid_argument("unknown receiver");
    auto ring = state_->providers.at(provider);
    auto cryptor = std::make_shared<FrameCryptor>(
        ring, FrameCryptor::Direction::receive,
        in->kind == QLatin1String("audio") ? FrameKind::audio : FrameKind::video,
        participant.toStdString());
    in->slot->set(cryptor);
    const Handle id = nextHandle("cryptor");
    state_->cryptors[id] = {cryptor, in->slot};
    state_->cryptorOrder << id;
    co_return id;
}

QCoro::Task<void> GstWebRtcStack::setCryptorKeyIndex(Handle cryptor, int index) {
    state_->cryptors.at(cryptor).cryptor->setKeyIndex(index);
    co_return;
}

QCoro::Task<void> GstWebRtcStack::setCryptorEnabled(Handle cryptor, bool enabled) {
    state_->cryptors.at(cryptor).cryptor->setEnabled(enabled);
    co_return;
}

QCoro::Task<void> GstWebRtcStack::disposeCryptor(Handle cryptor) {
    auto it = state_->cryptors.find(cryptor);
    if (it == state_->cryptors.end())
        co_return;
    if (std::shared_ptr<CryptorSlot> slot = it->second.slot.lock()) {
        std::lock_guard lock(slot->mutex);
        if (slot->cryptor == it->second.cryptor)
            slot->cryptor.reset();
    }
    state_->cryptors.erase(it);
    state_->cryptorOrder.removeAll(cryptor);
    co_return;
}

int GstWebRtcStack::connections() const {
    return int(state_->connections.size());
}

QList<Handle> GstWebRtcStack::connectionIds() const {
    QList<Handle> out;
    for (const auto& [id, c] : state_->connections)
        out << id;
    return out;
}

int GstWebRtcStack::pipelines() const {
    int n = int(state_->connections.size());
    for (const auto& [id, cap] : state_->captures)
        if (cap->pipeline)
            ++n;
    return n;
}

std::optional<frames::FrameCounters> GstWebRtcStack::cryptorCounters(const Handle& cryptor) const {
    auto it = state_->cryptors.find(cryptor);
    if (it == state_->cryptors.end())
        return std::nullopt;
    return it->second.cryptor->counters();
}

frames::FrameCounters GstWebRtcStack::framesOf(FrameCryptor::Direction direction,
                                               FrameKind kind) const {
    frames::FrameCounters sum;
    for (const auto& [id, c] : state_->cryptors) {
        if (c.cryptor->direction() != direction || c.cryptor->kind() != kind)
            continue;
        const frames::FrameCounters one = c.cryptor->counters();
        sum.done += one.done;
        sum.passed += one.passed;
        for (int r = 0; r < frames::kDropReasons; ++r)
            sum.dropped[r] += one.dropped[r];
    }
    return sum;
}

std::optional<FrameKind> GstWebRtcStack::cryptorKind(const Handle& cryptor) const {
    auto it = state_->cryptors.find(cryptor);
    if (it == state_->cryptors.end())
        return std::nullopt;
    return it->second.cryptor->kind();
}

QList<Handle> GstWebRtcStack::cryptors(FrameCryptor::Direction direction) const {
    QList<Handle> out;
    for (const Handle& id : state_->cryptorOrder)
        if (state_->cryptors.at(id).cryptor->direction() == direction)
            out << id;
    return out;
}

QList<RemoteTrackInfo> GstWebRtcStack::remoteTracks(const Handle& connection) const {
    QList<RemoteTrackInfo> out;
    auto it = state_->connections.find(connection);
    if (it == state_->connections.end())
        return out;
    std::lock_guard lock(it->second->incomingMutex);
    for (const auto& in : it->second->incoming) {
        std::lock_guard sizeLock(in->mutex);
        out << RemoteTrackInfo{in->track, in->kind, in->decoded.load(), in->size};
    }
    return out;
}

VideoTrack* GstWebRtcStack::videoTrack(const Handle& track) const {
    if (auto* preview = state_->previews->findChild<VideoTrack*>(track, Qt::FindDirectChildrenOnly))
        return preview;
    for (auto& [id, c] : state_->connections)
        if (auto* v = c->context->findChild<VideoTrack*>(track, Qt::FindDirectChildrenOnly))
            return v;
    return nullptr;
}

QStringList GstWebRtcStack::localCandidates(const Handle& connection) const {
    auto it = state_->connections.find(connection);
    return it == state_->connections.end() ? QStringList() : it->second->candidates;
}

int GstWebRtcStack::lastOpenedIndex(const Handle& cryptor) const {
    auto it = state_->cryptors.find(cryptor);
    if (it == state_->cryptors.end())
        return -1;
    std::shared_ptr<CryptorSlot> slot = it->second.slot.lock();
    return slot ? slot->lastIndex.load() : -1;
}

} // namespace calls::gst
