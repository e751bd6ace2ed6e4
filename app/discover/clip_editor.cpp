/*
 * Edits a shared list of video clips: choosing, trimming, reordering, deleting and adding them,
 * setting filters, saving a draft, and joining them into one video to publish. A change of the
 * list reaches clipsChanged, which refreshes the strip model and emits changed for the bindings.
 * Pictures are fetched when first read and arrive later through thumbsChanged. Long steps are
 * coroutines that test a QPointer to the screen after waiting, before they touch members. The
 * preview works on copies of the clips and loops through them, opening a new player for each, and
 * openClipEditor pushes the screen and returns whether the reel was published.
 */
#include "discover/clip_editor.h"

#include "discover/discover_api.h"
#include "discover/reel_camera.h"
#include "discover/reel_editors.h"
#include "discover/reel_frame_images.h"
#include "filters/filter_preview.h"
#include "l10n/discover/discover_l10n.h"
#include "media/video_player.h"
#include "platform/detach.h"
#include "platform/harness.h"
#include "shell/app_navigator.h"

#include <QCoro/QCoroSignal>
#include <QCoro/QCoroTask>
#include <QQuickItem>
#include <QQuickWindow>
#include <QUrl>
#include <QVideoSink>
#include <algorithm>
#include <cmath>

// The strip has one row more than there are clips, for the tile that adds another: two clips give
// three rows.
ClipStripModel::ClipStripModel(ClipEditorScreen& editor)
    : editor_(editor) {
    rows_ = int(editor_.clips()->size()) + 1;
}

int ClipStripModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : rows_;
}

QVariant ClipStripModel::data(const QModelIndex& index, int role) const {
    const int row = index.row();
    if (!index.isValid() || row < 0 || row >= rows_)
        return {};
    // rows_ is a count from the last refresh, so the list may already be shorter. A row past its
    // end is answered as the add tile instead of reading outside the list.
    const bool add = row == rows_ - 1 || row >= editor_.clips()->size();
    if (role == AddRole)
        return add;
    if (add) {
        if (role == KeyRole)
            return QStringLiteral("clip-add");
        if (role == LabelRole)
            return editor_.addText();
        return role == SelectedRole ? QVariant(false) : QVariant(QString());
    }
    const ClipList::Clip& clip = editor_.clips()->at(row);
    switch (role) {
    case KeyRole:
        return QStringLiteral("clip-%1").arg(editor_.idOf(clip.get()));
    case ThumbRole:
        return editor_.thumbSource(*clip);
    case LabelRole:
        return secondsLabel(std::max<int64_t>(0, clip->usedMs()));
    case SelectedRole:
        return row == editor_.selected();
    default:
        return {};
    }
}

QHash<int, QByteArray> ClipStripModel::roleNames() const {
    return {{KeyRole, "key"},
            {ThumbRole, "thumb"},
            {LabelRole, "label"},
            {SelectedRole, "selected"},
            {AddRole, "isAdd"}};
}

// A full reset also makes the view read labels, pictures and selection again, which can change
// while the count stays the same. countChanged goes out on any difference, up or down.
void ClipStripModel::refresh() {
    const int rows = int(editor_.clips()->size()) + 1;
    beginResetModel();
    const bool grew = rows != rows_;
    rows_ = rows;
    endResetModel();
    if (grew)
        emit countChanged();
}

// The clip list is shared with the caller, so edits show there too, and an empty list stands in
// when none is given. Filters are copied, with the draft's taking precedence over the ones passed
// in, so changing them here leaves the source alone.
ClipEditorScreen::ClipEditorScreen(ClipEditorInputs inputs, const DiscoverL10n& texts, Say say,
                                   QObject* parent)
    : QObject(parent)
    , inputs_(std::move(inputs))
    , texts_(texts)
    , say_(std::move(say))
    , clips_(inputs_.clips ? inputs_.clips : std::make_shared<ClipList>())
    , ageBand_(inputs_.ageBand)
    , store_(inputs_.store) {
    if (inputs_.draft && inputs_.draft->filters)
        fx_ = inputs_.draft->filters->copy();
    else if (inputs_.edits)
        fx_ = inputs_.edits->copy();
    // Made after clips_ is set, because the model's constructor reads the list's size through the
    // editor.
    strip_ = std::make_unique<ClipStripModel>(*this);
    connect(clips_.get(), &ClipList::changed, this, &ClipEditorScreen::clipsChanged);
    // Queued: a picture may arrive while a binding is still reading the one before.
    connect(
        this, &ClipEditorScreen::thumbsChanged, this,
        [this] {
            strip_->refresh();
            emit changed();
        },
        Qt::QueuedConnection);
}

