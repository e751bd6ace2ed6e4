/*
 * Holds reel drafts in memory and stores each one in its own folder, named by its id, with
 * draft.json, copied clips and an optional cover.jpg. save copies clips from outside into the
 * folder, deletes copies the draft has dropped, writes the cover and finally swaps in a new
 * draft.json. list reads the folders back through ReelDraft::fromJson and leaves out those it
 * can't read. The JSON helpers treat a missing key and null alike and throw DraftFormatError for a
 * wrong type. draftsOf picks the store for the active account.
 */
#include "discover/reel_draft.h"

#include "accounts/phone_accounts.h"
#include "platform/json.h"
#include "platform/json_numbers.h"
#include "platform/paths.h"
#include "shell/app_scope.h"
#include "storage/local_store.h"
#include "storage/slot_names.h"

#include <QCoro/QCoroFuture>
#include <QCoro/QCoroTask>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSet>
#include <QtConcurrent/QtConcurrentRun>
#include <algorithm>
#include <chrono>
#include <cmath>
#include <filesystem>
#include <limits>

#ifdef Q_OS_WIN
#include <io.h>
#else
#include <unistd.h>
#endif

namespace {

int64_t nowMicros() {
    return std::chrono::duration_cast<std::chrono::microseconds>(
               std::chrono::system_clock::now().time_since_epoch())
        .count();
}

// JSON numbers as int64: integers exactly, reals truncated and held inside the range.
std::optional<int64_t> draftInt(const Json& object, const char* key) {
    const auto it = object.find(key);
    if (it == object.end() || it->is_null())
        return std::nullopt;
    const std::optional<int64_t> n = saturatedInt64(*it);
    if (!n)
        throw DraftFormatError(key);
    return n;
}

std::optional<QString> draftText(const Json& object, const char* key) {
    const auto it = object.find(key);
    if (it == object.end() || it->is_null())
        return std::nullopt;
    if (!it->is_string())
        throw DraftFormatError(key);
    return it->get<QString>();
}

const Json* draftArray(const Json& object, const char* key) {
    const auto it = object.find(key);
    if (it == object.end() || it->is_null())
        return nullptr;
    if (!it->is_array())
        throw DraftFormatError(key);
    return &*it;
}

QString cleanAbsolute(const QString& path) {
    return QDir::cleanPath(QFileInfo(path).absoluteFilePath());
}

// The extension with its dot when the last "." lies in the file name itself, else ".mp4".
QString clipExtension(const QString& path) {
    const QString native = QDir::toNativeSeparators(path);
    const qsizetype dot = native.lastIndexOf(QLatin1Char('.'));
    const qsizetype sep = native.lastIndexOf(QDir::separator());
    // /a/b.c/clip has its last dot at 4 and its last separator at 6, so the dot belongs to a
    // folder and .mp4 is used; /a/clip.mov gives .mov.
    if (dot < 0 || dot < sep)
        return QStringLiteral(".mp4");
    return native.mid(dot);
}

// Written, flushed and brought to disk, or DraftStoreError naming the step.
void writeSynced(const QString& path, const QByteArray& bytes, const char* step) {
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        throw DraftStoreError(step);
    // A short write counts as a failure. flush() hands Qt's buffer to the system first, because
    // the sync call below only covers what the system already has.
    if (file.write(bytes) != bytes.size() || !file.flush())
        throw DraftStoreError(step);
#ifdef Q_OS_WIN
    if (::_commit(file.handle()) != 0)
        throw DraftStoreError(step);
#else
    if (::fsync(file.handle()) != 0)
        throw DraftStoreError(step);
#endif
}

// Plain values only, so the worker thread doesn't touch the draft or its clips.
struct ClipCopy {
    QString source;
    QString folder;
    int index = 0;
};

// Copies each source into the folder under a fresh "clip-" name; the copies' paths in order,
// or an empty text from the first copy that failed on (later ones are not tried).
QStringList copyClips(const std::vector<ClipCopy>& copies) {
    QStringList out;
    for (const ClipCopy& c : copies) {
        // The index keeps names apart when two copies start in the same microsecond. QFile::copy
        // refuses an existing target, so a clash fails instead of overwriting.
        const QString name = QStringLiteral("clip-%1-%2%3")
                                 .arg(nowMicros())
                                 .arg(c.index)
                                 .arg(clipExtension(c.source));
        const QString target = joinPath(c.folder, name);
        if (!QFile::copy(c.source, target)) {
            out << QString();
            break;
        }
        out << target;
    }
    return out;
}

std::optional<DraftPtr> readDraftFolder(const QString& folder, const QString& name) {
    QFile file(joinPath(folder, QStringLiteral("draft.json")));
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    const std::optional<Json> value = parseValue(file.readAll());
    if (!value || !value->is_object())
        return std::nullopt;
    try {
        DraftPtr draft = ReelDraft::fromJson(*value);
        // Later saves and deletes find the folder through the id, so a draft whose id differs from
        // its folder name would act on another folder.
        if (draft->id != name)
            return std::nullopt;
        return draft;
    } catch (const DraftFormatError&) {
        return std::nullopt;
    }
}

} // namespace

