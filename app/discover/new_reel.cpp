/*
 * Runs the form that posts a new reel, either one video or a set of photos. Picking a file
 * prepares it and replaces the earlier media together with its edits; the text and cover editors
 * then open as pages whose results are copied back. The work runs in detached coroutines, which
 * after a wait check that the form still exists and is not closed before touching it. Publishing
 * copies the fields into a PublishJob that no longer depends on the form, and reports back only
 * while the form is shown. Code that starts or ends work sets preparing_ or step_ first and then
 * calls busyChanged.
 */
#include "discover/new_reel.h"

#include "creator/schedule_tile.h"
#include "discover/captions_review.h"
#include "discover/comments/community_rules_screen.h"
#include "discover/discover_api.h"
#include "discover/reel_controls/reel_labels.h"
#include "discover/reel_editors.h"
#include "l10n/app_language.h"
#include "l10n/discover/discover_l10n.h"
#include "media/file_pick_request.h"
#include "media/open_file_request.h"
#include "platform/detach.h"
#include "platform/json.h"
#include "platform/text.h"
#include "profiles_public/profile_switcher.h"
#include "shell/app_navigator.h"
#include "shell/snack_messenger.h"

#include <QCoro/QCoroTask>
#include <QFile>
#include <QQuickItem>

// Hours until a reel expires, where 0 means never, 24 a day and 168 seven days. The order has to
// match expiryLabels, since setExpiry and expiryIndex translate by position.
const std::array<int64_t, 3> NewReelScreen::kExpiries{0, 24, 168};

namespace {

// Without an installed request the list is empty, which the callers handle like a pick where
// nothing was chosen.
QCoro::Task<QList<QUrl>> askFiles(QStringList filters, bool many) {
    FilePickRequest* request = FilePickRequest::installed();
    if (!request)
        co_return QList<QUrl>();
    auto asking = request->ask(std::move(filters), many);
    const QStringList paths = co_await std::move(asking);
    QList<QUrl> urls;
    for (const QString& p : paths)
        urls << QUrl::fromLocalFile(p);
    co_return urls;
}

// The schedule fields as the client takes them; none without a time.
std::optional<ReelSchedule> reelSchedule(std::optional<Time> at) {
    if (!at)
        return std::nullopt;
    // The tile's own JSON is read back, so the field names and format are decided in one place.
    // Parsing with exceptions off gives a discarded value for bad text; that is not an object, so
    // the next check turns it into no schedule.
    const Json fields = Json::parse(creator::ScheduleTile::json(at).toStdString(), nullptr, false);
    if (!fields.is_object() || !fields.contains("publish_at"))
        return std::nullopt;
    ReelSchedule s;
    s.publishAt = QString::fromStdString(fields.value("publish_at", std::string()));
    s.timeZone = QString::fromStdString(fields.value("time_zone", std::string()));
    return s;
}

// By the time this runs the reel is already out, so a failed delete must not surface as a failed
// publish; the draft merely stays. The store is taken by value and so lives until the delete has
// ended.
QCoro::Task<void> deleteDraftQuietly(std::shared_ptr<DraftStore> store, QString id) {
    try {
        auto deleting = store->delete_(std::move(id));
        co_await std::move(deleting);
    } catch (...) {
    }
}

// Everything a publish needs, so that it runs to its end after the form has gone.
struct PublishJob {
    // Becomes null when the form is deleted; formShown tests it before each use.
    QPointer<NewReelScreen> screen;
    QPointer<DiscoverApi> client;
    // Not read by the job. Holding it in the coroutine's frame keeps the object alive until the
    // publish ends, while calls go through the client pointer above.
    std::shared_ptr<DiscoverApi> keep;
    // publishTask fills exactly one of these two. runPublish looks at photos first and otherwise
    // dereferences video without a check.
    std::optional<PublishVideo> video;
    std::optional<PublishPhotos> photos;
    QString outputFile;
    QString draftId;
    std::shared_ptr<DraftStore> store;
    ScreenHost host;
    // Plain pointers, so their targets must outlive the job, which can outlast the form. A null
    // clock or timers skips the caption review, but texts must be set.
    const DiscoverL10n* texts = nullptr;
    const Clock* clock = nullptr;
    Timers* timers = nullptr;
};

// A closed form can still exist for a while, so both conditions are needed before showing anything
// on it.
bool formShown(const QPointer<NewReelScreen>& screen) {
    return screen && !screen->isClosed();
}

// Sends the post, cleans up, lets the user review captions and reports to the form, in that order.
// The sending and the cleanup happen whether or not the form is still there; the rest needs it
// shown.
QCoro::Task<void> runPublish(PublishJob job) {
    QString id;
    try {
        // Thrown inside the try, so a client that has gone away reaches the form as an ordinary
        // publish error.
        if (!job.client)
            throw std::runtime_error("no client");
        // The photo branch leaves id empty, which later skips the caption review.
        if (job.photos) {
            auto sending = job.client->publishPhotos(std::move(*job.photos));
            co_await std::move(sending);
        } else {
            auto sending = job.client->publish(std::move(*job.video));
            id = co_await std::move(sending);
        }
    } catch (...) {
        // Leaving here skips the cleanup below, so the prepared file and the draft survive and the
        // form can publish again.
        if (formShown(job.screen))
            job.screen->publishFailed(errorText(*job.texts, std::current_exception()));
        co_return;
    }
    // Only reached after a successful send. For photos outputFile is empty and nothing is removed.
    if (!job.outputFile.isEmpty())
        QFile::remove(job.outputFile);
    // Detached with no owner, unlike the form's own tasks, because the form may be gone already.
    // The job does not wait for it.
    if (!job.draftId.isEmpty() && job.store)
        detach(nullptr, deleteDraftQuietly(job.store, job.draftId),
               QStringLiteral("published draft delete"));
    if (!formShown(job.screen))
        co_return;
    if (!id.isEmpty() && job.client && job.clock && job.timers) {
        auto reviewing =
            reviewCaptions(job.host, *job.client, id, *job.texts, *job.clock, *job.timers);
        co_await std::move(reviewing);
    }
    // Checked anew, since the form may have been closed during the review.
    if (formShown(job.screen))
        job.screen->published();
}

} // namespace