// Pictures put into reel_frames are not freed with the map, so each stored source is dropped by
// hand. Entries whose fetch failed have no source to drop.
ClipEditorScreen::~ClipEditorScreen() {
    for (const Thumb& t : std::as_const(thumbs_))
        if (!t.source.isEmpty())
            reel_frames::drop(t.source);
}

ClipEditorScreen::NewReelOpener& ClipEditorScreen::newReelOpener() {
    static NewReelOpener opener;
    return opener;
}

// One opener for the whole program, empty until someone assigns it. While it is empty,
// filtersVisible is false and openFiltersTask ends without opening anything.
ClipEditorScreen::FilterOpener& ClipEditorScreen::filterOpener() {
    static FilterOpener opener;
    return opener;
}

std::function<QString(const FilterEdits&)>& ClipEditorScreen::filterLabel() {
    static std::function<QString(const FilterEdits&)> label;
    return label;
}

// Ids are keyed by address. Without this clean-up a new clip allocated where a removed one lay
// would inherit its id.
void ClipEditorScreen::clipsChanged() {
    // Ids go with their clip objects: a clip that left the list takes its id along.
    for (auto it = ids_.begin(); it != ids_.end();)
        it = clips_->indexOf(it.key()) < 0 ? ids_.erase(it) : std::next(it);
    strip_->refresh();
    emit changed();
}

QString ClipEditorScreen::title() const {
    return texts_.editClipsTitle();
}
QString ClipEditorScreen::saveDraftText() const {
    return texts_.saveDraft();
}
QString ClipEditorScreen::composingText() const {
    return texts_.composing();
}
QString ClipEditorScreen::emptyText() const {
    return texts_.clipsEmpty();
}
QString ClipEditorScreen::previewText() const {
    return texts_.previewAll();
}
QString ClipEditorScreen::tooLongText() const {
    return texts_.clipsTooLong();
}
QString ClipEditorScreen::trimHint() const {
    return texts_.clipTrimHint();
}
QString ClipEditorScreen::earlierText() const {
    return texts_.clipMoveEarlier();
}
QString ClipEditorScreen::laterText() const {
    return texts_.clipMoveLater();
}
QString ClipEditorScreen::deleteText() const {
    return texts_.clipDelete();
}
QString ClipEditorScreen::nextText() const {
    return texts_.next();
}
QString ClipEditorScreen::addText() const {
    return texts_.addFromGallery();
}

// The stored index is clamped on reading, as the list may have shrunk: with selected_ at 3 and two
// clips left it gives 1. An empty list gives 0, which is no valid index, so callers test hasClips
// first.
int ClipEditorScreen::selected() const {
    const int last = int(clips_->size()) - 1;
    return std::clamp(selected_, 0, std::max(0, last));
}

QString ClipEditorScreen::picture() const {
    if (!hasClips())
        return {};
    // Reading the picture may start a fetch and add to the cache, which is why the const is cast
    // away. It is empty until the fetch ends, and the changed signal then makes the binding read
    // again.
    return const_cast<ClipEditorScreen*>(this)->thumbSource(*clips_->at(selected()));
}

bool ClipEditorScreen::filtersVisible() const {
    return hasClips() && callsHere() && bool(filterOpener());
}

QString ClipEditorScreen::filtersText() const {
    return filterLabel() ? filterLabel()(fx_) : QString();
}

