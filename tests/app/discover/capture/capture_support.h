/*
 * Lets screen tests run the real DeviceVideoTools against scripted answers in place of a
 * platform's video code. A call reaches the handler that ScriptedVideo registers on its own
 * channels, waits at a gate if its method has one, and is then answered from the lengths and flags
 * the test has set. Requests are recorded on the way, so a test can check what was asked as well
 * as what came back. The probe of a joined file takes its length from the last recorded join, so a
 * compose has to come before it.
 */
#pragma once

// A scripted "tambrisol/video" channel, a recording draft store and a face tracker for the
// capture screens.
#include "discover/reel_camera_screen.h"
#include "discover/reel_draft.h"
#include "filters/face_points.h"
#include "kit/face_fixture.h"
#include "media/video_tools.h"
#include "platform/native_channels.h"

#include <QBuffer>
#include <QColor>
#include <QCoro/QCoroTask>
#include <QFile>
#include <QHash>
#include <QImage>
#include <QImageWriter>
#include <QSet>
#include <QStringList>
#include <coroutine>
#include <stdexcept>
#include <vector>

namespace capture {

// A face tracker that has found the kit's upright face in every frame.
class OneFaceTracker final : public PreviewFaces {
public:
    QCoro::Task<bool> start() override { co_return true; }
    void feed(const CameraFrame&) override {}
    bool tooSlow() const override { return false; }
    // Does not depend on start() or feed(): each call builds the same single face from the kit's
    // points.
    QList<FacePoints> faces() const override {
        return {*FacePoints::fromFlat(kit::uprightFacePoints(), 0, false)};
    }
};

// Encodes a real JPEG in memory, so code that reads the size out of the bytes gets the size given
// here.
inline QByteArray jpegOf(QSize size, QColor colour) {
    QImage picture(size, QImage::Format_RGB32);
    picture.fill(colour);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, "jpeg");
    writer.write(picture);
    return bytes;
}

// Holds callers until opened; each waiting call resumes in the opening call, in order.
class CaptureGate {
public:
    // While this is false a caller passes without suspending. Setting it back to false by hand
    // lets later callers through but resumes none of those already waiting; open() does both.
    bool shut = false;
    auto wait() {
        struct Awaiter {
            CaptureGate& gate;
            bool await_ready() const { return !gate.shut; }
            // The handle is only borrowed: the waiting coroutine has to be still alive when open()
            // resumes it.
            void await_suspend(std::coroutine_handle<> h) { gate.waiting_.push_back(h); }
            void await_resume() {}
        };
        return Awaiter{*this};
    }
    void open() {
        // Cleared before anyone resumes, so a caller that comes round to the gate again during
        // this loop passes straight through.
        shut = false;
        // Moved out first because a resumed caller runs inside the loop and may add to waiting_,
        // which would invalidate the iteration.
        auto waiting = std::move(waiting_);
        for (std::coroutine_handle<> h : waiting)
            h.resume();
    }

private:
    std::vector<std::coroutine_handle<>> waiting_;
};

struct FrameAsk {
    QString path;
    int64_t ms;
    int64_t shortSide;
    // Lets a test compare a whole request in one expectation.
    friend bool operator==(const FrameAsk&, const FrameAsk&) = default;
};

// Lengths and pictures by path, compose calls recorded; a path it does not know is unreadable.
class ScriptedVideo {
public:
    NativeChannels channels;
    // Built on a reference to channels, so it has to stay declared after it.
    DeviceVideoTools tools{channels};
    QHash<QString, int64_t> lengths;
    // The length of files it was not told about (the camera's takes); none makes them unreadable.
    std::optional<int64_t> otherLength;
    // A request for one of these paths is still recorded in frames before it fails.
    QSet<QString> framesFail;
    bool composeFails = false;
    // Joins and pictures wait while their gate is shut.
    CaptureGate composeGate;
    CaptureGate framesGate;
    QSize frameSize{135, 240};

    std::vector<FrameAsk> frames;
    QStringList probed;
    // One entry per successful join, with its clips in playing order; a join that fails through
    // composeFails leaves no entry.
    std::vector<std::vector<ClipSpan>> composed;
    // Runs parallel to composed: the same index means the same join.
    std::vector<bool> composedWithEffects;