// Gives a reference to one picker shared by the whole process, so assigning to it changes the
// picker for later calls. That is also why chooseTask has two pairs of parentheses: the first gets
// the picker, the second runs it.
NewReelScreen::Picker& NewReelScreen::pickVideo() {
    static Picker picker = [] {
        return askFiles({QStringLiteral("Videos (*.mp4 *.mov *.m4v *.webm *.mkv *.avi *.3gp)")},
                        false);
    };
    return picker;
}

NewReelScreen::Picker& NewReelScreen::pickPhotos() {
    static Picker picker = [] { return askFiles(OpenFileRequest::imageFilters(), true); };
    return picker;
}

NewReelScreen::NewReelScreen(NewReelInputs inputs, const DiscoverL10n& texts, QObject* parent)
    : QObject(parent)
    , inputs_(std::move(inputs))
    , texts_(texts)
    , composed_(inputs_.video.has_value())
    , video_(inputs_.video)
    , store_(inputs_.store) {
    const ReelDraft defaults;
    const ReelDraft& from = inputs_.draft ? *inputs_.draft : defaults;
    // Shares the draft's clip list rather than copying it. forgetEdits therefore swaps the pointer
    // instead of clearing the list, which leaves the draft's own clips alone until asDraft stores
    // the new ones.
    clips_ = from.clips ? from.clips : std::make_shared<ClipList>();
    caption_ = from.caption;
    category_ = from.category;
    audience_ = from.audience;
    expiresInH_ = from.expiresInH;
    // A draft stores what is switched off and the form what is switched on, so both flags are
    // inverted here and again in asDraft.
    comments_ = !from.commentsOff;
    likes_ = !from.likesOff;
    overlays_ = from.overlays; // values: the form edits its own copies
    coverMs_ = from.coverMs;
    ProfilesEnv acting;
    acting.discover = inputs_.client;
    acting.ctx = AppLanguage::instance().context();
    // The posting form, reading the handle the client has learned.
    acting_ = new ActingAsLine(std::move(acting), false, false, this);
    creator::CreatorEnv env;
    env.discover = inputs_.client;
    env.navigator = inputs_.navigator;
    env.snacks = inputs_.snacks;
    env.clock = inputs_.clock;
    QPointer<NewReelScreen> self(this);
    // The tile starts without a time, also for a draft. A time chosen in it arrives through the
    // callback in setPublishAt, which passes the value back to the tile.
    schedule_ = new creator::ScheduleTile(
        env, std::nullopt,
        [self](std::optional<Time> at) {
            if (self)
                self->setPublishAt(at);
        },
        true, this);
    if (inputs_.client)
        connect(inputs_.client, &DiscoverApi::actingProfileChanged, this, &NewReelScreen::changed);
}

