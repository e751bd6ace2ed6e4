#pragma once

class NativeChannels;

// Registers the native side of "tambrisol/video" (probe, prepare, compose, frame) on GStreamer.
// Elements this machine lacks are reported once here; the calls that need them then fail with
// the channel error "missing_plugin" instead of hanging.
void installVideoPipeline(NativeChannels& channels);