ClipList::ClipList(std::vector<Clip> clips)
    : clips_(std::move(clips)) {}

qsizetype ClipList::indexOf(const ReelClip* clip) const {
    for (size_t i = 0; i < clips_.size(); ++i)
        if (clips_[i].get() == clip)
            return qsizetype(i);
    return -1;
}

void ClipList::append(Clip clip) {
    clips_.push_back(std::move(clip));
    emit changed();
}

void ClipList::removeAt(qsizetype i) {
    if (i < 0 || i >= size())
        return;
    clips_.erase(clips_.begin() + i);
    emit changed();
}

void ClipList::move(qsizetype from, qsizetype to) {
    if (from < 0 || from >= size())
        return;
    // from is valid, so size() is at least 1 and the clamp range can't be empty.
    to = std::clamp<qsizetype>(to, 0, size() - 1);
    if (from == to)
        return;
    Clip clip = clips_[size_t(from)];
    clips_.erase(clips_.begin() + from);
    // to is the position after the removal: moving 0 to 2 in [A, B, C] leaves [B, C] and inserts
    // at its end, giving [B, C, A].
    clips_.insert(clips_.begin() + to, std::move(clip));
    emit changed();
}

void ClipList::replace(std::vector<Clip> clips) {
    clips_ = std::move(clips);
    emit changed();
}

int64_t ClipList::lengthMs() const {
    int64_t sum = 0;
    for (const Clip& c : clips_)
        sum += c->usedMs();
    return sum;
}

ReelClip ReelClip::fromJson(const Json& object) {
    ReelClip clip;
    clip.path = draftText(object, "path").value_or(QString());
    clip.durationMs = draftInt(object, "duration_ms").value_or(0);
    clip.startMs = draftInt(object, "start_ms").value_or(0);
    // Without end_ms the clip runs to its full length: a duration_ms of 5000 gives an end of 5000.
    // This is why durationMs must be read first.
    clip.endMs = draftInt(object, "end_ms").value_or(clip.durationMs);
    return clip;
}

Json ReelClip::toJson() const {
    Json j = Json::object();
    j["path"] = path;
    j["duration_ms"] = durationMs;
    j["start_ms"] = startMs;
    j["end_ms"] = endMs;
    return j;
}

// The id is the current time in microseconds as decimal digits, a form FileDraftStore::dir
// accepts.
ReelDraft::ReelDraft()
    : id(QString::number(nowMicros()))
    , updatedAt(Time{nowMicros(), false})
    , clips(std::make_shared<ClipList>()) {}

DraftPtr ReelDraft::fromJson(const Json& object) {
    auto d = std::make_shared<ReelDraft>();
    const auto id = object.find("id");
    if (id == object.end() || !id->is_string())
        throw DraftFormatError("id");
    d->id = id->get<QString>();
    const std::optional<QString> updated = draftText(object, "updated_at");
    const std::optional<Time> at = updated ? parseIso(*updated) : std::nullopt;
    // A date that is missing or can't be parsed becomes the present time, which moves the draft
    // towards the front of list(); a value that isn't text still throws in draftText.
    d->updatedAt = at ? *at : Time{nowMicros(), false};
    std::vector<ClipList::Clip> clips;
    if (const Json* list = draftArray(object, "clips"))
        for (const Json& item : *list)
            if (item.is_object())
                clips.push_back(std::make_shared<ReelClip>(ReelClip::fromJson(item)));
    d->clips->replace(std::move(clips));
    d->overlays = ReelOverlay::listFrom(draftArray(object, "overlays"));
    d->coverMs = draftInt(object, "cover_ms");
    d->caption = draftText(object, "caption").value_or(QString());
    d->category = draftText(object, "category").value_or(QStringLiteral("everyday"));
    d->commentsOff = exactlyTrue(object, "comments_off");
    d->likesOff = exactlyTrue(object, "likes_off");
    const auto audience = object.find("audience");
    d->audience = ReelAudience::parse(audience == object.end() ? nullptr : &*audience);
    d->expiresInH = draftInt(object, "expires_in_h").value_or(0);
    if (const Json* filters = getObject(object, "filters")) {
        // Turned into DraftFormatError because that is the one type readDraftFolder catches;
        // otherwise a single bad filters entry would make the whole list() fail.
        try {
            d->filters = FilterEdits::fromJson(*filters);
        } catch (const JsonFormatError&) {
            throw DraftFormatError("filters");
        }
    }
    return d;
}