    ScriptedVideo() {
        channels.registerHandler(
            "tambrisol/video",
            [this](QString method, ChannelValue args) -> QCoro::Task<ChannelValue> {
                const ChannelMap map = *args.get<ChannelMap>();
                // The gates come before answer(), so while one is shut the request is not recorded
                // yet either.
                if (method == u"compose")
                    co_await composeGate.wait();
                if (method == u"frame")
                    co_await framesGate.wait();
                co_return answer(method, map);
            });
    }

private:
    ChannelValue answer(const QString& method, const ChannelMap& map) {
        const auto text = [&](const char* key) {
            const ChannelValue* v = map.find(QString::fromLatin1(key));
            return v && v->get<QString>() ? *v->get<QString>() : QString();
        };
        // A missing number, or one of another type, becomes -1, which then shows up in the
        // recorded request.
        const auto number = [&](const char* key) {
            const ChannelValue* v = map.find(QString::fromLatin1(key));
            return v && v->get<int64_t>() ? *v->get<int64_t>() : int64_t(-1);
        };
        if (method == u"probe") {
            const QString path = text("path");
            probed << path;
            // Such a path is taken for the output of a join. Its length is the sum of the trimmed
            // stretches of the last join: 500 to 3000 and 0 to 2000 give 2500 + 2000 = 4500. At
            // least one join must have been recorded, as composed.back() needs an entry.
            if (path.contains(QLatin1String("reel-"))) {
                ChannelMap out;
                int64_t total = 0;
                for (const ClipSpan& c : composed.back())
                    total += c.endMs - c.startMs;
                out.set(QStringLiteral("durationMs"), total);
                out.set(QStringLiteral("cover"), jpegOf({360, 640}, Qt::gray));
                return ChannelValue(out);
            }
            const auto found = lengths.constFind(path);
            if (found == lengths.constEnd() && !otherLength)
                throw ChannelError("unreadable", "cannot read");
            ChannelMap out;
            out.set(QStringLiteral("durationMs"),
                    found == lengths.constEnd() ? *otherLength : *found);
            return ChannelValue(out);
        }
        if (method == u"frame") {
            const QString path = text("path");
            frames.push_back({path, number("ms"), number("short")});
            if (framesFail.contains(path))
                throw ChannelError("unreadable", "cannot read");
            return ChannelValue(jpegOf(frameSize, Qt::darkCyan));
        }
        if (method == u"compose") {
            if (composeFails)
                throw ChannelError("encode_failed", "no encoder");
            std::vector<ClipSpan> spans;
            for (const ChannelValue& v : *map.find(QStringLiteral("clips"))->get<ChannelList>()) {
                const ChannelMap& c = *v.get<ChannelMap>();
                spans.push_back({*c.find(QStringLiteral("path"))->get<QString>(),
                                 *c.find(QStringLiteral("startMs"))->get<int64_t>(),
                                 *c.find(QStringLiteral("endMs"))->get<int64_t>()});
            }
            composed.push_back(std::move(spans));
            composedWithEffects.push_back(map.find(QStringLiteral("effects")) != nullptr);
            // A real file is written, so code that reads the output back finds these bytes.
            QFile out(text("output"));
            if (out.open(QIODevice::WriteOnly))
                out.write("joined");
            return ChannelValue();
        }
        throw ChannelError("bad_arguments", "unknown method");
    }
};

// Keeps what it was asked to save; a failing save throws as the file store does.
class RecordingDrafts final : public DraftStore {
public:
    std::vector<std::pair<DraftPtr, std::optional<QByteArray>>> saved;
    bool fails = false;

    QCoro::Task<QList<DraftPtr>> list() override { co_return QList<DraftPtr>(); }
    QCoro::Task<DraftPtr> save(DraftPtr draft, std::optional<QByteArray> cover) override {
        // Throws before recording, so saved holds successful saves only.
        if (fails)
            throw DraftStoreError("write");
        saved.emplace_back(draft, cover);
        co_return DraftPtr(draft);
    }
    QCoro::Task<bool> complete(DraftPtr) override { co_return true; }
    QCoro::Task<void> delete_(QString) override { co_return; }
    QCoro::Task<std::optional<QByteArray>> cover(QString) override {
        co_return std::optional<QByteArray>();
    }
};

// Start and end are positions in the file in milliseconds and are stored as given, without a check
// against the duration.
inline std::shared_ptr<ReelClip> clipOf(QString path, int64_t duration, int64_t start,
                                        int64_t end) {
    auto c = std::make_shared<ReelClip>();
    c->path = std::move(path);
    c->durationMs = duration;
    c->startMs = start;
    c->endMs = end;
    return c;
}

} // namespace capture
