#pragma once

#include "discover/reel_records.h"

#include <QByteArray>
#include <QCoro/QCoroFwd>
#include <QList>
#include <QObject>
#include <QString>
#include <QVariantList>
#include <algorithm>
#include <array>
#include <cstdint>
#include <functional>
#include <optional>

class DeviceVideoTools;

// Still frames of one video while a position slider moves: at most one request in flight, and
// always towards the newest position asked for; a frame outdated on arrival is dropped.
class Frames : public QObject {
    Q_OBJECT

public:
    using Callback = std::function<void(int64_t ms, QByteArray jpeg)>;

    Frames(DeviceVideoTools& tools, QString path, Callback callback, QObject* parent = nullptr);

    // Records ms as the newest position and starts the loop when it is idle.
    void show(int64_t ms);
    // Fetches until no position is pending; failed requests are skipped.
    QCoro::Task<void> run();
    bool running() const { return running_; }

private:
    DeviceVideoTools& tools_;
    QString path_;
    Callback callback_;
    std::optional<int64_t> pending_;
    bool running_ = false;
};

// Tenths of seconds, rounded half up: 1,234 gives "1.2 s", 1,250 gives "1.3 s". Not for
// negative values.
QString secondsLabel(int64_t ms);

class DiscoverL10n;
class ReelTextLayerModel;

// The timed texts of a video over a still of it: add up to five, write, place, size, colour, time
// and delete them. Works on copies; only done() hands them back.
class OverlayEditorScreen final : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString title READ title CONSTANT)
    Q_PROPERTY(QString doneText READ doneText CONSTANT)
    Q_PROPERTY(QString backText READ backText CONSTANT)
    Q_PROPERTY(QString hint READ hint CONSTANT)
    Q_PROPERTY(QString addText READ addText CONSTANT)
    Q_PROPERTY(QString textLabel READ textLabel CONSTANT)
    Q_PROPERTY(QString sizeLabel READ sizeLabel CONSTANT)
    Q_PROPERTY(QString colorLabel READ colorLabel CONSTANT)
    Q_PROPERTY(QString deleteText READ deleteText CONSTANT)
    Q_PROPERTY(double previewWidth READ previewWidth CONSTANT)
    Q_PROPERTY(double previewHeight READ previewHeight CONSTANT)
    Q_PROPERTY(double sliderTo READ sliderTo CONSTANT)
    Q_PROPERTY(double position READ position NOTIFY changed)
    Q_PROPERTY(QString positionLabel READ positionLabel NOTIFY changed)
    Q_PROPERTY(QString previewSource READ previewSource NOTIFY changed)
    Q_PROPERTY(QString countText READ countText NOTIFY changed)
    Q_PROPERTY(bool addEnabled READ addEnabled NOTIFY changed)
    // Per overlay with two or more: "key", "label", "selected".
    Q_PROPERTY(QVariantList chips READ chips NOTIFY changed)
    // Per shown overlay: "key", "index", "text", "size", "color", "selected", "scale",
    // "maxWidth", "centerX", "centerY".
    Q_PROPERTY(QVariantList labels READ labels NOTIFY changed)
    Q_PROPERTY(bool panelShown READ panelShown NOTIFY changed)
    Q_PROPERTY(int selected READ selectedIndex NOTIFY changed)
    Q_PROPERTY(QString selectedText READ selectedText NOTIFY changed)
    Q_PROPERTY(bool focusText READ focusText NOTIFY changed)
    Q_PROPERTY(double selectedSize READ selectedSize NOTIFY changed)
    // Per swatch: "key", "color", "current".
    Q_PROPERTY(QVariantList swatches READ swatches NOTIFY changed)
    Q_PROPERTY(QString shownText READ shownText NOTIFY changed)
    Q_PROPERTY(double spanStart READ spanStart NOTIFY changed)
    Q_PROPERTY(double spanEnd READ spanEnd NOTIFY changed)

