#pragma once

#include "discover/discover_api.h"
#include "discover/ui/shared_reel.h"
#include "discover/viewer/reel_page.h"
#include "media/video_player.h"

#include <QObject>
#include <QPointer>
#include <functional>
#include <memory>
#include <optional>

class ReelSheetHost;
class ReelsViewer;

// The home shell's feed: pages of the for-you or following feed handed to a viewer that asks
// for more near the end. Every switch and reload raises the generation, and an answer of an
// older generation changes nothing.
class ReelsTab final : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString state READ state NOTIFY changed)
    Q_PROPERTY(bool following READ following NOTIFY changed)
    Q_PROPERTY(QString emptyText READ emptyText NOTIFY changed)
    Q_PROPERTY(QString failedText READ failedText CONSTANT)
    Q_PROPERTY(QString followingLabel READ followingLabel CONSTANT)
    Q_PROPERTY(QString forYouLabel READ forYouLabel CONSTANT)
    Q_PROPERTY(QObject* viewer READ viewerObject NOTIFY viewerChanged)
    // The sheets and dialogs the feed's pages raise: comments, ad menus, notices. Null when the
    // window shows them (the context brought its host).
    Q_PROPERTY(QObject* sheets READ sheetsObject CONSTANT)
    Q_PROPERTY(QString liveTooltip READ liveTooltip CONSTANT)
    Q_PROPERTY(QString searchTooltip READ searchTooltip CONSTANT)
    Q_PROPERTY(QString uploadTooltip READ uploadTooltip CONSTANT)
public:
    // Where the header's buttons lead; each may be empty.
    struct HeaderRoutes {
        std::function<void()> live;
        std::function<void()> search;
        std::function<void()> create;
    };

    static constexpr double kHeaderHeight = 52;

    // `page` carries the client, texts, time and reports the viewer's pages use; its source
    // word is set per feed. `language` is the screen's, for the ads query.
    ReelsTab(ReelPageContext page, QString language, VideoPlayerPool::Factory players = {},
             QObject* parent = nullptr);
    ~ReelsTab() override;

    // "loading", "failed", "viewer" or "empty".
    QString state() const;
    FeedTab tab() const { return tab_; }
    bool following() const { return tab_ == FeedTab::following; }
    QString emptyText() const;
    QString failedText() const;
    QString followingLabel() const;
    QString forYouLabel() const;
    int generation() const { return generation_; }
    const std::optional<int64_t>& nextOffset() const { return nextOffset_; }
    ReelList& reels() { return *reels_; }
    ReelsViewer* viewer() const;
    QObject* viewerObject() const;
    ReelSheetHost& sheets() const { return *page_.sheets; }
    QObject* sheetsObject() const;
    QString liveTooltip() const;
    QString searchTooltip() const;
    QString uploadTooltip() const;
    void setHeaderRoutes(HeaderRoutes routes) { routes_ = std::move(routes); }
    // The header: the lives on air, the search page, and creating.
    Q_INVOKABLE void openLive();
    Q_INVOKABLE void search();
    Q_INVOKABLE void upload();

    // The first page; the shell calls it when the tab is first shown.
    void start();
    // True when the tab changed: false when no request was made or the answer was stale.
    QCoro::Task<bool> more();
    Q_INVOKABLE void switchTo(bool following);
    void switchTo(FeedTab tab);
    void reload();
    Q_INVOKABLE void retry();
    // The tab is covered or hidden: every viewer it makes, now or later, holds its playback.
    void setSuspended(bool on);
    bool suspended() const { return suspended_; }

signals:
    void changed();
    void viewerChanged();

private:
    void restart();
    QCoro::Task<void> moreDetached();
    void makeViewer();

    std::unique_ptr<ReelSheetHost> sheets_;
    ReelPageContext page_;
    QString language_;
    VideoPlayerPool::Factory players_;
    HeaderRoutes routes_;
    FeedTab tab_ = FeedTab::forYou;
    std::unique_ptr<ReelList> reels_;
    std::optional<int64_t> nextOffset_ = 0;
    bool loading_ = true;
    bool failed_ = false;
    int generation_ = 0;
    std::unique_ptr<ReelsViewer> viewer_;
    int viewerGeneration_ = -1;
    bool suspended_ = false;
};