// Rounded up to whole seconds: 12001 ms shows as 13, while 12000 ms stays 12. A negative total
// counts as zero.
QString ClipEditorScreen::totalText() const {
    const int64_t total = totalMs();
    return texts_.clipsTotal(int((std::max<int64_t>(0, total) + 999) / 1000));
}

QString ClipEditorScreen::clipTitle() const {
    return hasClips() ? texts_.clipNumber(selected() + 1) : QString();
}

// Never below 1, so the trim slider keeps a usable range for a clip of zero length or when there
// is no clip.
double ClipEditorScreen::trimMax() const {
    return hasClips() ? double(std::max<int64_t>(1, clips_->at(selected())->durationMs)) : 1.0;
}
double ClipEditorScreen::trimStart() const {
    return hasClips() ? double(clips_->at(selected())->startMs) : 0.0;
}
double ClipEditorScreen::trimEnd() const {
    return hasClips() ? double(clips_->at(selected())->endMs) : 0.0;
}
QString ClipEditorScreen::startLabel() const {
    return hasClips() ? secondsLabel(clips_->at(selected())->startMs) : QString();
}
QString ClipEditorScreen::endLabel() const {
    return hasClips() ? secondsLabel(clips_->at(selected())->endMs) : QString();
}
QString ClipEditorScreen::rangeText() const {
    return hasClips() ? startLabel() + QStringLiteral(" – ") + endLabel() : QString();
}

// Gives a clip the same id for as long as it is in the list. Row keys built from it follow a clip
// when it moves, which a row number would not.
int ClipEditorScreen::idOf(const ReelClip* clip) {
    const auto found = ids_.constFind(clip);
    if (found != ids_.constEnd())
        return *found;
    const int id = nextId_++;
    ids_.insert(clip, id);
    return id;
}

// The key includes the start time because the picture is the frame at that point; trimming the
// start therefore asks for a new one. The zero character cannot occur in a file path, so the path
// and the number cannot run together.
QString ClipEditorScreen::thumbKey(const ReelClip& clip) {
    return clip.path + QChar(0) + QString::number(clip.startMs);
}

QString ClipEditorScreen::thumbSource(const ReelClip& clip) {
    const QString key = thumbKey(clip);
    const auto found = thumbs_.constFind(key);
    if (found != thumbs_.constEnd())
        return found->source;
    // The entry goes in before the fetch, so further reads find it and do not ask for the same
    // frame again.
    thumbs_.insert(key, Thumb{});
    fetchThumb(key, clip.path, clip.startMs);
    return {};
}

void ClipEditorScreen::fetchThumb(const QString& key, QString path, int64_t ms) {
    if (!inputs_.tools) {
        thumbs_[key].pending = false;
        return;
    }
    // Everything the coroutine needs is passed as a parameter, which is copied into its frame.
    // Captures would be lost with the temporary lambda at the first wait.
    detach(
        this,
        [](QPointer<ClipEditorScreen> self, DeviceVideoTools* tools, QString key, QString path,
           int64_t ms) -> QCoro::Task<void> {
            std::optional<QByteArray> jpeg;
            try {
                auto asking = tools->frame(path, ms, kThumbShort);
                jpeg = co_await std::move(asking);
            } catch (const std::exception&) {
                // Failed pictures stay failed for the screen's life: the film icon shows.
            }
            if (!self)
                co_return;
            Thumb& entry = self->thumbs_[key];
            entry.pending = false;
            entry.jpeg = jpeg;
            if (jpeg)
                entry.source = reel_frames::put(*jpeg);
            emit self->thumbsChanged();
        }(QPointer<ClipEditorScreen>(this), inputs_.tools, key, std::move(path), ms),
        QStringLiteral("clip picture"));
}

// Waits for a clip's picture, starting the fetch if nobody has asked yet. The result is empty when
// the fetch failed or the screen has gone.
QCoro::Task<std::optional<QByteArray>> ClipEditorScreen::thumb(ClipList::Clip clip) {
    const QString key = thumbKey(*clip);
    thumbSource(*clip);
    QPointer<ClipEditorScreen> self = this;
    // The signal is shared by all pictures, so each wake-up checks this clip's own entry and waits
    // again if another one arrived.
    while (self && self->thumbs_.value(key).pending)
        co_await qCoro(this, &ClipEditorScreen::thumbsChanged);
    if (!self)
        co_return std::nullopt;
    co_return std::optional<QByteArray>(thumbs_.value(key).jpeg);
}

