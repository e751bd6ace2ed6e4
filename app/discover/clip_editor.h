#pragma once

#include "discover/reel_draft.h"
#include "filters/filter_edits.h"
#include "media/video_tools.h"

#include <QAbstractListModel>
#include <QByteArray>
#include <QCoro/QCoroFwd>
#include <QHash>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QVariantList>
#include <functional>
#include <memory>
#include <optional>

class AppNavigator;
class DiscoverApi;
class DiscoverL10n;
class QQuickItem;
class VideoPlayer;
class QVideoSink;

// What opens the clip editor: the caller's own clip list, which the editor changes in place.
struct ClipEditorInputs {
    DiscoverApi* client = nullptr;
    DeviceVideoTools* tools = nullptr;
    std::shared_ptr<ClipList> clips;
    std::optional<FilterEdits> edits;
    std::optional<QString> ageBand;
    DraftPtr draft;
    std::shared_ptr<DraftStore> store;
    AppNavigator* navigator = nullptr;
};

// What the new-reel form gets once the clips are joined.
struct NewReelRequest {
    DiscoverApi* client = nullptr;
    DeviceVideoTools* tools = nullptr;
    PreparedVideo video;
    DraftPtr draft;
    std::shared_ptr<DraftStore> store;
    AppNavigator* navigator = nullptr;
};

// What the filter editor starts from when the clip editor opens it.
struct FilterEditorRequest {
    QByteArray picture; // JPEG of the selected clip at its start, 720 on the short side
    FilterEdits edits;
    std::optional<QString> ageBand;
    double aspect = 0.5625;
    AppNavigator* navigator = nullptr;
};

class ClipEditorScreen;

// The strip under the large picture: one row per clip, then the add tile.
class ClipStripModel final : public QAbstractListModel {
    Q_OBJECT
    Q_PROPERTY(int count READ count NOTIFY countChanged)

public:
    enum Role { KeyRole = Qt::UserRole + 1, ThumbRole, LabelRole, SelectedRole, AddRole };

    explicit ClipStripModel(ClipEditorScreen& editor);

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;
    int count() const { return rowCount(); }

    void refresh();

signals:
    void countChanged();

private:
    ClipEditorScreen& editor_;
    int rows_ = 1;
};

// The step between collecting clips and the new-reel form: select, trim, order, delete and add
// clips within the 60-second budget, play them in a row, keep them as a draft, and join them.
class ClipEditorScreen final : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString title READ title CONSTANT)
    Q_PROPERTY(QString saveDraftText READ saveDraftText CONSTANT)
    Q_PROPERTY(bool saveDraftEnabled READ saveDraftEnabled NOTIFY changed)
    Q_PROPERTY(bool busy READ busy NOTIFY changed)
    Q_PROPERTY(QString composingText READ composingText CONSTANT)
    Q_PROPERTY(bool hasClips READ hasClips NOTIFY changed)
    Q_PROPERTY(QString emptyText READ emptyText CONSTANT)
    // The selected clip's picture; empty while pending or failed (the film icon shows).
    Q_PROPERTY(QString picture READ picture NOTIFY changed)
    Q_PROPERTY(QString previewText READ previewText CONSTANT)
    Q_PROPERTY(bool filtersVisible READ filtersVisible NOTIFY changed)
    Q_PROPERTY(QString filtersText READ filtersText NOTIFY changed)
    Q_PROPERTY(QString totalText READ totalText NOTIFY changed)
    Q_PROPERTY(bool totalWarning READ totalWarning NOTIFY changed)
    Q_PROPERTY(bool tooLongVisible READ tooLongVisible NOTIFY changed)
    Q_PROPERTY(QString tooLongText READ tooLongText CONSTANT)
    Q_PROPERTY(QObject* strip READ strip CONSTANT)
    Q_PROPERTY(int selected READ selected NOTIFY changed)
    Q_PROPERTY(QString clipTitle READ clipTitle NOTIFY changed)
    Q_PROPERTY(QString trimHint READ trimHint CONSTANT)
    Q_PROPERTY(double trimMax READ trimMax NOTIFY changed)
    Q_PROPERTY(double trimStart READ trimStart NOTIFY changed)
    Q_PROPERTY(double trimEnd READ trimEnd NOTIFY changed)
    Q_PROPERTY(QString startLabel READ startLabel NOTIFY changed)
    Q_PROPERTY(QString endLabel READ endLabel NOTIFY changed)
    Q_PROPERTY(QString rangeText READ rangeText NOTIFY changed)
    Q_PROPERTY(QString earlierText READ earlierText CONSTANT)
    Q_PROPERTY(bool earlierEnabled READ earlierEnabled NOTIFY changed)
    Q_PROPERTY(QString laterText READ laterText CONSTANT)
    Q_PROPERTY(bool laterEnabled READ laterEnabled NOTIFY changed)
    Q_PROPERTY(QString deleteText READ deleteText CONSTANT)
    Q_PROPERTY(QString nextText READ nextText CONSTANT)
    Q_PROPERTY(bool nextEnabled READ nextEnabled NOTIFY changed)
    Q_PROPERTY(QString addText READ addText CONSTANT)
    // The colour of the edits over the large picture, where the scene graph can draw it.
    Q_PROPERTY(bool colourVisible READ colourVisible NOTIFY changed)

