/*
 * Declares the two pages around live streams, the list of lives and the go-live form, as objects a
 * QML view binds to. Both inherit their surroundings and room factory from LivePage and announce
 * state through one changed() signal, after which the view reads all its properties again. Their
 * visible states are derived from a few private fields by inline getters, so a method changes the
 * fields first and then emits changed(). The functions at the end push the pages and are the usual
 * way in.
 */
#pragma once

#include "discover/live_records.h"
#include "profiles_public/live/live_room.h"
#include "profiles_public/profiles_env.h"

#include <QCoro/QCoroFwd>
#include <QObject>
#include <QString>
#include <QVariantList>
#include <QVariantMap>
#include <memory>
#include <optional>

class ActingAsLine;
class Timers;

// The text of why the acting profile may not go live.
QString liveWhy(const DiscoverL10n& texts, const LiveStatus& status);

// What the live list and the go-live page share: their surroundings, the rooms they open, and
// the text of a failed load.
class LivePage : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString failedText READ failedText CONSTANT)

public:
    ~LivePage() override;
    QString failedText() const;

protected:
    // Protected, because only the two pages below build on it.
    LivePage(ProfilesEnv env, LiveRoomFactory rooms, Timers* timers, QObject* parent);

    ProfilesEnv env_;
    LiveRoomFactory rooms_;
    // Not owned, and may be null; the pages only pass it on, and LiveRoomScreen then falls back to
    // the system timers.
    Timers* timers_;
};

// The lives on air now, two tiles a row; a tile opens the live as its viewer.
class LiveListScreen final : public LivePage {
    Q_OBJECT
    Q_PROPERTY(QString title READ title CONSTANT)
    Q_PROPERTY(bool loading READ loading NOTIFY changed)
    Q_PROPERTY(bool failed READ failed NOTIFY changed)
    Q_PROPERTY(bool empty READ empty NOTIFY changed)
    Q_PROPERTY(QString emptyText READ emptyText CONSTANT)
    Q_PROPERTY(QVariantList tiles READ tiles NOTIFY changed)
    Q_PROPERTY(bool showGoLive READ showGoLive CONSTANT)
    Q_PROPERTY(QString goLiveText READ goLiveText CONSTANT)
    Q_PROPERTY(QString onAirText READ onAirText CONSTANT)

public:
    LiveListScreen(ProfilesEnv env, LiveRoomFactory rooms, Timers* timers = nullptr,
                   QObject* parent = nullptr);

    QString title() const;
    bool loading() const { return loading_; }
    // An old failure is hidden while a new load runs, so loading, failed and empty are never true
    // together.
    bool failed() const { return !loading_ && failed_; }
    // Says that a load succeeded with no lives, as opposed to one that is running or has failed.
    bool empty() const { return !loading_ && !failed_ && lives_.isEmpty(); }
    QString emptyText() const;
    QVariantList tiles() const;
    bool showGoLive() const;
    QString goLiveText() const;
    QString onAirText() const;
    const QList<LiveStream>& lives() const { return lives_; }

    // Safe to call again while a load is running: the later call wins.
    QCoro::Task<void> reload();
    Q_INVOKABLE void pull();
    Q_INVOKABLE void open(int index);
    Q_INVOKABLE void goLive();
    QCoro::Task<void> openAt(int index);
    QCoro::Task<void> openGoLivePage();

signals:
    void changed();

private:
    // The result of the last successful load; a failed one leaves it as it was.
    QList<LiveStream> lives_;
    bool loading_ = false;
    bool failed_ = false;
    // Goes up with each reload(); a load whose number is no longer the current one discards its
    // result.
    int generation_ = 0;
};