NewReelScreen::~NewReelScreen() = default;

void NewReelScreen::say(const QString& text) const {
    if (inputs_.snacks)
        inputs_.snacks->show(text);
}

// Looks the store up on first need, from the item given to attach, unless the inputs brought one.
// The result can be null: saveDraftTask treats that as a failed save and runPublish skips the
// delete.
std::shared_ptr<DraftStore> NewReelScreen::store() {
    if (!store_)
        store_ = draftsOf(item_.data());
    return store_;
}

// Call this after changing preparing_ or step_, not before: it reads busy() to lock or unlock the
// schedule tile.
void NewReelScreen::busyChanged() {
    schedule_->setEnabled(!busy());
    emit changed();
}

void NewReelScreen::attach(QQuickItem* item) {
    item_ = item;
}

void NewReelScreen::start() {
    if (started_)
        return;
    started_ = true;
    detach(this, startTask(), QStringLiteral("new reel cover"));
}

// Only a cover position is restored from a draft, not its picture, so the frame at that position
// is taken from the video again.
QCoro::Task<void> NewReelScreen::startTask() {
    if (!video_ || !coverMs_ || !inputs_.tools)
        co_return;
    QPointer<NewReelScreen> self(this);
    std::optional<QByteArray> frame;
    // A failed grab leaves frame empty, and the form goes on showing the prepared video's own
    // cover.
    try {
        auto asking = inputs_.tools->frame(video_->file, *coverMs_);
        frame = co_await std::move(asking);
    } catch (const std::exception&) {
    }
    // A cover chosen while the frame was on its way wins.
    if (!self || closed_ || !frame || coverPicture_)
        co_return;
    coverPicture_ = std::move(frame);
    emit changed();
}

// Overlays and cover belong to the file they were made on: a cover at 9000 ms has no frame in a
// new video of 5000 ms. Caption, category and the other choices stay. No signal is sent here; the
// callers follow with busyChanged.
void NewReelScreen::forgetEdits(std::shared_ptr<ClipList> clips) {
    clips_ = std::move(clips);
    overlays_.clear();
    coverPicture_.reset();
    coverMs_.reset();
}

// A form opened with a finished video lets the user pick a cover from it; one opened without asks
// for a video, even after one has been chosen.
void NewReelScreen::tapCover() {
    if (composed_)
        pickCover();
    else
        choose();
}

void NewReelScreen::choose() {
    if (!busy())
        detach(this, chooseTask(), QStringLiteral("new reel video"));
}

QCoro::Task<void> NewReelScreen::chooseTask() {
    if (busy() || !inputs_.tools)
        co_return;
    QPointer<NewReelScreen> self(this);
    auto picking = pickVideo()();
    const QList<QUrl> chosen = co_await std::move(picking);
    // busy() is asked again because other work, such as preparing photos, may have begun while the
    // file picker was open.
    if (!self || closed_ || chosen.isEmpty() || !chosen.first().isLocalFile() || busy())
        co_return;
    const QString path = chosen.first().toLocalFile();
    preparing_ = true;
    error_.clear();
    busyChanged();
    std::optional<PreparedVideo> prepared;
    try {
        auto preparing = inputs_.tools->prepare(path);
        prepared = co_await std::move(preparing);
    } catch (const std::exception&) {
    }
    if (!self || closed_)
        co_return;
    // When preparing failed, the former video or photos stay as they were and only the error is
    // set.
    if (prepared) {
        // Read before the move on the next line, which empties what prepared held.
        const int64_t length = prepared->durationMs;
        video_ = std::move(prepared);
        // A form holds a video or photos, never both after a choice; publishTask decides by
        // photos_, so a leftover set would be sent instead of the video.
        photos_.reset();
        // The new list has one clip over the whole picked file: 12000 ms gives {path, 12000, 0,
        // 12000}. It names the file the user picked, not the prepared one in video_.
        forgetEdits(std::make_shared<ClipList>(std::vector<ClipList::Clip>{
            std::make_shared<ReelClip>(ReelClip{path, length, 0, length})}));
    } else {
        error_ = texts_.prepareFailed();
    }
    preparing_ = false;
    busyChanged();
}