void ClipEditorScreen::select(int index) {
    if (!hasClips())
        return;
    selected_ = std::clamp(index, 0, int(clips_->size()) - 1);
    strip_->refresh();
    emit changed();
}

void ClipEditorScreen::trim(int index, double startMs, double endMs) {
    if (index < 0 || index >= clips_->size() || busy_)
        return;
    // Too short a range is refused, not widened. The signal is needed although nothing changed,
    // because the slider has already moved on screen.
    if (endMs - startMs < double(kMinTrimMs)) {
        // The slider snaps back to the clip's values.
        emit changed();
        return;
    }
    ReelClip& clip = *clips_->at(index);
    // The end is clamped against the new start, which keeps 0 <= start <= end <= duration. With a
    // 5000 ms clip, a request for -20 to 5300 becomes 0 to 5000.
    clip.startMs = std::clamp<int64_t>(std::llround(startMs), 0, clip.durationMs);
    clip.endMs = std::clamp<int64_t>(std::llround(endMs), clip.startMs, clip.durationMs);
    // The clip was changed through its pointer, which the list cannot notice by itself, so it has
    // to be told.
    clips_->touch();
}

void ClipEditorScreen::move(int from, int to) {
    const int n = int(clips_->size());
    if (busy_ || from < 0 || from >= n || to < 0 || to >= n || to == from)
        return;
    // The selection follows the moved clip, and is set first so that anything reacting to the
    // list's change reads the new value.
    selected_ = to;
    clips_->move(from, to);
}

void ClipEditorScreen::drop(int from, int to) {
    const int n = int(clips_->size());
    if (from < 0 || from >= n)
        return;
    // A drop on the add tile or beyond counts as the last place: with three clips, dropping on row
    // 3 moves to 2.
    move(from, std::clamp(to, 0, n - 1));
}

void ClipEditorScreen::remove(int index) {
    if (busy_ || index < 0 || index >= clips_->size())
        return;
    // Clamped to the last index the list will have after the removal. With three clips and the
    // last one selected, 2 becomes 1; removing the only clip gives 0.
    selected_ = std::clamp(selected_, 0, std::max(0, int(clips_->size()) - 2));
    clips_->removeAt(index);
}

void ClipEditorScreen::addFromGallery() {
    detach(this, addFromGalleryTask(), QStringLiteral("clip import"));
}

QCoro::Task<void> ClipEditorScreen::addFromGalleryTask() {
    QPointer<ClipEditorScreen> self = this;
    auto picking = ReelDevices::pickVideos();
    const QStringList paths = co_await std::move(picking);
    if (!self || closed_ || !inputs_.tools)
        co_return;
    // New clips go straight into the shared list. The first function tells the import whether to
    // go on, so a screen closed midway ends it, and the second reports a failure only while the
    // screen exists.
    auto adding = appendVideoFiles(
        *inputs_.tools, clips_, paths, [self] { return self && !self->closed_; },
        [self] {
            if (self)
                self->say_(self->texts_.prepareFailed());
        });
    co_await std::move(adding);
}

void ClipEditorScreen::openFilters() {
    detach(this, openFiltersTask(), QStringLiteral("clip filters"));
}

