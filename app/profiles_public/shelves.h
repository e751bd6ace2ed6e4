#pragma once

#include "discover/live_records.h"
#include "discover/reel_records.h"
#include "profiles_public/profiles_env.h"

#include <QCoro/QCoroFwd>
#include <QList>
#include <QObject>
#include <QStringList>
#include <QVariantList>
#include <functional>
#include <memory>
#include <optional>

class ReelGridTab;
class ReelSheetHost;

QString visibilityLabel(const DiscoverL10n& texts, ShelfVisibility visibility);

// The shelves of a profile page as rows of covers: loaded once when first shown and again after
// every return from the viewer. Nothing shows while loading, after a failure, or when no shelf
// holds a reel.
class ShelvesSection final : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool shown READ shown NOTIFY changed)
    // Per block: key, id, title, count, icon ("people", "lock" or ""), seeAllKey, seeAllText,
    // tiles (per tile: key, cover, text).
    Q_PROPERTY(QVariantList blocks READ blocks NOTIFY changed)

public:
    using Loader = std::function<QCoro::Task<QList<Shelf>>()>;

    ShelvesSection(ProfilesEnv env, Loader loader, QObject* parent = nullptr);
    ~ShelvesSection() override;

    // The first call loads; later calls do nothing.
    Q_INVOKABLE void start();
    bool shown() const;
    QVariantList blocks() const;
    // The shelves that have a reel, in the order received.
    QList<Shelf> filled() const;
    int loads() const { return loads_; }

    Q_INVOKABLE void openTile(const QString& shelfId, int index);
    Q_INVOKABLE void seeAll(const QString& shelfId);
    // Watches the shelf's reels from the index; the section loads again once the viewer closes.
    QCoro::Task<void> open(QString shelfId, int index);
    QCoro::Task<void> load();

signals:
    void changed();

private:
    std::optional<Shelf> shelf(const QString& id) const;

    ProfilesEnv env_;
    Loader loader_;
    std::optional<QList<Shelf>> shelves_;
    bool started_ = false;
    int loads_ = 0;
    int generation_ = 0;
};

// "See all" of one shelf: its reels as a grid under the shelf's title.
class ShelfAllScreen final : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString title READ title CONSTANT)
    Q_PROPERTY(QObject* tab READ tabObject CONSTANT)

public:
    ShelfAllScreen(ProfilesEnv env, Shelf shelf, std::function<void()> onViewerClosed,
                   QObject* parent = nullptr);
    ~ShelfAllScreen() override;
    QString title() const { return title_; }
    ReelGridTab& tab() const { return *tab_; }
    QObject* tabObject() const;

private:
    QString title_;
    std::unique_ptr<ReelGridTab> tab_;
};

// The owner's shelves in their order, with a drag to reorder and the way into the editor.
class MyShelvesList final : public QObject {
    Q_OBJECT
    // "loading", "failed" or "list".
    Q_PROPERTY(QString state READ state NOTIFY changed)
    Q_PROPERTY(QString title READ title CONSTANT)
    Q_PROPERTY(QString hint READ hint NOTIFY changed)
    Q_PROPERTY(QString failedText READ failedText CONSTANT)
    Q_PROPERTY(QString newShelfText READ newShelfText CONSTANT)
    // Per row: key, id, title, countText, cover, chip, chipFill and chipInk (empty: the page's
    // own colours).
    Q_PROPERTY(QVariantList rows READ rows NOTIFY changed)

public:
    // Opens the editor for a shelf, or for a new one; yields once it has closed.
    using OpenEditor = std::function<QCoro::Task<void>(std::optional<Shelf> shelf)>;

    MyShelvesList(ProfilesEnv env, OpenEditor openEditor = {}, QObject* parent = nullptr);
    ~MyShelvesList() override;

    Q_INVOKABLE void start();
    QString state() const;
    QString title() const;
    QString hint() const;
    QString failedText() const;
    QString newShelfText() const;
    QVariantList rows() const;
    const std::optional<QList<Shelf>>& shelves() const { return shelves_; }
    int loads() const { return loads_; }

    Q_INVOKABLE void openShelf(const QString& id);
    Q_INVOKABLE void openNew();
    // Puts the shelf at `to` counted among the other shelves (past the end: last).
    Q_INVOKABLE void reorder(int from, int to);
    QCoro::Task<void> edit(std::optional<Shelf> shelf);
    QCoro::Task<void> load();

signals:
    void changed();

private:
    QCoro::Task<void> sendOrder(QStringList ids);

