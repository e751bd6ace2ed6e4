#pragma once

#include "discover/reel_records.h"
#include "filters/filter_edits.h"
#include "platform/json_fwd.h"
#include "platform/time.h"

#include <QByteArray>
#include <QCoro/QCoroFwd>
#include <QList>
#include <QObject>
#include <QString>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <vector>

class QQuickItem;

// One recorded or imported stretch of video. Shared by the screens and the store: a trim or a
// copy into the draft folder changes the one object everybody holds.
struct ReelClip {
    QString path;
    int64_t durationMs = 0;
    int64_t startMs = 0;
    int64_t endMs = 0;

    int64_t usedMs() const { return endMs - startMs; }

    // Throws DraftFormatError on a value of the wrong JSON type.
    static ReelClip fromJson(const Json& object);
    Json toJson() const;
};

// The clips of a reel in playing order, one object seen by the camera, the clip editor and a
// reopened draft alike. Every change emits changed().
class ClipList : public QObject {
    Q_OBJECT

public:
    using Clip = std::shared_ptr<ReelClip>;

    ClipList() = default;
    explicit ClipList(std::vector<Clip> clips);

    const std::vector<Clip>& items() const { return clips_; }
    qsizetype size() const { return qsizetype(clips_.size()); }
    bool isEmpty() const { return clips_.empty(); }
    const Clip& at(qsizetype i) const { return clips_.at(size_t(i)); }
    qsizetype indexOf(const ReelClip* clip) const;

    void append(Clip clip);
    void removeAt(qsizetype i);
    void move(qsizetype from, qsizetype to);
    void replace(std::vector<Clip> clips);
    // For a change made to a clip object in place (a trim).
    void touch() { emit changed(); }

    // The sum of the clips' used stretches.
    int64_t lengthMs() const;

signals:
    void changed();

private:
    std::vector<Clip> clips_;
};

// A draft.json value of the wrong JSON type: the draft cannot be read.
class DraftFormatError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// A file operation of the draft store failed. The message names the step, never a path.
class DraftStoreError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// A reel not yet published, shared by the screen that edits it and the store that saves it.
struct ReelDraft {
    QString id;
    Time updatedAt;
    std::shared_ptr<ClipList> clips;
    QList<ReelOverlay> overlays;
    std::optional<int64_t> coverMs;
    QString caption;
    QString category = QStringLiteral("everyday");
    bool commentsOff = false;
    bool likesOff = false;
    QString audience = QStringLiteral("everyone");
    int64_t expiresInH = 0;
    std::optional<FilterEdits> filters;

    // A new draft: the id is the current time in microseconds, updatedAt now, no clips.
    ReelDraft();

    int64_t lengthMs() const { return clips ? clips->lengthMs() : 0; }

    // Throws DraftFormatError on a missing id or a value of the wrong JSON type.
    static std::shared_ptr<ReelDraft> fromJson(const Json& object);
    Json toJson() const;
};

using DraftPtr = std::shared_ptr<ReelDraft>;

class DraftStore {
public:
    virtual ~DraftStore();

    // Every readable draft, newest first.
    virtual QCoro::Task<QList<DraftPtr>> list() = 0;
    // Copies the clips into the draft's folder, drops copies it no longer uses, writes the cover
    // when given and then draft.json. Yields the same object.
    virtual QCoro::Task<DraftPtr> save(DraftPtr draft, std::optional<QByteArray> cover) = 0;
    // Whether the draft has clips and every clip file exists.
    virtual QCoro::Task<bool> complete(DraftPtr draft) = 0;
    virtual QCoro::Task<void> delete_(QString id) = 0;
    virtual QCoro::Task<std::optional<QByteArray>> cover(QString id) = 0;
};

// Drafts as folders below a root that is looked up anew in every operation; no other state.
class FileDraftStore final : public DraftStore {
public:
    using Root = std::function<QString()>;

    explicit FileDraftStore(Root root);
    // The slot's drafts folder in the app-data folder.
    static std::shared_ptr<FileDraftStore> forSlot(const QString& slot);

    QCoro::Task<QList<DraftPtr>> list() override;
    QCoro::Task<DraftPtr> save(DraftPtr draft, std::optional<QByteArray> cover) override;
    QCoro::Task<bool> complete(DraftPtr draft) override;
    QCoro::Task<void> delete_(QString id) override;
    QCoro::Task<std::optional<QByteArray>> cover(QString id) override;

    // The draft's folder; creates nothing. Throws InvalidPathPart unless the id is one plain
    // name of 1 to 64 characters from [0-9A-Za-z_-].
    QString dir(const QString& id) const;

private:
    Root root_;
};

using DraftStoreFactory = std::function<std::shared_ptr<DraftStore>(const QString& slot)>;

// The process-wide factory from a slot to its store; FileDraftStore::forSlot unless a test put
// another in its place.
DraftStoreFactory& reelDraftStore();

// The store of the active slot of the item's accounts, or of slot "0" outside an app scope.
std::shared_ptr<DraftStore> draftsOf(const QQuickItem* item);
