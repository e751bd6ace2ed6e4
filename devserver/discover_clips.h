#pragma once

// The demo's short video clips, generated on this machine and kept between starts.
#include <QList>
#include <QString>

namespace devsrv {

struct DemoClip {
    QString video; // an MP4 file: H.264 and AAC, moov before mdat
    QString cover; // a JPEG of the frame at 1 s
};

inline constexpr int kDemoClipCount = 7;
inline constexpr qint64 kDemoClipMs = 6000;

// The seven clips in dir, made there when missing. Empty when GStreamer or one of the elements
// is missing (said once on stderr); the demo then posts pictures instead.
QList<DemoClip> demoClips(const QString& dir);

} // namespace devsrv