void NewReelScreen::choosePhotos() {
    if (!busy())
        detach(this, choosePhotosTask(), QStringLiteral("new reel photos"));
}

QCoro::Task<void> NewReelScreen::choosePhotosTask() {
    if (busy())
        co_return;
    QPointer<NewReelScreen> self(this);
    auto picking = pickPhotos()();
    const QList<QUrl> chosen = co_await std::move(picking);
    if (!self || closed_ || busy())
        co_return;
    QStringList paths;
    // The limit counts picked entries, so a file that is not local still uses up its place and no
    // later one moves up.
    for (qsizetype i = 0; i < chosen.size() && i < kPostPhotoLimit; ++i)
        if (chosen[i].isLocalFile())
            paths << chosen[i].toLocalFile();
    // Nothing usable counts as no choice: the current media stays and no error appears.
    if (paths.isEmpty())
        co_return;
    preparing_ = true;
    error_.clear();
    busyChanged();
    std::optional<PreparedPhotos> prepared;
    try {
        auto preparing = preparePostPhotos(paths);
        prepared = co_await std::move(preparing);
    } catch (const std::exception&) {
    }
    if (!self || closed_)
        co_return;
    if (prepared) {
        photos_ = std::move(prepared);
        video_.reset();
        // A photo post has no clips, so it gets a fresh empty list.
        forgetEdits(std::make_shared<ClipList>());
    } else {
        error_ = texts_.prepareFailed();
    }
    preparing_ = false;
    busyChanged();
}

void NewReelScreen::editTexts() {
    if (hasVideo() && !busy())
        detach(this, editTextsTask(), QStringLiteral("new reel texts"));
}

QCoro::Task<void> NewReelScreen::editTextsTask() {
    QPointer<AppNavigator> navigator(inputs_.navigator);
    if (!video_ || !inputs_.tools || !navigator)
        co_return;
    QPointer<NewReelScreen> self(this);
    auto* editor = new OverlayEditorScreen(*inputs_.tools, video_->file, video_->durationMs,
                                           overlays_, coverAspect(video_->cover), texts_);
    // Shared between this coroutine and the signal handler, because the editor may be gone when
    // the wait ends. It stays empty if the page closes without finished, and the overlays are then
    // left unchanged.
    auto result = std::make_shared<std::optional<QList<ReelOverlay>>>();
    connect(editor, &OverlayEditorScreen::finished, editor, [editor, result, navigator] {
        *result = editor->result();
        if (navigator)
            navigator->pop(editor);
    });
    navigator->push(QStringLiteral("overlayEditor"), editor, true);
    auto closing = navigator->untilClosed(editor);
    co_await std::move(closing);
    // The outer pointer is always set; the second test asks whether the editor delivered a list.
    // An empty list is a result too and removes all overlays.
    if (!self || closed_ || !*result)
        co_return;
    overlays_ = std::move(**result);
    emit changed();
}

void NewReelScreen::pickCover() {
    if (hasVideo() && !busy())
        detach(this, pickCoverTask(), QStringLiteral("new reel cover picker"));
}

