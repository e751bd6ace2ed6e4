#pragma once

#include "filters/face_points.h"
#include "filters/filter_edits.h"
#include "filters/filter_texts.h"
#include "filters/placement_gestures.h"

#include <QByteArray>
#include <QCoro/QCoroFwd>
#include <QImage>
#include <QObject>
#include <QPointer>
#include <QVariantList>
#include <memory>
#include <optional>

class AppNavigator;
class QQuickItem;
class FaceStrip;
class LookStrip;

// What the filter editor is opened with; fixed for the life of the screen.
struct FilterEditorInputs {
    QByteArray picture; // encoded JPEG or PNG
    FilterTexts texts;
    std::optional<FilterEdits> initial;
    bool allowText = true;
    std::optional<QString> ageBand;
    // Width / height when the opener knows it; otherwise the picture is measured.
    std::optional<double> aspect;
};

// The full-screen editor over one still picture: every decision of the page (tabs, panel rows,
// what is enabled, which words) is here; the QML lays it out. It works on its own copy of the
// edits and hands a new one back on Done only.
class FilterEditorScreen : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString title READ title CONSTANT)
    Q_PROPERTY(QString resetText READ resetText CONSTANT)
    Q_PROPERTY(QString doneText READ doneText CONSTANT)
    Q_PROPERTY(bool resetEnabled READ resetEnabled NOTIFY changed)
    // Per tab: key, name, label, icon, selected.
    Q_PROPERTY(QVariantList tabs READ tabs NOTIFY changed)
    Q_PROPERTY(QString tab READ tabName NOTIFY changed)
    // The current tab's panel, top to bottom. Per row: kind ("looks", "faces", "slider", "note",
    // "stickers", "frames", "addText", "selection"), key, label; sliders add from and value.
    Q_PROPERTY(QVariantList rows READ rows NOTIFY changed)
    Q_PROPERTY(double aspect READ aspect NOTIFY changed)
    Q_PROPERTY(QObject* lookStrip READ lookStripObject CONSTANT)
    Q_PROPERTY(QObject* faceStrip READ faceStripObject CONSTANT)
    // Per sticker button: key, sticker, tooltip.
    Q_PROPERTY(QVariantList stickers READ stickers CONSTANT)
    // Per frame chip: key, label, selected.
    Q_PROPERTY(QVariantList frames READ frames NOTIFY changed)
    Q_PROPERTY(QString placeHint READ placeHint CONSTANT)
    Q_PROPERTY(QString removeText READ removeText CONSTANT)
    Q_PROPERTY(bool removeVisible READ removeVisible NOTIFY changed)
    Q_PROPERTY(QString addTextLabel READ addTextLabel CONSTANT)
    Q_PROPERTY(QString textFieldLabel READ textFieldLabel CONSTANT)
    Q_PROPERTY(int textLimit READ textLimit CONSTANT)
    Q_PROPERTY(bool textDialogOpen READ textDialogOpen NOTIFY changed)
    // Per swatch: key, color ("#aarrggbb"), chosen.
    Q_PROPERTY(QVariantList textColors READ textColors NOTIFY changed)
    Q_PROPERTY(int selected READ selectedIndex NOTIFY changed)
    Q_PROPERTY(int revision READ revision NOTIFY changed)
    // The warp layer is drawn only while it bends something.
    Q_PROPERTY(bool warping READ warping NOTIFY changed)