QCoro::Task<void> ClipEditorScreen::openFiltersTask() {
    if (!hasClips() || !inputs_.tools)
        co_return;
    QPointer<ClipEditorScreen> self = this;
    // The shared pointer keeps this clip alive through the waits, even if it is removed from the
    // list meanwhile.
    const ClipList::Clip clip = clips_->at(selected());
    std::optional<QByteArray> picture;
    try {
        auto asking = inputs_.tools->frame(clip->path, clip->startMs);
        picture = co_await std::move(asking);
    } catch (const std::exception&) {
    }
    // The age band is asked for only while unknown and is then kept, so opening the filters again
    // does not repeat the request.
    if (self && !ageBand_ && inputs_.client) {
        try {
            auto asking = inputs_.client->me();
            const DiscoverMe me = co_await std::move(asking);
            if (self)
                ageBand_ = me.ageBand;
        } catch (const std::exception&) {
            // The filter editor then offers no beauty effects.
        }
    }
    if (!self || closed_)
        co_return;
    if (!picture) {
        say_(texts_.prepareFailed());
        co_return;
    }
    const FilterOpener opener = filterOpener();
    if (!opener)
        co_return;
    // The editor works on a copy of the filters. Backing out gives no value and leaves fx_ as it
    // was.
    FilterEditorRequest request{*picture, fx_.copy(), ageBand_, coverAspect(*picture),
                                inputs_.navigator};
    auto editing = opener(std::move(request));
    const std::optional<FilterEdits> chosen = co_await std::move(editing);
    if (!self || closed_ || !chosen)
        co_return;
    fx_ = chosen->copy();
    emit changed();
}

void ClipEditorScreen::playAll() {
    if (!hasClips() || !inputs_.navigator)
        return;
    // The preview gets copies of the clips, so later trims or removals here do not reach it while
    // it plays.
    std::vector<ReelClip> copies;
    for (const ClipList::Clip& c : clips_->items())
        copies.push_back(*c);
    inputs_.navigator->push(QStringLiteral("clipsPreview"),
                            new ClipsPreview(std::move(copies), texts_), true);
}

// Updates and returns the draft the screen was opened with, if there was one, so saving continues
// that draft. Otherwise each call makes a new one. Filters without any effect are stored as none.
DraftPtr ClipEditorScreen::asDraft() {
    DraftPtr draft = inputs_.draft ? inputs_.draft : std::make_shared<ReelDraft>();
    draft->clips = clips_;
    draft->filters = fx_.isEmpty() ? std::nullopt : std::optional<FilterEdits>(fx_.copy());
    return draft;
}

void ClipEditorScreen::attach(QQuickItem* item) {
    item_ = item;
}

void ClipEditorScreen::attachColour(QQuickItem* colour) {
    colour_ = colour;
    if (!colour)
        return;
    // Whether the layer can draw is known once it is in a window; each change of the edits
    // reaches it.
    connect(colour, &QQuickItem::windowChanged, this, &ClipEditorScreen::changed,
            Qt::UniqueConnection);
    // A functor connection cannot be unique: the one to an earlier layer goes first.
    disconnect(colourEdits_);
    // The layer is the context object, so the connection also ends when the layer is destroyed.
    // The changed signal fires for many reasons, and the comparison keeps edits that are the same
    // from being set again.
    colourEdits_ = connect(this, &ClipEditorScreen::changed, colour, [this] {
        if (auto* preview = qobject_cast<FilterPreview*>(colour_.data());
            preview && !sameColour(preview->edits(), fx_))
            preview->setEdits(fx_);
    });
    if (auto* preview = qobject_cast<FilterPreview*>(colour))
        preview->setEdits(fx_);
    emit changed();
}

// The layer is shown only when it has something to do and can do it: the edits change colour, it
// draws on the GPU, and there is a picture beneath it.
bool ClipEditorScreen::colourVisible() const {
    const auto* preview = qobject_cast<const FilterPreview*>(colour_.data());
    return fx_.changesColour() && preview && preview->onGpu() && !picture().isEmpty();
}

std::shared_ptr<DraftStore> ClipEditorScreen::store() {
    if (!store_)
        store_ = draftsOf(item_.data());
    return store_;
}

void ClipEditorScreen::saveDraft() {
    if (saveDraftEnabled())
        detach(this, saveDraftTask(), QStringLiteral("draft save"));
}