QCoro::Task<void> NewReelScreen::pickCoverTask() {
    QPointer<AppNavigator> navigator(inputs_.navigator);
    if (!video_ || !inputs_.tools || !navigator)
        co_return;
    QPointer<NewReelScreen> self(this);
    auto* picker = new CoverPickerScreen(*inputs_.tools, video_->file, video_->durationMs,
                                         coverMs_.value_or(0), coverAspect(video_->cover),
                                         overlays_, texts_, [self](const QString& text) {
                                             // The picker holds this callback and might call it
                                             // when the form no longer exists.
                                             if (self)
                                                 self->say(text);
                                         });
    auto result = std::make_shared<std::optional<CoverPickerScreen::Result>>();
    connect(picker, &CoverPickerScreen::finished, picker, [picker, result, navigator] {
        *result = picker->result();
        if (navigator)
            navigator->pop(picker);
    });
    navigator->push(QStringLiteral("coverPicker"), picker, true);
    auto closing = navigator->untilClosed(picker);
    co_await std::move(closing);
    if (!self || closed_ || !*result)
        co_return;
    // Picture and position are replaced together: the picture is what is shown and published, the
    // position is what a draft keeps and startTask later reads.
    coverPicture_ = (*result)->jpeg;
    coverMs_ = (*result)->ms;
    emit changed();
}

// Writes into the draft the form was opened from, so its id stays the same and the caller's object
// changes as well. The chosen publish time is not stored.
DraftPtr NewReelScreen::asDraft() {
    DraftPtr draft = inputs_.draft ? inputs_.draft : std::make_shared<ReelDraft>();
    draft->clips = clips_;
    draft->overlays = overlays_;
    draft->coverMs = coverMs_;
    draft->caption = caption_;
    draft->category = category_;
    draft->commentsOff = !comments_;
    draft->likesOff = !likes_;
    draft->audience = audience_;
    draft->expiresInH = expiresInH_;
    return draft;
}

void NewReelScreen::saveDraft() {
    if (saveDraftShown() && !busy())
        detach(this, saveDraftTask(), QStringLiteral("new reel draft"));
}

QCoro::Task<void> NewReelScreen::saveDraftTask() {
    QPointer<NewReelScreen> self(this);
    bool saved = false;
    try {
        // Fetched inside the try, so a missing store ends in the same message as a failed save.
        std::shared_ptr<DraftStore> drafts = store();
        if (!drafts)
            throw DraftStoreError("no store");
        // The picked cover goes first, then the video's own; a draft without either is saved with
        // no cover.
        std::optional<QByteArray> cover = coverPicture_;
        if (!cover && video_)
            cover = video_->cover;
        auto saving = drafts->save(asDraft(), std::move(cover));
        co_await std::move(saving);
        saved = true;
    } catch (const std::exception&) {
    }
    if (self && !closed_)
        say(saved ? texts_.draftSaved() : texts_.draftSaveFailed());
}

void NewReelScreen::publish() {
    if (publishEnabled())
        detach(this, publishTask(), QStringLiteral("new reel publish"));
}

// Copies everything the post needs before the first wait, because the user may close the form
// while it is being sent.
QCoro::Task<void> NewReelScreen::publishTask() {
    if (!publishEnabled())
        co_return;
    PublishJob job;
    job.screen = this;
    job.client = inputs_.client;
    job.keep = inputs_.keepClient;
    job.texts = &texts_;
    job.clock = inputs_.clock;
    job.timers = inputs_.timers;
    job.host.navigator = inputs_.navigator;
    job.host.snacks = inputs_.snacks;
    QPointer<NewReelScreen> self(this);
    // Lets the caption review ask whether the form is still there, through the guarded pointer
    // instead of a plain one.
    job.host.shown = [self] { return formShown(self); };
    auto onStep = [self](int step) {
        if (formShown(self))
            self->publishStepped(step);
    };
    // Only the sent text is trimmed; the field keeps what was typed.
    const QString caption = caption_.trimmed();
    if (photos_) {
        PublishPhotos post;
        post.audience = audience_;
        post.caption = caption;
        post.category = category_;
        post.commentsOff = !comments_;
        post.cover = photos_->cover;
        post.expiresInH = expiresInH_;
        post.likesOff = !likes_;
        post.onStep = onStep;
        post.photos = photos_->jpegs;
        post.schedule = reelSchedule(publishAt_);
        job.photos = std::move(post);
    } else {
        // From here on video_ is dereferenced unchecked, so publishEnabled must hold only for a
        // form with photos or a video.
        PublishVideo reel;
        reel.audience = audience_;
        reel.caption = caption;
        reel.category = category_;
        reel.commentsOff = !comments_;
        reel.cover = coverPicture_ ? *coverPicture_ : video_->cover;
        reel.durationMs = video_->durationMs;
        reel.expiresInH = expiresInH_;
        reel.likesOff = !likes_;
        reel.onStep = onStep;
        reel.overlays = overlays_;
        reel.schedule = reelSchedule(publishAt_);
        reel.video = video_->bytes;
        job.video = std::move(reel);
        // The bytes travel in the post itself, so the prepared file can be removed once the
        // publish has succeeded.
        job.outputFile = video_->file;
    }
    // Only a form opened from a draft has one to delete. The store is fetched now, since the job
    // cannot ask the form for it later.
    if (inputs_.draft) {
        job.draftId = inputs_.draft->id;
        job.store = store();
    }
    // A set step_ marks a running publish, even before the first step is reported. publishFailed
    // and published reset it.
    step_ = 0;
    error_.clear();
    busyChanged();
    // Nothing of this frame is touched after the job, which may end after the form went.
    co_await runPublish(std::move(job));
}

