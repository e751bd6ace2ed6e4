/*
 * Runs VP8 frames through the payloader element in real GStreamer pipelines and checks the RTP
 * packets that come out. The fixture launches a pipeline, feeds it from an appsrc, drains the
 * appsink until end of stream and copies each packet out, so the tests work on plain vectors. They
 * check the cut at the MTU, the four descriptor bytes at the head of each payload, and that
 * rtpvp8depay rebuilds the input frames. Pipelines stay in a list that TearDown empties, which is
 * why the element pointers used in between can be borrowed ones.
 */
#include "vp8_frame_payloader.h"

#include <gst/app/gstappsink.h>
#include <gst/app/gstappsrc.h>
#include <gst/gst.h>
#include <gst/rtp/rtp.h>
#include <gtest/gtest.h>
#include <vector>

namespace {

using Octets = std::vector<guint8>;

struct Vp8PayPacket {
    Octets payload;
    bool marker = false;
    GstClockTime pts = GST_CLOCK_TIME_NONE;
};

// A key frame whose first ten bytes (fewer in a smaller frame) look like VP8's clear header
// (320 × 240), the rest filler standing in for ciphertext the payloader must not read.
Octets vp8PayKeyFrame(std::size_t size, guint8 seed) {
    // The filler steps by 31 modulo 256, so it takes 256 bytes to repeat and a lost, doubled or
    // swapped piece shows up in a comparison. Different seeds give different frames.
    Octets frame(size);
    for (std::size_t i = 0; i < size; ++i)
        frame[i] = static_cast<guint8>(seed + i * 31);
    const guint8 header[10] = {0x50, 0x42, 0x00, 0x9d, 0x01, 0x2a, 0x40, 0x01, 0xf0, 0x00};
    // The smaller of the two lengths is copied, so a one-byte frame receives just 0x50 and nothing
    // is written past its end. Width and height are little-endian: 0x40 0x01 is 320 and 0xf0 0x00
    // is 240.
    std::copy_n(std::begin(header), std::min(size, std::size(header)), frame.begin());
    return frame;
}

// The bytes are copied into the buffer, so the vector need not outlive it. The caller owns the
// result and hands it on by pushing it into an appsrc.
GstBuffer* vp8PayBuffer(const Octets& bytes, GstClockTime pts) {
    GstBuffer* buffer = gst_buffer_new_memdup(bytes.data(), bytes.size());
    GST_BUFFER_PTS(buffer) = pts;
    return buffer;
}

class Vp8FramePayloaderTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        // GStreamer has to be initialised before an element can be registered, and the element
        // registered before a launch line can name it.
        gst_init(nullptr, nullptr);
        ASSERT_TRUE(calls::gst::registerVp8FramePayloader());
    }

    void TearDown() override {
        for (GstElement* pipeline : pipelines) {
            // An element must be back in the NULL state before its last reference goes, since that
            // is where its streaming threads and resources are released.
            gst_element_set_state(pipeline, GST_STATE_NULL);
            gst_object_unref(pipeline);
        }
    }

    GstElement* launch(const char* description) {
        GError* error = nullptr;
        GstElement* pipeline = gst_parse_launch(description, &error);
        EXPECT_EQ(error, nullptr) << (error ? error->message : "");
        if (error)
            g_error_free(error);
        // Stored before anything else can fail, so TearDown stops the pipeline even when a test
        // leaves early through an ASSERT.
        pipelines.push_back(pipeline);
        gst_element_set_state(pipeline, GST_STATE_PLAYING);
        return pipeline;
    }

    // Returns a borrowed pointer: the lookup adds a reference, which is dropped at once. Callers
    // must not unref the result or use it after TearDown.
    static GstElement* child(GstElement* pipeline, const char* name) {
        GstElement* element = gst_bin_get_by_name(GST_BIN(pipeline), name);
        gst_object_unref(element); // the pipeline keeps it alive
        return element;
    }

    // Pushes the frames through the payloader and collects every packet with the caps.
    std::vector<Vp8PayPacket> payload(const std::vector<Octets>& frames, guint mtu, GstCaps** caps,
                                      bool droppable = false) {
        // With sync=false the sink hands over packets as they arrive instead of waiting for their
        // timestamps on the clock.
        const std::string description =
            "appsrc name=src format=time caps=video/x-vp8,width=320,height=240,framerate=30/1 ! " +
            std::string(calls::gst::vp8FramePayloaderName) + " mtu=" + std::to_string(mtu) +
            " ! appsink name=sink sync=false";
        GstElement* pipeline = launch(description.c_str());
        auto* src = GST_APP_SRC(child(pipeline, "src"));
        auto* sink = GST_APP_SINK(child(pipeline, "sink"));
        GstClockTime pts = 0;
        for (const Octets& frame : frames) {
            GstBuffer* buffer = vp8PayBuffer(frame, pts);
            // The flag has to be set before the push, because the push gives the buffer away.
            if (droppable)
                GST_BUFFER_FLAG_SET(buffer, GST_BUFFER_FLAG_DROPPABLE);
            gst_app_src_push_buffer(src, buffer);
            // Frames are 33,333,333 ns apart, the whole-number result of GST_SECOND / 30. The
            // timestamp check in the tests repeats the same division.
            pts += GST_SECOND / 30;
        }
        // Pulling returns null once the stream has ended and the queue is empty. Without this call
        // the loop below would wait forever after the last packet.
        gst_app_src_end_of_stream(src);
        std::vector<Vp8PayPacket> packets;
        while (GstSample* sample = gst_app_sink_pull_sample(sink)) {
            // The first sample's caps are kept with a reference of their own, which the caller
            // must release. The caller may pass null, or a pointer that starts out null.
            if (caps && !*caps)
                *caps = gst_caps_ref(gst_sample_get_caps(sample));
            GstBuffer* buffer = gst_sample_get_buffer(sample);
            GstRTPBuffer rtp = GST_RTP_BUFFER_INIT;
            EXPECT_TRUE(gst_rtp_buffer_map(buffer, GST_MAP_READ, &rtp));
            auto* data = static_cast<const guint8*>(gst_rtp_buffer_get_payload(&rtp));
            Vp8PayPacket packet;
            // Copied while the buffer is still mapped, as the data pointer is not valid after the
            // unmap. The RTP header is left out, but the VP8 descriptor is part of the payload and
            // stays in.
            packet.payload.assign(data, data + gst_rtp_buffer_get_payload_len(&rtp));
            packet.marker = gst_rtp_buffer_get_marker(&rtp);
            packet.pts = GST_BUFFER_PTS(buffer);
            // The MTU limits the whole packet, RTP header included, not just the payload.
            EXPECT_LE(gst_buffer_get_size(buffer), mtu);
            gst_rtp_buffer_unmap(&rtp);
            packets.push_back(std::move(packet));
            gst_sample_unref(sample);
        }
        return packets;
    }

    std::vector<GstElement*> pipelines;
};

