#pragma once

// The few declarations of GStreamer's WebRTC library and of libnice the call stack uses. Their
// development packages would pull far more than these lines; everything else of webrtcbin goes
// through GObject properties and signals. The layouts and values are those of GStreamer 1.22 and
// libnice 0.1.
#include <gst/gst.h>
#include <gst/sdp/sdp.h>

extern "C" {

// GstWebRTCSDPType
enum VarnokWebRtcSdpType { varnokSdpOffer = 1, varnokSdpAnswer = 3 };

// The two public fields of GstWebRTCSessionDescription.
struct VarnokWebRtcSessionDescription {
    int type;
    GstSDPMessage* sdp;
};

// From libgstwebrtc-1.0 (linked by file name). The description takes the message.
VarnokWebRtcSessionDescription* gst_webrtc_session_description_new(int type, GstSDPMessage* sdp);
void gst_webrtc_session_description_free(VarnokWebRtcSessionDescription* desc);

} // extern "C"

namespace calls::gst::webrtcbin {

// GstWebRTCICEConnectionState
inline const char* iceStateName(int state) {
    switch (state) {
    case 0:
        return "new";
    case 1:
        return "checking";
    case 2:
        return "connected";
    case 3:
        return "completed";
    case 4:
        return "failed";
    case 5:
        return "disconnected";
    case 6:
        return "closed";
    default:
        return "";
    }
}
// GstWebRTCICEGatheringState
inline constexpr int kGatheringComplete = 2;
// GstWebRTCRTPTransceiverDirection
inline constexpr int kDirectionInactive = 1;
inline constexpr int kDirectionSendOnly = 2;
inline constexpr int kDirectionRecvOnly = 3;
inline constexpr int kDirectionSendRecv = 4;
// GstWebRTCKind
inline constexpr int kKindAudio = 1;
inline constexpr int kKindVideo = 2;
// GstWebRTCBundlePolicy
inline constexpr int kBundleMaxBundle = 3;
// GstWebRTCICETransportPolicy
inline constexpr int kIceRelayOnly = 1;

} // namespace calls::gst::webrtcbin

namespace calls::gst::nice {

// libnice (libnice.so.10, loaded at run time): just enough to add a local address to an agent.
// The library allocates its addresses, so the type stays opaque here.
struct Address;
using AddressNew = Address* (*)();
using AddressSetFromString = int (*)(Address*, const char*);
using AddressFree = void (*)(Address*);
using AgentAddLocalAddress = int (*)(GObject* agent, const Address*);

} // namespace calls::gst::nice