Json ReelDraft::toJson() const {
    Json j = Json::object();
    j["id"] = id;
    j["updated_at"] = isoUtc(updatedAt);
    Json list = Json::array();
    if (clips)
        for (const ClipList::Clip& c : clips->items())
            list.push_back(c->toJson());
    j["clips"] = std::move(list);
    Json overlayList = Json::array();
    for (const ReelOverlay& o : overlays)
        overlayList.push_back(o.toJson());
    j["overlays"] = std::move(overlayList);
    // Written as null when unset, which draftInt reads back as no value; filters is left out
    // instead.
    j["cover_ms"] = coverMs ? Json(*coverMs) : Json(nullptr);
    j["caption"] = caption;
    j["category"] = category;
    j["comments_off"] = commentsOff;
    j["likes_off"] = likesOff;
    j["audience"] = audience;
    j["expires_in_h"] = expiresInH;
    if (filters)
        j["filters"] = filters->toJson();
    return j;
}

DraftStore::~DraftStore() = default;

FileDraftStore::FileDraftStore(Root root)
    : root_(std::move(root)) {}

// The root is worked out on each use and not fixed here; the slot is captured by value so the
// store can outlive the caller's string.
std::shared_ptr<FileDraftStore> FileDraftStore::forSlot(const QString& slot) {
    return std::make_shared<FileDraftStore>(
        [slot] { return joinPath(appStore()->root(), SlotNames::reelDrafts(slot)); });
}

QString FileDraftStore::dir(const QString& id) const {
    // An id becomes a folder name, so the whole text must match: "..", a slash or an empty id
    // throws before a path is built.
    static const QRegularExpression pattern(
        QRegularExpression::anchoredPattern(QStringLiteral("[0-9A-Za-z_-]{1,64}")));
    if (!pattern.match(id).hasMatch())
        throw InvalidPathPart();
    return joinPath(root_(), id);
}

QCoro::Task<QList<DraftPtr>> FileDraftStore::list() {
    const QString root = root_();
    QList<DraftPtr> drafts;
    const QFileInfo info(root);
    if (!info.exists())
        co_return drafts;
    if (!info.isDir() || !info.isReadable())
        throw DraftStoreError("list");
    const QDir dir(root);
    const QFileInfoList entries =
        dir.entryInfoList(QDir::Dirs | QDir::NoDotAndDotDot | QDir::Hidden, QDir::Name);
    for (const QFileInfo& entry : entries) {
        // A link could lead outside the root, so it isn't followed.
        if (entry.isSymLink())
            continue;
        if (std::optional<DraftPtr> d = readDraftFolder(entry.filePath(), entry.fileName()))
            drafts << *d;
    }
    // Newest first; for equal times the stable sort keeps the name order set by entryInfoList.
    std::stable_sort(drafts.begin(), drafts.end(), [](const DraftPtr& a, const DraftPtr& b) {
        return a->updatedAt.micros > b->updatedAt.micros;
    });
    co_return drafts;
}

