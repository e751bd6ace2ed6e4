#pragma once

#include "discover/profile_records.h"
#include "discover/ui/shared_reel.h"
#include "discover/viewer/reel_page.h"

#include <QCoro/QCoroFwd>
#include <QObject>
#include <QUrl>
#include <QVariantList>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

class ReelGridModel;
class SponsoredCard;

// The search page: a debounced search field, the twelve category chips, the account's entry
// to its profile and studio, and below them the newest reels or the latest search's results.
// Every load carries a number, so only the newest of its kind is shown.
class DiscoverTab final : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString title READ title CONSTANT)
    Q_PROPERTY(QString backText READ backText CONSTANT)
    Q_PROPERTY(QString searchHint READ searchHint CONSTANT)
    Q_PROPERTY(QString searchText READ searchText WRITE setSearchText NOTIFY changed)
    // Per chip: "word", "key", "label" and "selected".
    Q_PROPERTY(QVariantList chips READ chips NOTIFY changed)
    // "" (nothing yet, or the read failed), "profile" or "under16".
    Q_PROPERTY(QString accountEntry READ accountEntry NOTIFY changed)
    Q_PROPERTY(QString accountTitle READ accountTitle NOTIFY changed)
    Q_PROPERTY(QString accountSubtitle READ accountSubtitle CONSTANT)
    // Empty with a profile that has no name; the plus badge shows without a profile.
    Q_PROPERTY(bool accountHasProfile READ accountHasProfile NOTIFY changed)
    Q_PROPERTY(QString accountInitials READ accountInitials NOTIFY changed)
    Q_PROPERTY(QUrl accountPhoto READ accountPhoto NOTIFY changed)
    Q_PROPERTY(QString under16Text READ under16Text CONSTANT)
    Q_PROPERTY(bool showResults READ showResults NOTIFY changed)
    // "loading", "failed", "empty" or "grid".
    Q_PROPERTY(QString feedState READ feedState NOTIFY changed)
    Q_PROPERTY(QString feedText READ feedText NOTIFY changed)
    Q_PROPERTY(QObject* feedGrid READ feedGridObject CONSTANT)
    // "loading", "none" or "shown".
    Q_PROPERTY(QString resultsState READ resultsState NOTIFY changed)
    Q_PROPERTY(QString noResultsText READ noResultsText CONSTANT)
    Q_PROPERTY(QString peopleTitle READ peopleTitle CONSTANT)
    Q_PROPERTY(QString reelsTitle READ reelsTitle CONSTANT)
    // Per person: "key", "handle", "name", "handleLine", "verified", "initials", "photo".
    Q_PROPERTY(QVariantList people READ people NOTIFY changed)
    Q_PROPERTY(bool showResultReels READ showResultReels NOTIFY changed)
    Q_PROPERTY(QObject* resultsGrid READ resultsGridObject CONSTANT)
    Q_PROPERTY(QObject* sponsored READ sponsoredObject NOTIFY changed)
    // The pull's indicator: on until the refreshed feed page has come.
    Q_PROPERTY(bool refreshing READ refreshing NOTIFY changed)
    Q_PROPERTY(QString uploadTooltip READ uploadTooltip CONSTANT)

public:
    static constexpr std::chrono::milliseconds kDebounce{350};

    // Where the tab leads; each may be empty.
    struct Routes {
        std::function<void(const std::vector<SharedReelPtr>& reels, int index)> openReels;
        std::function<void(const QString& handle)> openProfile;
        std::function<QCoro::Task<void>(DiscoverMe me)> openStudio;
        std::function<QCoro::Task<void>()> create;
    };

    // `page` gives the client, texts and timers; `language` is the screen's, for the ads query.
    DiscoverTab(ReelPageContext page, QString language, Routes routes, QObject* parent = nullptr);
    ~DiscoverTab() override;

    // The account read and the feed page.
    void start();

    QString title() const;
    QString backText() const;
    QString searchHint() const;
    QString searchText() const { return searchText_; }
    // Every change of the field runs the debounced search.
    void setSearchText(const QString& text);
    QVariantList chips() const;
    const std::optional<QString>& category() const { return category_; }
    QString accountEntry() const;
    QString accountTitle() const;
    QString accountSubtitle() const;
    bool accountHasProfile() const;
    QString accountInitials() const;
    QUrl accountPhoto() const;
    QString under16Text() const;
    bool showResults() const { return results_.has_value(); }
    QString feedState() const;
    QString feedText() const;
    ReelGridModel* feedGrid() const { return feedGrid_.get(); }
    QObject* feedGridObject() const;
    QString resultsState() const;
    QString noResultsText() const;
    QString peopleTitle() const;
    QString reelsTitle() const;
    QVariantList people() const;
    bool showResultReels() const;
    ReelGridModel* resultsGrid() const { return resultsGrid_.get(); }
    QObject* resultsGridObject() const;
    SponsoredCard* sponsored() const { return sponsored_.get(); }
    QObject* sponsoredObject() const;
    bool refreshing() const { return refreshing_; }
    QString uploadTooltip() const;
    // A search waits for its debounce.
    bool searchPending() const { return pendingSearch_ != 0; }

    // A word, or empty for none. Clears the field and cancels a pending search.
    Q_INVOKABLE void pickCategory(const QString& word);
    // The chip's tap: selects it, or unselects it when it was selected.
    Q_INVOKABLE void toggleChip(const QString& word);
    // Reads the account record and the feed page again; completes once the page has come.
    QCoro::Task<void> refresh();
    Q_INVOKABLE void pull();
    Q_INVOKABLE void openPerson(const QString& handle);
    Q_INVOKABLE void openAccount();
    Q_INVOKABLE void upload();

signals:
    void changed();

private:
    enum class Load { pending, failed, done };
    struct Results {
        Load state = Load::pending;
        QList<PublicProfile> profiles;
        bool hasReels = false;
    };

    void readMe();
    QCoro::Task<void> readMeTask(int number);
    QCoro::Task<void> loadFeed(int number);
    void runSearch(const QString& text);
    QCoro::Task<void> debounce(int number, QString text);
    QCoro::Task<void> searchTask(int number, QString query);
    void openReels(const ReelList& list, int index);
    QCoro::Task<void> studioTask(DiscoverMe me);
    QCoro::Task<void> createTask();

    ReelPageContext page_;
    QString language_;
    Routes routes_;
    QString searchText_;
    std::optional<QString> category_;
    std::optional<DiscoverMe> me_;
    int meNumber_ = 0;
    Load feed_ = Load::pending;
    int feedNumber_ = 0;
    std::unique_ptr<ReelList> feedReels_;
    std::unique_ptr<ReelGridModel> feedGrid_;
    std::optional<Results> results_;
    int searchNumber_ = 0;
    // The number of the debounce that may still run, 0 for none.
    int pendingSearch_ = 0;
    int debounceNumber_ = 0;
    std::unique_ptr<ReelList> resultReels_;
    std::unique_ptr<ReelGridModel> resultsGrid_;
    std::unique_ptr<SponsoredCard> sponsored_;
    bool refreshing_ = false;
};