public:
    static constexpr int kMaxOverlays = 5;
    static constexpr qsizetype kMaxText = 100;
    static constexpr double kMinSize = 14;
    static constexpr double kMaxSize = 64;
    static constexpr int64_t kMinSpanMs = 200;
    static constexpr double kPreviewHeight = 380;
    static const std::array<uint32_t, 7> kColors;

    OverlayEditorScreen(DeviceVideoTools& tools, QString path, int64_t durationMs,
                        QList<ReelOverlay> overlays, double aspect, const DiscoverL10n& texts,
                        QObject* parent = nullptr);
    ~OverlayEditorScreen() override;

    // Asks for the frame at the start; the page calls it once shown.
    Q_INVOKABLE void start();
    Q_INVOKABLE void setPosition(double ms);
    Q_INVOKABLE void add();
    Q_INVOKABLE void select(int index);
    // Cut at kMaxText units, never inside a surrogate pair.
    Q_INVOKABLE void setText(const QString& text);
    Q_INVOKABLE void setSize(double size);
    Q_INVOKABLE void setColor(uint color);
    Q_INVOKABLE void setSpan(double startMs, double endMs);
    Q_INVOKABLE void deleteSelected();
    void remove(int index);
    // A drag of the label by (dx, dy) logical pixels of the preview.
    Q_INVOKABLE void drag(int index, double dx, double dy);
    Q_INVOKABLE void done();
    // The page went without Done: late frames are dropped.
    Q_INVOKABLE void close();

    const QList<ReelOverlay>& items() const { return items_; }
    std::optional<int> selection() const { return selected_; }
    const std::optional<QList<ReelOverlay>>& result() const { return result_; }

    QString title() const;
    QString doneText() const;
    QString backText() const;
    QString hint() const;
    QString addText() const;
    QString textLabel() const;
    QString sizeLabel() const;
    QString colorLabel() const;
    QString deleteText() const;
    double previewWidth() const { return kPreviewHeight * aspect_; }
    double previewHeight() const { return kPreviewHeight; }
    double sliderTo() const { return double(std::max<int64_t>(1, duration_)); }
    double position() const { return double(position_); }
    QString positionLabel() const;
    QString previewSource() const;
    QString countText() const;
    bool addEnabled() const { return items_.size() < kMaxOverlays; }
    QVariantList chips() const;
    QVariantList labels() const;
    bool panelShown() const { return selected_.has_value(); }
    int selectedIndex() const { return selected_.value_or(-1); }
    QString selectedText() const;
    bool focusText() const;
    double selectedSize() const;
    QVariantList swatches() const;
    QString shownText() const;
    double spanStart() const;
    double spanEnd() const;

signals:
    void changed();
    // Done was pressed; result() holds the list.
    void finished();

private:
    ReelOverlay* current();
    const ReelOverlay* current() const;
    int64_t clampMs(int64_t ms) const {
        return std::clamp<int64_t>(ms, 0, std::max<int64_t>(0, duration_));
    }

    DeviceVideoTools& tools_;
    const DiscoverL10n& texts_;
    int64_t duration_;
    double aspect_;
    QList<ReelOverlay> items_;
    std::optional<int> selected_;
    int64_t position_ = 0;
    std::optional<QByteArray> preview_;
    Frames* frames_;
    bool closed_ = false;
    std::optional<QList<ReelOverlay>> result_;
};

// The cover of a video reel: slide through the video and use the picture shown, with the reel's
// texts drawn as they would be at that moment.
class CoverPickerScreen final : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString title READ title CONSTANT)
    Q_PROPERTY(QString backText READ backText CONSTANT)
    Q_PROPERTY(QString hint READ hint CONSTANT)
    Q_PROPERTY(QString useText READ useText CONSTANT)
    Q_PROPERTY(double previewWidth READ previewWidth CONSTANT)
    Q_PROPERTY(double previewHeight READ previewHeight CONSTANT)
    Q_PROPERTY(double sliderTo READ sliderTo CONSTANT)
    Q_PROPERTY(double position READ position NOTIFY changed)
    Q_PROPERTY(QString positionLabel READ positionLabel NOTIFY changed)
    Q_PROPERTY(QString frameSource READ frameSource NOTIFY changed)
    Q_PROPERTY(bool useEnabled READ useEnabled NOTIFY changed)
    Q_PROPERTY(QObject* layer READ layer CONSTANT)

public:
    struct Result {
        QByteArray jpeg;
        int64_t ms = 0;
    };
    using Say = std::function<void(const QString&)>;
    static constexpr double kPreviewHeight = 360;

    CoverPickerScreen(DeviceVideoTools& tools, QString path, int64_t durationMs, int64_t startMs,
                      double aspect, QList<ReelOverlay> overlays, const DiscoverL10n& texts,
                      Say say, QObject* parent = nullptr);
    ~CoverPickerScreen() override;

    Q_INVOKABLE void start();
    Q_INVOKABLE void setPosition(double ms);
    QCoro::Task<void> use();
    Q_INVOKABLE void useNow();
    Q_INVOKABLE void close();

    int64_t ms() const { return ms_; }
    bool busy() const { return busy_; }
    const std::optional<QByteArray>& shownFrame() const { return shown_; }
    std::optional<int64_t> shownMs() const { return shownMs_; }
    const std::optional<Result>& result() const { return result_; }

    QString title() const;
    QString backText() const;
    QString hint() const;
    QString useText() const;
    double previewWidth() const { return kPreviewHeight * aspect_; }
    double previewHeight() const { return kPreviewHeight; }
    double sliderTo() const { return double(std::max<int64_t>(1, duration_)); }
    double position() const { return double(ms_); }
    QString positionLabel() const;
    QString frameSource() const;
    bool useEnabled() const { return !busy_; }
    QObject* layer() const;
    ReelTextLayerModel& textLayer() const { return *layer_; }

signals:
    void changed();
    // A cover was taken; result() holds it.
    void finished();

private:
    DeviceVideoTools& tools_;
    QString path_;
    const DiscoverL10n& texts_;
    Say say_;
    int64_t duration_;
    double aspect_;
    int64_t ms_;
    std::optional<QByteArray> shown_;
    std::optional<int64_t> shownMs_;
    bool busy_ = false;
    bool closed_ = false;
    Frames* frames_;
    ReelTextLayerModel* layer_;
    std::optional<Result> result_;
};

// A JPEG as an address an Image loads; "" for none.
QString jpegSource(const std::optional<QByteArray>& jpeg);