    ProfilesEnv env_;
    OpenEditor openEditor_;
    std::optional<QList<Shelf>> shelves_;
    bool failed_ = false;
    bool started_ = false;
    int loads_ = 0;
    int generation_ = 0;
};

// Makes a shelf or edits one: its title, who sees it and which reels, in the order tapped.
class ShelfEditor final : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString barTitle READ barTitle CONSTANT)
    Q_PROPERTY(bool showDelete READ showDelete CONSTANT)
    Q_PROPERTY(QString deleteTooltip READ deleteTooltip CONSTANT)
    Q_PROPERTY(QString saveText READ saveText CONSTANT)
    Q_PROPERTY(bool canSave READ canSave NOTIFY changed)
    Q_PROPERTY(QString titleLabel READ titleLabel CONSTANT)
    Q_PROPERTY(QString titleText READ titleText WRITE setTitleText NOTIFY changed)
    Q_PROPERTY(int titleLimit READ titleLimit CONSTANT)
    Q_PROPERTY(QString whoSeesText READ whoSeesText CONSTANT)
    // The three visibilities in table order.
    Q_PROPERTY(QStringList visibilityLabels READ visibilityLabels CONSTANT)
    Q_PROPERTY(int visibilityIndex READ visibilityIndex WRITE setVisibilityIndex NOTIFY changed)
    Q_PROPERTY(QString chooseText READ chooseText CONSTANT)
    // "loading", "failed", "empty" or "grid".
    Q_PROPERTY(QString reelsState READ reelsState NOTIFY changed)
    Q_PROPERTY(QString reelsText READ reelsText NOTIFY changed)
    // Per tile: key, id, cover, caption, picked, badge (the position from 1, or "").
    Q_PROPERTY(QVariantList tiles READ tiles NOTIFY changed)
    Q_PROPERTY(bool busy READ busy NOTIFY changed)
    Q_PROPERTY(QObject* sheets READ sheetsObject CONSTANT)

public:
    ShelfEditor(ProfilesEnv env, std::optional<Shelf> shelf, QObject* parent = nullptr);
    ~ShelfEditor() override;

    static constexpr int kTitleLimit = 40;

    QString barTitle() const;
    bool showDelete() const { return original_.has_value(); }
    QString deleteTooltip() const;
    QString saveText() const;
    bool canSave() const;
    QString titleLabel() const;
    QString titleText() const { return title_; }
    // Longer titles are cut to the limit.
    void setTitleText(const QString& text);
    int titleLimit() const { return kTitleLimit; }
    QString whoSeesText() const;
    QStringList visibilityLabels() const;
    int visibilityIndex() const;
    void setVisibilityIndex(int index);
    ShelfVisibility visibility() const { return visibility_; }
    QString chooseText() const;
    QString reelsState() const;
    QString reelsText() const;
    QVariantList tiles() const;
    bool busy() const { return busy_; }
    const QStringList& picked() const { return picked_; }
    // The shelf this editor now writes to; a new shelf's id once it was made.
    std::optional<QString> shelfId() const { return id_; }
    ReelSheetHost& sheets() const { return *sheets_; }
    QObject* sheetsObject() const;

    Q_INVOKABLE void tapReel(const QString& id);
    Q_INVOKABLE void tapSave();
    Q_INVOKABLE void tapDelete();
    QCoro::Task<void> save();
    QCoro::Task<void> delete_();

signals:
    void changed();
    // The editor is done: after a save or a delete.
    void closeRequested();

private:
    QCoro::Task<void> loadReels();
    void close();

    ProfilesEnv env_;
    std::optional<Shelf> original_;
    std::optional<QString> id_;
    QString title_;
    ShelfVisibility visibility_ = ShelfVisibility::everyone;
    std::optional<QList<MyReel>> reels_;
    bool reelsFailed_ = false;
    QStringList picked_;
    bool busy_ = false;
    bool closed_ = false;
    std::unique_ptr<ReelSheetHost> sheets_;
};

// Pushes the editor ("shelfEditor") and yields once it has gone.
QCoro::Task<void> openShelfEditor(ProfilesEnv env, std::optional<Shelf> shelf);