// Reads the 15-bit PictureID from descriptor bytes 2 and 3, masking off the top bit that marks the
// long form. Bytes 0x81 0x02 give (1 << 8) | 2 = 258. The payload must hold at least four bytes.
guint vp8PayPictureId(const Vp8PayPacket& packet) {
    return ((packet.payload[2] & 0x7f) << 8) | packet.payload[3];
}

TEST_F(Vp8FramePayloaderTest, LargeFrameIsCutAtTheMtuWithOneDescriptorPerFrame) {
    const std::vector<Octets> frames = {vp8PayKeyFrame(100'000, 1), vp8PayKeyFrame(100'000, 2)};
    GstCaps* caps = nullptr;
    const std::vector<Vp8PayPacket> packets = payload(frames, 1200, &caps);
    gst_caps_unref(caps);
    // 100,000 / 1200 is 83 in whole numbers, so two frames need more than 166 packets, as headers
    // take part of each one.
    ASSERT_GT(packets.size(), 2u * (100'000 / 1200));

    std::size_t frameIndex = 0;
    std::size_t frameStart = 0;
    for (std::size_t i = 0; i < packets.size(); ++i) {
        const Vp8PayPacket& packet = packets[i];
        // Stops the test before the descriptor bytes are indexed in a payload that is too short.
        ASSERT_GE(packet.payload.size(), 4u);
        // A frame starts at packet 0 and after each marker. A marker set too early would make the
        // next packet count as a first one, and its missing S bit would fail the check.
        const bool first = i == frameStart;
        SCOPED_TRACE(testing::Message() << "packet " << i << " of frame " << frameIndex);
        EXPECT_EQ(packet.payload[0] & 0x80, 0x80);        // X
        EXPECT_EQ(bool(packet.payload[0] & 0x10), first); // S only on the first
        EXPECT_EQ(packet.payload[0] & 0x07, 0);           // PID 0
        EXPECT_EQ(packet.payload[0] & 0x20, 0);           // not droppable
        EXPECT_EQ(packet.payload[1] & 0x80, 0x80);        // I
        EXPECT_EQ(packet.payload[2] & 0x80, 0x80);        // 15-bit PictureID
        // The first ID may be any value, so later ones are compared relative to it. They go up by
        // one per frame and wrap from 0x7fff to 0.
        EXPECT_EQ(vp8PayPictureId(packet), (vp8PayPictureId(packets[0]) + frameIndex) & 0x7fff);
        EXPECT_EQ(packet.pts, frameIndex * (GST_SECOND / 30));
        if (packet.marker) {
            ++frameIndex;
            frameStart = i + 1;
        }
    }
    EXPECT_EQ(frameIndex, 2u) << "the marker is on the last packet of each frame only";
    // Catches packets trailing after the second marker, which the frame count alone would not
    // notice.
    EXPECT_TRUE(packets.back().marker);
}

TEST_F(Vp8FramePayloaderTest, EdgeFrames) {
    struct Case {
        const char* name;
        std::size_t size;
        guint mtu;
        bool droppable;
        std::size_t packets;
    };
    // The RTP header takes 12 bytes and the descriptor 4, so an MTU of 116 carries 100 bytes.
    const Case cases[] = {
        {"exactly one packet", 100, 116, false, 1},
        {"one byte over", 101, 116, false, 2},
        {"tiny frame", 1, 1200, false, 1},
        {"droppable frame sets N", 3000, 1200, true, 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Octets frame = vp8PayKeyFrame(c.size, 7);
        const std::vector<Vp8PayPacket> packets = payload({frame}, c.mtu, nullptr, c.droppable);
        ASSERT_EQ(packets.size(), c.packets);
        Octets joined;
        for (const Vp8PayPacket& p : packets) {
            EXPECT_EQ(bool(p.payload[0] & 0x20), c.droppable);
            // Skips the four descriptor bytes, so joining the rest must give back the frame
            // exactly.
            joined.insert(joined.end(), p.payload.begin() + 4, p.payload.end());
        }
        EXPECT_EQ(joined, frame);
    }
}

TEST_F(Vp8FramePayloaderTest, StockDepayloaderGivesBackTheSameBytes) {
    const std::vector<Octets> frames = {vp8PayKeyFrame(100'000, 3), vp8PayKeyFrame(40'000, 4)};
    GstCaps* caps = nullptr;
    const std::vector<Vp8PayPacket> packets = payload(frames, 1200, &caps);
    ASSERT_NE(caps, nullptr);

    GstElement* pipeline =
        launch("appsrc name=src format=time ! rtpvp8depay ! appsink name=sink sync=false");
    auto* src = GST_APP_SRC(child(pipeline, "src"));
    auto* sink = GST_APP_SINK(child(pipeline, "sink"));
    // The caps must be in place before the first buffer, since they tell the depayloader what the
    // RTP stream holds. The appsrc keeps its own reference, so this one can be released right
    // after.
    gst_app_src_set_caps(src, caps);
    gst_caps_unref(caps);

    // Rebuild the packets from their payloads with consecutive sequence numbers.
    guint16 seq = 100;
    // The sequence numbers run on across the frame boundary, because a gap would look like packet
    // loss to the depayloader.
    for (const Vp8PayPacket& p : packets) {
        GstBuffer* buffer = gst_rtp_buffer_new_allocate(p.payload.size(), 0, 0);
        GstRTPBuffer rtp = GST_RTP_BUFFER_INIT;
        gst_rtp_buffer_map(buffer, GST_MAP_WRITE, &rtp);
        std::copy(p.payload.begin(), p.payload.end(),
                  static_cast<guint8*>(gst_rtp_buffer_get_payload(&rtp)));
        gst_rtp_buffer_set_marker(&rtp, p.marker);
        gst_rtp_buffer_set_seq(&rtp, seq++);
        gst_rtp_buffer_set_payload_type(&rtp, 96);
        // Converts nanoseconds to the 90 kHz RTP clock. The second frame, at 33,333,333 ns, gets
        // 2999 after rounding down, and all packets of one frame share a timestamp.
        gst_rtp_buffer_set_timestamp(&rtp, static_cast<guint32>(p.pts * 90000 / GST_SECOND));
        gst_rtp_buffer_unmap(&rtp);
        GST_BUFFER_PTS(buffer) = p.pts;
        gst_app_src_push_buffer(src, buffer);
    }
    gst_app_src_end_of_stream(src);

    std::vector<Octets> out;
    while (GstSample* sample = gst_app_sink_pull_sample(sink)) {
        GstMapInfo map;
        GstBuffer* buffer = gst_sample_get_buffer(sample);
        gst_buffer_map(buffer, &map, GST_MAP_READ);
        out.emplace_back(map.data, map.data + map.size);
        gst_buffer_unmap(buffer, &map);
        gst_sample_unref(sample);
    }
    // Compares number, order and content of the frames, so a leftover descriptor byte or a wrongly
    // merged frame fails here.
    EXPECT_EQ(out, frames);
}

} // namespace
