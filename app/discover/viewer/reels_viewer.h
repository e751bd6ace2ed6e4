#pragma once

#include "discover/viewer/reel_page.h"
#include "media/video_player.h"

#include <QAbstractListModel>
#include <QCoro/QCoroFwd>
#include <unordered_map>

class AdsMemory;
class SponsoredReelPage;

// The ads catalogue the context names, else the English one.
const AdsL10n& reelAdsTexts(const ReelPageContext& context);

// The vertical pager over a feed: one page per shown reel, the current one active. Sponsored
// reels whose ad the account hid or whose advertiser it blocked are left out; near the end the
// owner's load-more callback runs, once at a time and only from a page change.
class ReelsViewer final : public QAbstractListModel {
    Q_OBJECT
    Q_PROPERTY(int current READ current NOTIFY currentChanged)
    Q_PROPERTY(bool loadingMore READ loadingMore NOTIFY loadingMoreChanged)
    Q_PROPERTY(bool showEmpty READ showEmpty NOTIFY countChanged)
    Q_PROPERTY(QString emptyText READ emptyText CONSTANT)
    Q_PROPERTY(double topInset READ topInset CONSTANT)
    Q_PROPERTY(int count READ count NOTIFY countChanged)
public:
    enum Role { KeyRole = Qt::UserRole + 1, SponsoredRole, PageRole, AdPageRole };
    // True when it changed the list.
    using LoadMore = std::function<QCoro::Task<bool>()>;

    // The context's pool is the viewer's own; `factory` makes its players (Qt's without one).
    ReelsViewer(ReelPageContext context, ReelList* reels, int start, double topInset,
                LoadMore loadMore = {}, VideoPlayerPool::Factory factory = {},
                QObject* parent = nullptr);
    ~ReelsViewer() override;

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

    const std::vector<SharedReelPtr>& shown() const { return shown_; }
    int count() const { return static_cast<int>(shown_.size()); }
    int current() const { return current_; }
    bool loadingMore() const { return loadingMore_; }
    bool showEmpty() const { return shown_.empty(); }
    QString emptyText() const;
    double topInset() const { return topInset_; }
    VideoPlayerPool& pool() { return pool_; }

    // The page of a shown plain reel, made on first ask; null for a sponsored reel.
    Q_INVOKABLE ReelPage* pageAt(int index);
    // The page of a shown sponsored reel, made on first ask; null for a plain reel.
    SponsoredReelPage* adPageAt(int index);
    Q_INVOKABLE void onPage(int index);
    QCoro::Task<void> pageChanged(int index);

    // Covered by another page, a hidden tab or a hidden window.
    void setSuspended(bool on);
    bool suspended() const { return suspended_; }

signals:
    void currentChanged();
    void loadingMoreChanged();
    void countChanged();

private:
    void reshow();
    void appendShown(int from, int n);
    void adsChanged();
    void preloadAfter(int index, int direction);
    ReelPage* existingPage(int index) const;
    SponsoredReelPage* existingAdPage(int index) const;
    void setCurrentPage(int index, bool on);
    void runAdAction(SponsoredReelPage* page, bool options);

    ReelPageContext ctx_;
    VideoPlayerPool pool_;
    QPointer<ReelList> reels_;
    AdsMemory* ads_;
    double topInset_;
    LoadMore loadMore_;
    std::vector<SharedReelPtr> shown_;
    std::unordered_map<const SharedReel*, ReelPage*> pages_;
    std::unordered_map<const SharedReel*, SponsoredReelPage*> adPages_;
    int current_ = 0;
    bool loadingMore_ = false;
    bool suspended_ = false;
};