public:
    // Going on is allowed a little over the budget: clip lengths are measured, not exact.
    static constexpr int64_t kFitsMs = 60050;
    static constexpr int64_t kMinTrimMs = 300;
    static constexpr int kThumbShort = 240;

    using Say = std::function<void(const QString&)>;
    using NewReelOpener = std::function<QCoro::Task<bool>(NewReelRequest)>;
    using FilterOpener =
        std::function<QCoro::Task<std::optional<FilterEdits>>(FilterEditorRequest)>;

    ClipEditorScreen(ClipEditorInputs inputs, const DiscoverL10n& texts, Say say,
                     QObject* parent = nullptr);
    ~ClipEditorScreen() override;

    // The new-reel form; installed by the publishing screens, none until then.
    static NewReelOpener& newReelOpener();
    // The filter editor; installed by the filter screens, none until then (no filter button).
    static FilterOpener& filterOpener();
    // The filter button's label for these edits: the editor's title and the look's name.
    static std::function<QString(const FilterEdits&)>& filterLabel();

    QString title() const;
    QString saveDraftText() const;
    bool saveDraftEnabled() const { return hasClips() && !busy_; }
    bool busy() const { return busy_; }
    QString composingText() const;
    bool hasClips() const { return !clips_->isEmpty(); }
    QString emptyText() const;
    QString picture() const;
    QString previewText() const;
    bool filtersVisible() const;
    QString filtersText() const;
    QString totalText() const;
    // The total line turns to the warning colour and the warning shows, together.
    bool totalWarning() const { return !fits(); }
    bool tooLongVisible() const { return !fits(); }
    QString tooLongText() const;
    QObject* strip() const { return strip_.get(); }
    int selected() const;
    QString clipTitle() const;
    QString trimHint() const;
    double trimMax() const;
    double trimStart() const;
    double trimEnd() const;
    QString startLabel() const;
    QString endLabel() const;
    QString rangeText() const;
    QString earlierText() const;
    bool earlierEnabled() const { return hasClips() && selected() >= 1; }
    QString laterText() const;
    bool laterEnabled() const { return hasClips() && selected() < clips_->size() - 1; }
    QString deleteText() const;
    QString nextText() const;
    bool nextEnabled() const { return hasClips() && fits() && !busy_; }
    QString addText() const;

    int64_t totalMs() const { return clips_->lengthMs(); }
    bool fits() const { return totalMs() <= kFitsMs; }
    const std::shared_ptr<ClipList>& clips() const { return clips_; }
    const FilterEdits& edits() const { return fx_; }
    const std::optional<QString>& ageBand() const { return ageBand_; }
    // Set once the new-reel form published the reel.
    bool result() const { return result_; }

    // The strip key of a clip: its id stays with the clip object while it moves.
    int idOf(const ReelClip* clip);
    // The clip's picture at its start, 240 on the short side; asked for once per path and start.
    QCoro::Task<std::optional<QByteArray>> thumb(ClipList::Clip clip);
    // The image source for a clip's picture, starting its fetch; empty while pending or failed.
    QString thumbSource(const ReelClip& clip);

    Q_INVOKABLE void select(int index);
    // From the range slider: ignored below 300 ms between the ends.
    Q_INVOKABLE void trim(int index, double startMs, double endMs);
    Q_INVOKABLE void move(int from, int to);
    // A finished drag: the old index and the drop index, clamped, so the add tile puts it last.
    Q_INVOKABLE void drop(int from, int to);
    Q_INVOKABLE void remove(int index);
    Q_INVOKABLE void moveEarlier() { move(selected(), selected() - 1); }
    Q_INVOKABLE void moveLater() { move(selected(), selected() + 1); }
    Q_INVOKABLE void removeSelected() { remove(selected()); }
    Q_INVOKABLE void addFromGallery();
    Q_INVOKABLE void openFilters();
    Q_INVOKABLE void playAll();
    Q_INVOKABLE void saveDraft();
    Q_INVOKABLE void next();
    // The page's item, for the account whose drafts folder is used.
    Q_INVOKABLE void attach(QQuickItem* item);
    // The large picture's colour layer, kept in step with the edits.
    Q_INVOKABLE void attachColour(QQuickItem* colour);
    bool colourVisible() const;
    // The page left the stack: late answers are dropped.
    Q_INVOKABLE void close();

    QCoro::Task<void> addFromGalleryTask();
    QCoro::Task<void> openFiltersTask();
    QCoro::Task<void> saveDraftTask();
    QCoro::Task<void> nextTask();
    // The given draft changed in place, or a new one, holding the clip list and the edits.
    DraftPtr asDraft();

