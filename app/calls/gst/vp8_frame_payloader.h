#pragma once

// An RTP payloader for VP8 that never looks into the frame: the frames it carries are
// encrypted past their clear header, so a payloader that parses partitions fails on them.
// Each frame gets one RFC 7741 descriptor with a 15-bit PictureID (random start, +1 a frame);
// S is set on the first packet only, PID stays 0, N marks droppable frames and the RTP marker
// the last packet. Packets are cut at the element's "mtu".
namespace calls::gst {

// The element's factory name once registered.
inline constexpr const char* vp8FramePayloaderName = "varnokvp8framepay";

// Registers the element in this process (idempotent; gst_init must have run). False when
// GStreamer refused the registration.
bool registerVp8FramePayloader();

} // namespace calls::gst
