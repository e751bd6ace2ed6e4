/*
 * Defines and registers a GStreamer element that cuts each incoming VP8 buffer into RTP packets by
 * size alone. The base class calls the caps hook to fix the output format, then passes in one
 * buffer per frame; its packets are collected in a list and pushed downstream together. The
 * picture counter in the instance is the only state carried from one frame to the next.
 * Registration has to come before the element can be made by its factory name.
 */
#include "vp8_frame_payloader.h"

#include <algorithm>
#include <gst/gst.h>
#include <gst/rtp/rtp.h>

namespace {

constexpr guint kDescriptorSize = 4; // X byte, I byte, two bytes of 15-bit PictureID

// The parent has to stay the first member: GObject treats a pointer to the instance as a pointer
// to its base, and the cast in the buffer handler relies on the same layout.
struct VarnokVp8FramePay {
    GstRTPBasePayload parent;
    guint16 pictureId;
};

struct VarnokVp8FramePayClass {
    GstRTPBasePayloadClass parent;
};

G_DEFINE_TYPE(VarnokVp8FramePay, varnok_vp8_frame_pay, GST_TYPE_RTP_BASE_PAYLOAD)

GstStaticPadTemplate vp8PaySinkTemplate =
    GST_STATIC_PAD_TEMPLATE("sink", GST_PAD_SINK, GST_PAD_ALWAYS, GST_STATIC_CAPS("video/x-vp8"));

GstStaticPadTemplate vp8PaySrcTemplate = GST_STATIC_PAD_TEMPLATE(
    "src", GST_PAD_SRC, GST_PAD_ALWAYS,
    GST_STATIC_CAPS("application/x-rtp, media=(string)video, payload=(int)[96, 127], "
                    "clock-rate=(int)90000, encoding-name=(string){ VP8, VP8-DRAFT-IETF-01 }"));

gboolean vp8PaySetCaps(GstRTPBasePayload* payload, GstCaps*) {
    gst_rtp_base_payload_set_options(payload, "video", TRUE, "VP8", 90000);
    return gst_rtp_base_payload_set_outcaps(payload, nullptr);
}

// Takes ownership of the frame, so each return path, errors included, must unmap it if it was
// mapped and unref it once.
GstFlowReturn vp8PayHandleBuffer(GstRTPBasePayload* payload, GstBuffer* frame) {
    auto* self = reinterpret_cast<VarnokVp8FramePay*>(payload);
    GstMapInfo in;
    if (!gst_buffer_map(frame, &in, GST_MAP_READ)) {
        gst_buffer_unref(frame);
        return GST_FLOW_ERROR;
    }
    const guint mtu = GST_RTP_BASE_PAYLOAD_MTU(payload);
    const guint room = gst_rtp_buffer_calc_payload_len(mtu, 0, 0);
    if (room <= kDescriptorSize) {
        gst_buffer_unmap(frame, &in);
        gst_buffer_unref(frame);
        GST_ELEMENT_ERROR(payload, STREAM, ENCODE, ("mtu %u leaves no room for VP8 data", mtu),
                          (nullptr));
        return GST_FLOW_ERROR;
    }
    // With an MTU of 1200 the 12-byte RTP header leaves 1188 bytes and the descriptor leaves 1184,
    // so a frame of 3000 bytes goes out as 1184, 1184 and 632.
    const guint chunkMax = room - kDescriptorSize;
    const bool droppable = GST_BUFFER_FLAG_IS_SET(frame, GST_BUFFER_FLAG_DROPPABLE);
    const guint16 picture = self->pictureId;
    // The counter wraps within 15 bits: 0x7fff is followed by 0. The local copy taken before this
    // step keeps one id for all packets of the frame.
    self->pictureId = static_cast<guint16>((self->pictureId + 1) & 0x7fff);

    GstBufferList* list = gst_buffer_list_new();
    gsize offset = 0;
    // An empty frame still goes out as one packet so the receiver sees the frame boundary.
    do {
        const guint chunk = static_cast<guint>(std::min<gsize>(chunkMax, in.size - offset));
        const bool first = offset == 0;
        const bool last = offset + chunk >= in.size;
        GstBuffer* packet =
            gst_rtp_base_payload_allocate_output_buffer(payload, kDescriptorSize + chunk, 0, 0);
        GstRTPBuffer rtp = GST_RTP_BUFFER_INIT;
        gst_rtp_buffer_map(packet, GST_MAP_WRITE, &rtp);
        auto* out = static_cast<guint8*>(gst_rtp_buffer_get_payload(&rtp));
        // The high bit announces the extension byte that follows. The first packet of a droppable
        // frame gets 0xb0, its later ones 0xa0.
        out[0] = static_cast<guint8>(0x80 | (droppable ? 0x20 : 0) | (first ? 0x10 : 0));
        out[1] = 0x80;
        // The top bit marks the two-byte form of the id, so 0x1234 is written as 0x92 0x34.
        out[2] = static_cast<guint8>(0x80 | (picture >> 8));
        out[3] = static_cast<guint8>(picture & 0xff);
        std::copy_n(in.data + offset, chunk, out + kDescriptorSize);
        gst_rtp_buffer_set_marker(&rtp, last);
        gst_rtp_buffer_unmap(&rtp);
        GST_BUFFER_PTS(packet) = GST_BUFFER_PTS(frame);
        GST_BUFFER_DTS(packet) = GST_BUFFER_DTS(frame);
        gst_buffer_list_add(list, packet);
        offset += chunk;
    } while (offset < in.size);

    gst_buffer_unmap(frame, &in);
    gst_buffer_unref(frame);
    // The push takes over the list and the packets in it, so neither is released here.
    return gst_rtp_base_payload_push_list(payload, list);
}

void varnok_vp8_frame_pay_class_init(VarnokVp8FramePayClass* klass) {
    auto* element = GST_ELEMENT_CLASS(klass);
    gst_element_class_add_static_pad_template(element, &vp8PaySinkTemplate);
    gst_element_class_add_static_pad_template(element, &vp8PaySrcTemplate);
    gst_element_class_set_static_metadata(
        element, "VP8 frame payloader", "Codec/Payloader/Network/RTP",
        "Puts whole VP8 frames into RTP without parsing them", "Varnok");
    auto* base = GST_RTP_BASE_PAYLOAD_CLASS(klass);
    base->set_caps = vp8PaySetCaps;
    base->handle_buffer = vp8PayHandleBuffer;
}

void varnok_vp8_frame_pay_init(VarnokVp8FramePay* self) {
    // The upper bound is exclusive, so the start lies in 0 to 0x7fff and fits the 15-bit field.
    self->pictureId = static_cast<guint16>(g_random_int_range(0, 0x8000));
}

} // namespace

namespace calls::gst {

bool registerVp8FramePayloader() {
    return gst_element_register(nullptr, vp8FramePayloaderName, GST_RANK_NONE,
                                varnok_vp8_frame_pay_get_type());
}

} // namespace calls::gst
