#pragma once

#include "discover/notice_records.h"
#include "platform/time.h"

#include <QAbstractListModel>
#include <QColor>
#include <QCoro/QCoroFwd>
#include <QList>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <functional>

class ChatL10n;
class Clock;
class DiscoverApi;
class DiscoverL10n;
class ReelsActivity;
class ShellL10n;
struct ReelsTarget;

// How long ago a notice came, in whole units rounded down: now (also for a time to come),
// minutes, hours, days up to six, then the chat list's short date.
QString activityAgo(const DiscoverL10n& texts, const ChatL10n& chat, Time at, Time now);

// What a row shows before its text: the actor's avatar, or an icon on a neutral disc.
struct ActivityLeading {
    bool avatar = false;
    QString icon;
    // The icon's colour: "success", "error", "accent" or "muted".
    QString tone;
    friend bool operator==(const ActivityLeading&, const ActivityLeading&) = default;
};
ActivityLeading activityLeading(const ReelsNotice& notice);

// The acting profile's Discover notices, newest first, page by page, marked seen through the
// counter when the first page shows something unseen. A tap opens what a notice is about.
class ActivityScreen final : public QAbstractListModel {
    Q_OBJECT
    Q_PROPERTY(QString title READ title CONSTANT)
    Q_PROPERTY(QString backText READ backText CONSTANT)
    // "loading", "failed", "empty" or "list".
    Q_PROPERTY(QString state READ state NOTIFY changed)
    // The failure or empty text the state shows; empty otherwise.
    Q_PROPERTY(QString stateText READ stateText NOTIFY changed)
    Q_PROPERTY(bool refreshing READ refreshing NOTIFY changed)
    Q_PROPERTY(bool hasMore READ hasMore NOTIFY changed)

public:
    enum Role {
        KeyRole = Qt::UserRole + 1,
        TitleRole,
        SubtitleRole,
        UnseenRole,
        TappableRole,
        AvatarRole,
        InitialsRole,
        PhotoRole,
        VerifiedRole,
        IconRole,
        IconColorRole,
        ProgressRole, // the trailing row while an older page may exist
    };
    static constexpr int kPage = 50;

    struct Inputs {
        DiscoverApi* client = nullptr;
        ReelsActivity* counter = nullptr;
        const Clock* clock = nullptr;
        const DiscoverL10n* texts = nullptr;
        const ShellL10n* shell = nullptr;
        const ChatL10n* chat = nullptr;
        // Opens a tapped notice's target and yields once its screen has closed.
        std::function<QCoro::Task<void>(ReelsTarget target)> open;
    };

    explicit ActivityScreen(Inputs inputs, QObject* parent = nullptr);
    ~ActivityScreen() override;

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;
    bool canFetchMore(const QModelIndex& parent) const override;
    void fetchMore(const QModelIndex& parent) override;

    QString title() const;
    QString backText() const;
    QString state() const;
    QString stateText() const;
    bool refreshing() const { return refreshing_; }
    bool hasMore() const { return hasMore_; }
    bool loadingMore() const { return loadingMore_; }
    const QList<ReelsNotice>& notices() const { return notices_; }

    // The screen a tap opens may need the screen itself, so it can come after construction.
    void setOpener(std::function<QCoro::Task<void>(ReelsTarget target)> open) {
        in_.open = std::move(open);
    }
    // The row of a notice: its text, time and target.
    QString rowTitle(const ReelsNotice& notice) const;
    Q_INVOKABLE void refresh();
    Q_INVOKABLE void tap(int row);
    QCoro::Task<void> loadFirst();
    QCoro::Task<void> loadOlder();
    QCoro::Task<void> openRow(int row);

signals:
    void changed();

private:
    void profileSwitched();

    Inputs in_;
    QPointer<DiscoverApi> client_;
    QPointer<ReelsActivity> counter_;
    QList<ReelsNotice> notices_;
    bool loading_ = true;
    bool failed_ = false;
    bool hasMore_ = false;
    bool loadingMore_ = false;
    bool refreshing_ = false;
    // Every first-page load, pull and profile switch takes a new one; older answers are dropped.
    int generation_ = 0;
};