signals:
    void changed();
    void thumbsChanged();
    // The editor is done: true once a reel was published from it.
    void finished(bool published);

private:
    struct Thumb {
        bool pending = true;
        std::optional<QByteArray> jpeg;
        QString source;
    };
    static QString thumbKey(const ReelClip& clip);
    void fetchThumb(const QString& key, QString path, int64_t ms);
    void clipsChanged();
    std::shared_ptr<DraftStore> store();
    bool alive() const { return !closed_; }

    ClipEditorInputs inputs_;
    const DiscoverL10n& texts_;
    Say say_;
    std::shared_ptr<ClipList> clips_;
    FilterEdits fx_;
    std::optional<QString> ageBand_;
    std::shared_ptr<DraftStore> store_;
    QPointer<QQuickItem> item_;
    QPointer<QQuickItem> colour_;
    QMetaObject::Connection colourEdits_; // the edits reaching the attached colour layer
    int selected_ = 0;
    bool busy_ = false;
    bool closed_ = false;
    bool result_ = false;
    QHash<const ReelClip*, int> ids_;
    int nextId_ = 0;
    QHash<QString, Thumb> thumbs_;
    std::unique_ptr<ClipStripModel> strip_;
};

// Plays copies of the clips one after the other, each within its trim, round and round.
class ClipsPreview final : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString title READ title CONSTANT)
    Q_PROPERTY(bool loading READ loading NOTIFY changed)
    Q_PROPERTY(int index READ index NOTIFY changed)
    Q_PROPERTY(double aspect READ aspect NOTIFY changed)

public:
    using PlayerFactory = std::function<std::unique_ptr<VideoPlayer>()>;

    // Without a factory, Qt Multimedia players.
    ClipsPreview(std::vector<ReelClip> clips, const DiscoverL10n& texts, PlayerFactory players = {},
                 QObject* parent = nullptr);
    ~ClipsPreview() override;

    QString title() const;
    bool loading() const;
    int index() const { return index_; }
    double aspect() const;
    VideoPlayer* player() const { return player_.get(); }

    // The QML VideoOutput's sink.
    Q_INVOKABLE void setVideoSink(QObject* sink);
    Q_INVOKABLE void start();
    Q_INVOKABLE void close();

    QCoro::Task<void> open(int index);

signals:
    void changed();

private:
    void tick();
    void release();

    std::vector<ReelClip> clips_;
    const DiscoverL10n& texts_;
    PlayerFactory players_;
    std::unique_ptr<VideoPlayer> player_;
    QPointer<QVideoSink> sink_;
    int index_ = 0;
    bool switching_ = false;
    bool closed_ = false;
};

// Pushes the clip editor as a page and yields true once a reel was published from it.
QCoro::Task<bool> openClipEditor(ClipEditorInputs inputs, const DiscoverL10n& texts,
                                 ClipEditorScreen::Say say);