public:
    enum class Tab { looks, adjust, face, stickers, frames, text };
    static constexpr int kTextLimit = 100;
    static constexpr int kPreviewWidth = 1440;
    static constexpr int kSearchSide = 480;
    static constexpr double kDefaultAspect = 0.75;
    static const std::array<uint32_t, 7> kTextColors;

    explicit FilterEditorScreen(FilterEditorInputs inputs, QObject* parent = nullptr);
    ~FilterEditorScreen() override;

    QString title() const { return texts_.title; }
    QString resetText() const { return texts_.reset; }
    QString doneText() const { return texts_.done; }
    bool resetEnabled() const { return !edits_.isEmpty(); }
    QVariantList tabs() const;
    QList<Tab> tabList() const;
    Tab tab() const { return tab_; }
    QString tabName() const;
    QVariantList rows() const;
    double aspect() const { return aspect_; }
    LookStrip& lookStrip() { return *looks_; }
    FaceStrip& faceStrip() { return *faceStrip_; }
    QObject* lookStripObject() const;
    QObject* faceStripObject() const;
    QVariantList stickers() const;
    QVariantList frames() const;
    QString placeHint() const { return texts_.placeHint; }
    QString removeText() const { return texts_.remove; }
    bool removeVisible() const { return gestures_.selected().has_value(); }
    QString addTextLabel() const { return texts_.addText; }
    QString textFieldLabel() const { return texts_.textLabel; }
    int textLimit() const { return kTextLimit; }
    bool textDialogOpen() const { return textDialog_; }
    QVariantList textColors() const;
    int selectedIndex() const { return gestures_.selected().value_or(-1); }
    std::optional<int> selected() const { return gestures_.selected(); }
    int revision() const { return gestures_.revision(); }
    bool warping() const;

    const FilterEdits& edits() const { return edits_; }
    const QList<FacePoints>& faces() const { return faces_; }
    bool searching() const { return searching_; }
    bool facesSearched() const { return facesSearched_; }
    // The picture as the preview shows it: at most 1440 wide.
    const QImage& display() const { return display_; }
    PlacementGestures& gestures() { return gestures_; }
    // Set by Done; none for every other way out.
    const std::optional<FilterEdits>& result() const { return result_; }

    Q_INVOKABLE void chooseTab(const QString& name);
    void chooseTab(Tab tab);
    // A slider moved, by its key ("fx-strength", "fx-light", ...).
    Q_INVOKABLE void setSlider(const QString& key, double value);
    Q_INVOKABLE void addSticker(const QString& sticker);
    Q_INVOKABLE void chooseFrame(int index);
    Q_INVOKABLE void remove();
    Q_INVOKABLE void openTextDialog();
    Q_INVOKABLE void chooseTextColor(int index);
    // The dialog's OK with the field's text; whitespace only adds nothing.
    Q_INVOKABLE void finishText(const QString& text);
    Q_INVOKABLE void dismissText();
    Q_INVOKABLE void setBox(double width, double height);
    Q_INVOKABLE void tap(double x, double y);
    Q_INVOKABLE void scaleStart(double x, double y);
    Q_INVOKABLE void scaleUpdate(double x, double y, double scale, double rotation);
    Q_INVOKABLE void reset();
    Q_INVOKABLE void done();
    // The page's picture layers, kept in step with the edits, faces and selection.
    Q_INVOKABLE void attachLayers(QQuickItem* warp, QQuickItem* preview, QQuickItem* faceLayer,
                                  QQuickItem* overlay);

    // Runs the face search once; later calls return at once.
    QCoro::Task<void> findFaces();

signals:
    void changed();
    // Done was pressed; the result is set.
    void finished();

private:
    void edited();
    void colourChanged();
    void pushLayers();
    QVariantMap slider(const QString& key, const QString& label, double from, double value) const;
    static QVariantMap note(const QString& key, const QString& text);

    FilterTexts texts_;
    QByteArray picture_;
    bool allowText_;
    std::optional<QString> ageBand_;
    FilterEdits edits_;
    PlacementGestures gestures_;
    Tab tab_ = Tab::looks;
    double aspect_ = kDefaultAspect;
    QImage display_;
    QList<FacePoints> faces_;
    bool facesSearched_ = false;
    bool searching_ = false;
    bool textDialog_ = false;
    int textColor_ = 0;
    std::optional<FilterEdits> result_;
    std::unique_ptr<LookStrip> looks_;
    std::unique_ptr<FaceStrip> faceStrip_;
    QPointer<QQuickItem> warp_, preview_, faceLayer_, overlay_;
};

// Pushes the editor as a page on the navigator and returns its result once the page has left:
// the edits on Done, none otherwise.
QCoro::Task<std::optional<FilterEdits>> openFilterEditor(AppNavigator& navigator,
                                                         FilterEditorInputs inputs);
