#pragma once

class NativeChannels;

// Answers "set" on "tambrisol/secure" on this desktop. X11 lets every client read any window's
// pixels and no Wayland protocol here lets a surface refuse capture, so the answer is nothing
// and one debug line per change.
void installScreenCaptureHandler(NativeChannels& channels);