void NewReelScreen::publishStepped(int step) {
    step_ = step;
    emit changed();
}

// Keeps the media and all choices, so the same post can be sent again.
void NewReelScreen::publishFailed(const QString& text) {
    step_.reset();
    error_ = text;
    busyChanged();
}

void NewReelScreen::published() {
    step_.reset();
    result_ = true;
    say(texts_.sent());
    busyChanged();
    // Must come before the pop: openNewReelForm records the outcome from this signal and reads it
    // once the page has closed.
    emit finished(true);
    if (inputs_.navigator)
        inputs_.navigator->pop(this);
}

void NewReelScreen::readRules() {
    if (!inputs_.navigator || !inputs_.client)
        return;
    inputs_.navigator->push(QStringLiteral("communityRules"),
                            new CommunityRulesScreen(*inputs_.client, texts_), true);
}

void NewReelScreen::setCaption(const QString& text) {
    const QString cut = truncateUtf16AtBoundary(text, kMaxCaption);
    // The second comparison matters at the limit. Typing one character too many cuts back to the
    // caption already stored, yet changed must still be sent so that the field drops the extra
    // character.
    if (cut == caption_ && cut == text)
        return;
    caption_ = cut;
    emit changed();
}

// The index is a position in categoryWords, the same order categoryLabels shows. An index outside
// the list changes nothing.
void NewReelScreen::setCategory(int index) {
    if (index < 0 || index >= categoryWords().size() || busy())
        return;
    category_ = categoryWords().at(index);
    emit changed();
}

// Accepts just the two words the post understands; any other leaves the audience as it was.
void NewReelScreen::setAudience(const QString& word) {
    if (busy() || (word != QLatin1String("everyone") && word != QLatin1String("contacts")))
        return;
    audience_ = word;
    emit changed();
}

void NewReelScreen::setExpiry(int index) {
    if (busy())
        return;
    // Index 1 gives 24 and index 2 gives 168; an index outside the table, such as -1, falls back
    // to 0, never.
    expiresInH_ = index >= 0 && index < int(kExpiries.size()) ? kExpiries[size_t(index)] : 0;
    emit changed();
}

void NewReelScreen::setComments(bool on) {
    if (busy() || on == comments_)
        return;
    comments_ = on;
    emit changed();
}

void NewReelScreen::setLikes(bool on) {
    if (busy() || on == likes_)
        return;
    likes_ = on;
    emit changed();
}

void NewReelScreen::setPublishAt(std::optional<Time> at) {
    publishAt_ = at;
    schedule_->setChosen(at);
    emit changed();
}

// Running coroutines are not stopped. They see the flag after their next wait and drop their
// result, while a publish already under way continues to its end.
void NewReelScreen::close() {
    closed_ = true;
}

// The picked cover wins over the one made during preparation. Choosing new media clears it through
// forgetEdits, so the new file's own cover shows.
std::optional<QByteArray> NewReelScreen::shownCover() const {
    if (coverPicture_)
        return coverPicture_;
    if (video_)
        return video_->cover;
    if (photos_)
        return photos_->cover;
    return std::nullopt;
}

