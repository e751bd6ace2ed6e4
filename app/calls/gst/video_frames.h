#pragma once

// Decoded video as the app's renderers take it.
#include <QVideoFrame>

typedef struct _GstSample GstSample;

namespace calls::gst {

// A copy of an I420 sample as a QVideoFrame; an invalid frame for any other format.
QVideoFrame videoFrameOf(GstSample* sample);

} // namespace calls::gst