QCoro::Task<DraftPtr> FileDraftStore::save(DraftPtr draft, std::optional<QByteArray> cover) {
    const QString folder = dir(draft->id);
    if (!QDir().mkpath(folder))
        throw DraftStoreError("create folder");
    // The closing slash keeps folder 17 from matching a path inside folder 170.
    const QString inside = QDir::cleanPath(QFileInfo(folder).absoluteFilePath()) + u'/';

    // A copy of the list: the positions stored in copied must still fit after the wait below, even
    // if the draft's own list has been edited meanwhile.
    const std::vector<ClipList::Clip> clips = draft->clips->items();
    std::vector<ClipCopy> copies;
    std::vector<size_t> copied;
    for (size_t i = 0; i < clips.size(); ++i) {
        if (cleanAbsolute(clips[i]->path).startsWith(inside))
            continue;
        copies.push_back(ClipCopy{clips[i]->path, folder, int(i)});
        copied.push_back(i);
    }
    if (!copies.empty()) {
        // Large files are copied on a worker so the window stays responsive.
        QFuture<QStringList> copying = QtConcurrent::run(copyClips, copies);
        const QStringList paths = co_await copying;
        // When a copy fails, the paths before it are already set, so the next save finds those
        // clips inside the folder and skips them.
        for (qsizetype k = 0; k < paths.size(); ++k) {
            if (paths[k].isEmpty())
                throw DraftStoreError("copy clip");
            clips[copied[size_t(k)]]->path = paths[k];
        }
        draft->clips->touch();
    }

    // Both sides are made absolute and cleaned, so two spellings of one path compare equal. The
    // sweep must follow the path updates; run earlier, it would delete the fresh copies.
    QSet<QString> kept;
    for (const ClipList::Clip& c : clips)
        kept.insert(cleanAbsolute(c->path));
    const QFileInfoList entries = QDir(folder).entryInfoList(QDir::Files | QDir::Hidden);
    for (const QFileInfo& entry : entries) {
        if (!entry.fileName().startsWith(QLatin1String("clip-")))
            continue;
        if (kept.contains(cleanAbsolute(entry.filePath())))
            continue;
        if (!QFile::remove(entry.filePath()))
            throw DraftStoreError("delete clip");
    }

    // No cover passed leaves an earlier cover.jpg in place.
    if (cover)
        writeSynced(joinPath(folder, QStringLiteral("cover.jpg")), *cover, "write cover");

    // Set before toJson() so that the file holds the new time.
    draft->updatedAt = Time{nowMicros(), false};
    // The finished temp file replaces draft.json in one rename, so a failed write leaves the
    // previous draft.json as it was. It lies in the same folder because a rename can't cross file
    // systems.
    const QString tmp = joinPath(folder, QStringLiteral("draft.json.tmp"));
    writeSynced(tmp, dumpCompact(draft->toJson()), "write draft");
    std::error_code error;
    // Unlike QFile::rename, this replaces an existing file. UTF-16 keeps names outside the local
    // code page intact on Windows.
    std::filesystem::rename(
        std::filesystem::path(tmp.toStdU16String()),
        std::filesystem::path(joinPath(folder, QStringLiteral("draft.json")).toStdU16String()),
        error);
    if (error) {
        QFile::remove(tmp);
        throw DraftStoreError("rename draft");
    }
    co_return draft;
}

QCoro::Task<bool> FileDraftStore::complete(DraftPtr draft) {
    // Complete means at least one clip, with the file of each clip present on disk.
    for (const ClipList::Clip& c : draft->clips->items())
        if (!QFileInfo::exists(c->path))
            co_return false;
    co_return !draft->clips->isEmpty();
}

QCoro::Task<void> FileDraftStore::delete_(QString id) {
    const QString folder = dir(id);
    QDir d(folder);
    // A folder that is already gone counts as deleted.
    if (d.exists() && !d.removeRecursively())
        throw DraftStoreError("delete draft");
    co_return;
}

QCoro::Task<std::optional<QByteArray>> FileDraftStore::cover(QString id) {
    QFile file(joinPath(dir(id), QStringLiteral("cover.jpg")));
    if (!file.exists())
        co_return std::nullopt;
    // Having no cover is a normal answer, but one that exists and can't be opened is an error.
    if (!file.open(QIODevice::ReadOnly))
        throw DraftStoreError("read cover");
    co_return file.readAll();
}

// Returned by non-const reference, so assigning to it replaces the factory for later draftsOf
// calls.
DraftStoreFactory& reelDraftStore() {
    static DraftStoreFactory factory = [](const QString& slot) -> std::shared_ptr<DraftStore> {
        return FileDraftStore::forSlot(slot);
    };
    return factory;
}

std::shared_ptr<DraftStore> draftsOf(const QQuickItem* item) {
    // Without an item, a scope or an active account, the drafts of slot 0 are used.
    AppScope* scope = item ? AppScope::of(item) : nullptr;
    const std::optional<QString> active = scope ? scope->accounts().active() : std::nullopt;
    return reelDraftStore()(active.value_or(QStringLiteral("0")));
}
