#pragma once

#include "creator/creator_records.h"
#include "l10n/catalogue.h"

#include <QCoro/QCoroFwd>
#include <QObject>
#include <QString>
#include <QVariantList>
#include <functional>

class AppNavigator;
class DiscoverApi;
class SnackMessenger;

namespace creator {

// How far a screen's one load has come.
enum class LoadState { running, failed, done };

// The creator tools hub: its rows, the hold switch and the settings behind them. Every screen
// it opens gets the same client; on return the settings load again, so counts and the switch
// show what those screens changed.
class CreatorToolsScreen : public QObject {
    Q_OBJECT
    Q_PROPERTY(int loadState READ loadStateValue NOTIFY changed)
    Q_PROPERTY(bool loading READ loading NOTIFY changed)
    Q_PROPERTY(bool failed READ failed NOTIFY changed)
    Q_PROPERTY(bool holdComments READ holdComments NOTIFY changed)
    Q_PROPERTY(bool busy READ busy NOTIFY changed)
    Q_PROPERTY(bool holdEnabled READ holdEnabled NOTIFY changed)
    Q_PROPERTY(QString moderatorsHint READ moderatorsHint NOTIFY changed)
    Q_PROPERTY(QString title READ title CONSTANT)
    Q_PROPERTY(QString backTooltip READ backTooltip CONSTANT)
    Q_PROPERTY(QString loadFailedText READ loadFailedText CONSTANT)
    Q_PROPERTY(QString retryText READ retryText CONSTANT)
    // The rows above the hold switch, then the one below it: per row key, icon, kind, title, hint.
    Q_PROPERTY(QVariantList rows READ rows NOTIFY changed)
    Q_PROPERTY(QVariantList lowerRows READ lowerRows NOTIFY changed)
    Q_PROPERTY(QString holdTitle READ holdTitle CONSTANT)
    Q_PROPERTY(QString holdHint READ holdHint CONSTANT)

public:
    // Makes the model of the page of a kind ("analytics", "scheduled", "moderators",
    // "commentQueue", "moderating"), or null when that page is not at hand.
    using PageFactory = std::function<QObject*(const QString& kind)>;

    CreatorToolsScreen(DiscoverApi& discover, QString handle, AppNavigator& navigator,
                       SnackMessenger& snacks, BuildContext ctx, QObject* parent = nullptr);
    ~CreatorToolsScreen() override;

    PageFactory pages;

    LoadState loadState() const { return state_; }
    int loadStateValue() const { return int(state_); }
    bool loading() const { return state_ == LoadState::running; }
    bool failed() const { return state_ == LoadState::failed; }
    bool holdComments() const { return settings_.holdComments; }
    bool busy() const { return busy_; }
    bool holdEnabled() const { return state_ == LoadState::done && !busy_; }
    QString moderatorsHint() const;
    QString title() const;
    QString backTooltip() const;
    QString loadFailedText() const;
    QString retryText() const;
    QVariantList rows() const;
    QVariantList lowerRows() const;
    QString holdTitle() const;
    QString holdHint() const;
    const QString& handle() const { return handle_; }
    int loads() const { return loads_; }

    // A new load replaces the running one; the replaced one's answer is dropped.
    Q_INVOKABLE void reload();
    Q_INVOKABLE void setHold(bool on);
    // Pushes the page of a row's kind and loads the settings again once it closes.
    Q_INVOKABLE void open(const QString& kind);

signals:
    void changed();

private:
    QCoro::Task<void> load(int generation);
    QCoro::Task<void> hold(bool on);
    QCoro::Task<void> pushAndReload(QString kind, QObject* page);

    DiscoverApi& discover_;
    QString handle_;
    AppNavigator& navigator_;
    SnackMessenger& snacks_;
    BuildContext ctx_;
    LoadState state_ = LoadState::running;
    CreatorSettings settings_;
    bool busy_ = false;
    int generation_ = 0;
    int loads_ = 0;
};

} // namespace creator
