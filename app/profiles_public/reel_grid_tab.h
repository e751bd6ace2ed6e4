#pragma once

#include "discover/reel_records.h"
#include "profiles_public/profiles_env.h"

#include <QCoro/QCoroFwd>
#include <QList>
#include <QObject>
#include <functional>
#include <memory>

class ReelGridModel;
class ReelList;

// One tab of a profile page: a list of reels loaded once when first shown, as a grid. A tile
// opens the reels viewer; when it closes, the list is loaded again and replaces the grid.
class ReelGridTab final : public QObject {
    Q_OBJECT
    // "loading", "failed", "empty" or "grid".
    Q_PROPERTY(QString state READ state NOTIFY changed)
    Q_PROPERTY(QString emptyText READ emptyText CONSTANT)
    Q_PROPERTY(QString failedText READ failedText CONSTANT)
    // The failure or empty text the state shows; empty otherwise.
    Q_PROPERTY(QString stateText READ stateText NOTIFY changed)
    Q_PROPERTY(QObject* grid READ gridObject CONSTANT)

public:
    using Loader = std::function<QCoro::Task<QList<Reel>>()>;

    ReelGridTab(ProfilesEnv env, Loader loader, QString emptyText, QString pinnedLabel = {},
                QObject* parent = nullptr);
    ~ReelGridTab() override;

    // The first call loads; later calls do nothing.
    Q_INVOKABLE void start();
    QString state() const;
    QString emptyText() const { return emptyText_; }
    QString failedText() const;
    QString stateText() const;
    ReelGridModel* grid() const { return grid_.get(); }
    QObject* gridObject() const;
    const ReelList& reels() const { return *reels_; }
    int loads() const { return loads_; }

    // Opens the viewer at the tile's index and reloads once it closes.
    QCoro::Task<void> open(int index);

signals:
    void changed();

private:
    QCoro::Task<void> load();

    ProfilesEnv env_;
    Loader loader_;
    QString emptyText_;
    std::unique_ptr<ReelList> reels_;
    std::unique_ptr<ReelGridModel> grid_;
    bool started_ = false;
    bool everLoaded_ = false;
    bool failed_ = false;
    int loads_ = 0;
    int generation_ = 0;
};