// A missing cover does not stop the save; the draft is then stored without one. A screen closed in
// the meantime still saves as long as it exists, and only the message is left out.
QCoro::Task<void> ClipEditorScreen::saveDraftTask() {
    QPointer<ClipEditorScreen> self = this;
    std::optional<QByteArray> cover;
    if (hasClips()) {
        auto picturing = thumb(clips_->at(0));
        cover = co_await std::move(picturing);
    }
    if (!self)
        co_return;
    bool saved = false;
    try {
        // The local pointer keeps the store alive for the whole write, even if the screen goes.
        const std::shared_ptr<DraftStore> target = store();
        auto saving = target->save(asDraft(), cover);
        co_await std::move(saving);
        saved = true;
    } catch (const std::exception&) {
    }
    if (!self || closed_)
        co_return;
    say_(saved ? texts_.draftSaved() : texts_.draftSaveFailed());
}

void ClipEditorScreen::next() {
    if (nextEnabled())
        detach(this, nextTask(), QStringLiteral("clip join"));
}

// Joins the clips, then hands the video to the publishing screen. Failures on the way to the
// joined video are caught below and leave video empty, which leads to a single message.
QCoro::Task<void> ClipEditorScreen::nextTask() {
    if (busy_ || !hasClips())
        co_return;
    QPointer<ClipEditorScreen> self = this;
    // While this is set, trim, move and remove refuse to act, so the list keeps its order and
    // ranges during the join.
    busy_ = true;
    emit changed();
    std::optional<PreparedVideo> video;
    try {
        if (!inputs_.tools)
            throw MediaFormatError("no video tools");
        std::optional<VideoEffects> effects;
        // Effects need the picture proportions of the first clip, so its frame is fetched first.
        // Without filters this is skipped, and a missing picture then does no harm.
        if (!fx_.isEmpty()) {
            auto picturing = thumb(clips_->at(0));
            const std::optional<QByteArray> first = co_await std::move(picturing);
            if (!first)
                throw MediaFormatError("no picture for the effects");
            if (!self)
                co_return;
            auto making = videoEffectsFor(fx_, coverAspect(*first));
            effects = co_await std::move(making);
        }
        if (!self)
            co_return;
        std::vector<ClipSpan> spans;
        for (const ClipList::Clip& c : clips_->items())
            spans.push_back({c->path, c->startMs, c->endMs});
        auto joining = inputs_.tools->compose(std::move(spans), std::move(effects));
        video = co_await std::move(joining);
    } catch (const std::exception&) {
    }
    if (!self || closed_)
        co_return;
    // Cleared before the publishing screen opens, so the clips can be edited again if the user
    // comes back without publishing.
    busy_ = false;
    emit changed();
    if (!video) {
        say_(texts_.composeFailed());
        co_return;
    }
    const NewReelOpener opener = newReelOpener();
    if (!opener)
        co_return;
    NewReelRequest request{inputs_.client, inputs_.tools, std::move(*video),
                           asDraft(),      store(),       inputs_.navigator};
    auto publishing = opener(std::move(request));
    const bool published = co_await std::move(publishing);
    if (!self || closed_ || !published)
        co_return;
    result_ = true;
    // Sent before the pop, because openClipEditor records the answer from this signal and reads it
    // once the page has closed.
    emit finished(true);
    if (inputs_.navigator)
        inputs_.navigator->pop(this);
}

void ClipEditorScreen::close() {
    closed_ = true;
}

ClipsPreview::ClipsPreview(std::vector<ReelClip> clips, const DiscoverL10n& texts,
                           PlayerFactory players, QObject* parent)
    : QObject(parent)
    , clips_(std::move(clips))
    , texts_(texts)
    , players_(std::move(players)) {
    if (!players_)
        players_ = [] { return std::unique_ptr<VideoPlayer>(std::make_unique<QtVideoPlayer>()); };
}

ClipsPreview::~ClipsPreview() {
    release();
}

QString ClipsPreview::title() const {
    return texts_.previewAll();
}

bool ClipsPreview::loading() const {
    return !player_ || !player_->initialized();
}

// The fallback covers a missing player and a size not yet known, and avoids dividing by zero.
double ClipsPreview::aspect() const {
    const QSize size = player_ ? player_->videoSize() : QSize();
    return size.width() > 0 && size.height() > 0 ? double(size.width()) / size.height() : 0.5625;
}