// Whether the acting profile may go live, a request to open live for it, and the start.
class GoLiveScreen final : public LivePage {
    Q_OBJECT
    Q_PROPERTY(QString title READ title CONSTANT)
    Q_PROPERTY(bool loading READ loading NOTIFY changed)
    Q_PROPERTY(bool failed READ failed NOTIFY changed)
    Q_PROPERTY(bool showOff READ showOff NOTIFY changed)
    Q_PROPERTY(bool showForm READ showForm NOTIFY changed)
    Q_PROPERTY(bool showWhy READ showWhy NOTIFY changed)
    Q_PROPERTY(QString whyText READ whyText NOTIFY changed)
    Q_PROPERTY(bool showApplyBlock READ showApplyBlock NOTIFY changed)
    Q_PROPERTY(bool applied READ applied NOTIFY changed)
    Q_PROPERTY(bool declined READ declined NOTIFY changed)
    Q_PROPERTY(QString liveTitle READ liveTitle WRITE setLiveTitle NOTIFY changed)
    Q_PROPERTY(QString note READ note WRITE setNote NOTIFY changed)
    Q_PROPERTY(bool busy READ busy NOTIFY changed)
    Q_PROPERTY(QObject* acting READ acting CONSTANT)
    Q_PROPERTY(QVariantMap texts READ texts CONSTANT)

public:
    // Counted in QString's UTF-16 units, so a character outside the basic plane, such as many
    // emoji, takes two of the 100.
    static constexpr int kTitleMax = 100;
    static constexpr int kNoteMax = 500;

    GoLiveScreen(ProfilesEnv env, LiveRoomFactory rooms, Timers* timers = nullptr,
                 QObject* parent = nullptr);
    ~GoLiveScreen() override;

    QString title() const;
    // Also true before load() was first called, since there is neither a status nor a failure yet.
    bool loading() const { return !status_ && !failed_; }
    bool failed() const { return failed_; }
    // showOff(), showForm() and showWhy() split a loaded status into three cases, exactly one of
    // which holds: not available, available and allowed, available but not allowed.
    bool showOff() const { return status_ && !status_->available; }
    bool showForm() const { return status_ && status_->available && status_->canGoLive; }
    bool showWhy() const { return status_ && status_->available && !status_->canGoLive; }
    QString whyText() const;
    // Too few followers is the one refusal for which the page offers a request. showWhy() comes
    // first and guarantees that status_ is set before it is read.
    bool showApplyBlock() const {
        return showWhy() && status_->reason == QLatin1String("followers");
    }
    QString application() const;
    // Neither applied() nor declined() holds for any other state, such as an empty one before a
    // request.
    bool applied() const { return application() == QLatin1String("applied"); }
    bool declined() const { return application() == QLatin1String("declined"); }
    QString liveTitle() const { return title_; }
    void setLiveTitle(const QString& title);
    QString note() const { return note_; }
    void setNote(const QString& note);
    bool busy() const { return busy_; }
    QObject* acting() const;
    QVariantMap texts() const;

    // Must be called by whoever creates the page; the constructor does not load.
    QCoro::Task<void> load();
    Q_INVOKABLE void retry();
    Q_INVOKABLE void tapApply();
    Q_INVOKABLE void tapStart();
    QCoro::Task<void> apply();
    QCoro::Task<void> start();

signals:
    void changed();

private:
    // Empty while loading and after a failure.
    std::optional<LiveStatus> status_;
    bool failed_ = false;
    // Set once a request sent from this page was answered; until then application() reads the
    // loaded status.
    std::optional<QString> application_;
    QString title_;
    QString note_;
    // True while a request or a start is under way, and left true once a live was created.
    bool busy_ = false;
    // Only forward-declared here, so the destructor is defined in the .cpp, where unique_ptr can
    // see the full type it deletes.
    std::unique_ptr<ActingAsLine> acting_;
};

// Pushes the go-live page ("goLive") and returns once it closed or became the host's room.
QCoro::Task<void> openGoLive(ProfilesEnv env, LiveRoomFactory rooms, Timers* timers = nullptr);
// Pushes the list of lives on air ("liveList") and returns once it closed.
QCoro::Task<void> openLiveList(ProfilesEnv env, LiveRoomFactory rooms, Timers* timers = nullptr);