QString NewReelScreen::title() const {
    return texts_.newReel();
}
QString NewReelScreen::backText() const {
    return texts_.back();
}
QString NewReelScreen::saveDraftText() const {
    return texts_.saveDraft();
}
QString NewReelScreen::coverSource() const {
    return jpegSource(shownCover());
}
QString NewReelScreen::preparingText() const {
    return texts_.preparingVideo();
}
QString NewReelScreen::pickVideoText() const {
    return texts_.pickVideo();
}
// The number for the photo badge; a single photo gives 0, just like none.
int NewReelScreen::photoChip() const {
    return photos_ && photos_->jpegs.size() > 1 ? int(photos_->jpegs.size()) : 0;
}
QString NewReelScreen::chooseCoverText() const {
    return texts_.chooseCover();
}
QString NewReelScreen::textsText() const {
    if (overlays_.isEmpty())
        return texts_.overlaysTitle();
    return texts_.overlayCount(int(overlays_.size()), OverlayEditorScreen::kMaxOverlays);
}
QString NewReelScreen::pickPhotosText() const {
    return texts_.pickPhotos();
}
QString NewReelScreen::captionLabel() const {
    return texts_.caption();
}
// Counts UTF-16 units, so an emoji outside the basic plane adds two.
QString NewReelScreen::captionCounter() const {
    return QStringLiteral("%1/%2").arg(caption_.size()).arg(kMaxCaption);
}
QString NewReelScreen::categoryText() const {
    return texts_.category();
}
QStringList NewReelScreen::categoryLabels() const {
    QStringList labels;
    for (const QString& word : categoryWords())
        labels << categoryLabel(texts_, word);
    return labels;
}
// Gives -1 when the stored category, perhaps from a draft, is not in the list, so nothing is
// selected.
int NewReelScreen::categoryIndex() const {
    return int(categoryWords().indexOf(category_));
}
QString NewReelScreen::audienceTitle() const {
    return texts_.audienceTitle();
}
QString NewReelScreen::everyoneText() const {
    return texts_.audienceEveryone();
}
QString NewReelScreen::everyoneHint() const {
    return texts_.audienceEveryoneHint();
}
QString NewReelScreen::contactsText() const {
    return texts_.audienceContacts();
}
QString NewReelScreen::contactsWarning() const {
    return texts_.contactsWarning();
}
QString NewReelScreen::expiresTitle() const {
    return texts_.expiresTitle();
}
QStringList NewReelScreen::expiryLabels() const {
    return {texts_.expiresNever(), texts_.expires24h(), texts_.expires7d()};
}
int NewReelScreen::expiryIndex() const {
    for (size_t i = 0; i < kExpiries.size(); ++i)
        if (kExpiries[i] == expiresInH_)
            return int(i);
    // Any other value is sent as never.
    return 0;
}
QString NewReelScreen::allowCommentsText() const {
    return texts_.allowComments();
}
QString NewReelScreen::allowLikesText() const {
    return texts_.allowLikes();
}
QString NewReelScreen::choicesHint() const {
    return texts_.reelChoicesHint();
}
QObject* NewReelScreen::scheduleObject() const {
    return schedule_;
}
QString NewReelScreen::publicNotice() const {
    return texts_.publicNotice();
}
QString NewReelScreen::readRulesText() const {
    return texts_.readRules();
}
QString NewReelScreen::uploadingText() const {
    return texts_.uploading();
}
QObject* NewReelScreen::actingAsObject() const {
    return acting_;
}
QString NewReelScreen::publishText() const {
    return texts_.publish();
}

QCoro::Task<bool> openNewReelForm(NewReelInputs inputs, const DiscoverL10n& texts) {
    // Taken out first, because inputs is moved into the form below. Without a navigator no form is
    // created.
    QPointer<AppNavigator> navigator(inputs.navigator);
    if (!navigator)
        co_return false;
    auto* screen = new NewReelScreen(std::move(inputs), texts);
    // Shared with the signal handler, since the form may already be deleted when the wait ends. It
    // stays false when the user leaves without publishing.
    auto published = std::make_shared<bool>(false);
    QObject::connect(screen, &NewReelScreen::finished, screen,
                     [published](bool yes) { *published = yes; });
    navigator->push(QStringLiteral("newReel"), screen, true);
    auto closing = navigator->untilClosed(screen);
    co_await std::move(closing);
    co_return bool(*published);
}