void ClipsPreview::setVideoSink(QObject* sink) {
    sink_ = qobject_cast<QVideoSink*>(sink);
    if (player_)
        player_->setVideoSink(sink_);
}

void ClipsPreview::start() {
    if (!clips_.empty())
        detach(this, open(0), QStringLiteral("clips preview"));
}

void ClipsPreview::close() {
    closed_ = true;
    release();
    emit changed();
}

// Disconnecting comes first, so that stopping the player cannot call tick. After this player_ is
// null, which loading reports as still loading.
void ClipsPreview::release() {
    if (!player_)
        return;
    disconnect(player_.get(), nullptr, this, nullptr);
    player_->stop();
    // The player may be the one signalling right now (its clip reached its end).
    player_.release()->deleteLater();
}

// Replaces the current player with one for the clip at index. The new player stays in a local
// until it has opened, so a half-opened one is never visible to the other methods.
QCoro::Task<void> ClipsPreview::open(int index) {
    // Makes tick ignore signals until the new clip is set up; otherwise a late one could start a
    // second switch.
    switching_ = true;
    release();
    emit changed();
    QPointer<ClipsPreview> self = this;
    if (closed_ || index < 0 || index >= int(clips_.size())) {
        switching_ = false;
        co_return;
    }
    const ReelClip clip = clips_[size_t(index)];
    std::unique_ptr<VideoPlayer> made = players_();
    VideoPlayer* player = made.get();
    bool opened = false;
    try {
        player->setVideoSink(sink_);
        auto opening = player->initialize(QUrl::fromLocalFile(clip.path));
        co_await std::move(opening);
        opened = true;
    } catch (const std::exception&) {
    }
    if (!self) {
        made->stop();
        made.release()->deleteLater();
        co_return;
    }
    if (closed_ || !opened) {
        // The spinner stays: nothing plays.
        made->stop();
        made.release()->deleteLater();
        switching_ = false;
        emit changed();
        co_return;
    }
    // The seek comes before the connection and before play, so playback begins at the trimmed
    // start and the seek's own signals do not reach tick.
    player->seek(clip.startMs);
    player_ = std::move(made);
    index_ = index;
    connect(player, &VideoPlayer::changed, this, &ClipsPreview::tick);
    player->play();
    switching_ = false;
    emit changed();
}

void ClipsPreview::tick() {
    if (!player_ || switching_ || clips_.empty())
        return;
    const ReelClip& clip = clips_[size_t(index_)];
    const int64_t at = player_->position();
    // A file may end before the clip's set end, so reaching the file's end counts too. A duration
    // of 0 is not taken as an end, or a player that does not know its length yet would skip the
    // clip at once.
    const bool ended = player_->duration() > 0 && at >= player_->duration();
    if (at >= clip.endMs || ended) {
        // Wraps round after the last clip: with three clips, index 2 leads to 0. A single clip
        // leads back to itself and is opened again.
        const int following = (index_ + 1) % int(clips_.size());
        detach(this, open(following), QStringLiteral("clips preview"));
        return;
    }
    emit changed();
}

// Returns false without a navigator, and whenever the page closes in a way other than publishing.
QCoro::Task<bool> openClipEditor(ClipEditorInputs inputs, const DiscoverL10n& texts,
                                 ClipEditorScreen::Say say) {
    AppNavigator* navigator = inputs.navigator;
    if (!navigator)
        co_return false;
    auto* editor = new ClipEditorScreen(std::move(inputs), texts, std::move(say));
    // Shared between the signal handler and this coroutine, because the editor may be destroyed by
    // the time the answer is read.
    auto published = std::make_shared<bool>(false);
    QObject::connect(editor, &ClipEditorScreen::finished, editor,
                     [published](bool yes) { *published = yes; });
    navigator->push(QStringLiteral("clipEditor"), editor, true);
    auto closing = navigator->untilClosed(editor);
    co_await std::move(closing);
    co_return bool(*published);
}
