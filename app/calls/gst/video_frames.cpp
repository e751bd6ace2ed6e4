/*
 * Copies a decoded I420 sample into a newly created QVideoFrame, plane by plane, so the result
 * does not depend on the sample's memory. Missing caps or buffer, another format, or a buffer that
 * cannot be mapped for reading gives an invalid frame.
 */
#include "video_frames.h"

#include <QVideoFrameFormat>
#include <cstring>
#include <gst/video/video.h>

namespace calls::gst {

QVideoFrame videoFrameOf(GstSample* sample) {
    GstCaps* caps = gst_sample_get_caps(sample);
    GstBuffer* buffer = gst_sample_get_buffer(sample);
    GstVideoInfo info;
    if (!caps || !buffer || !gst_video_info_from_caps(&info, caps) ||
        GST_VIDEO_INFO_FORMAT(&info) != GST_VIDEO_FORMAT_I420)
        return {};
    GstVideoFrame in;
    if (!gst_video_frame_map(&in, &info, buffer, GST_MAP_READ))
        return {};
    const int width = GST_VIDEO_INFO_WIDTH(&info);
    const int height = GST_VIDEO_INFO_HEIGHT(&info);
    QVideoFrame out(QVideoFrameFormat(QSize(width, height), QVideoFrameFormat::Format_YUV420P));
    if (out.map(QVideoFrame::WriteOnly)) {
        for (int plane = 0; plane < 3; ++plane) {
            const auto* from = static_cast<const uchar*>(GST_VIDEO_FRAME_PLANE_DATA(&in, plane));
            const int fromStride = GST_VIDEO_FRAME_PLANE_STRIDE(&in, plane);
            uchar* to = out.bits(plane);
            const int toStride = out.bytesPerLine(plane);
            const int rows = GST_VIDEO_FRAME_COMP_HEIGHT(&in, plane);
            const int bytes = std::min(GST_VIDEO_FRAME_COMP_WIDTH(&in, plane), toStride);
            // One memcpy can take the plane only when neither side pads its rows. At width 642 a
            // chroma row holds 321 bytes, so with strides of 324 the rows are copied one at a time
            // and the padding is skipped.
            if (fromStride == toStride && bytes == toStride) {
                std::memcpy(to, from, size_t(rows) * size_t(toStride));
                continue;
            }
            for (int row = 0; row < rows; ++row)
                std::memcpy(to + row * toStride, from + row * fromStride, size_t(bytes));
        }
        out.unmap();
    }
    gst_video_frame_unmap(&in);
    // GStreamer times are in nanoseconds and Qt's start time is in microseconds: 40000000 becomes
    // 40000.
    if (GST_BUFFER_PTS_IS_VALID(buffer))
        out.setStartTime(qint64(GST_BUFFER_PTS(buffer) / GST_USECOND));
    return out;
}

} // namespace calls::gst
