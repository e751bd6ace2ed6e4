#pragma once

#include "creator/confirm_creator.h"
#include "l10n/catalogue.h"

#include <QCoro/QCoroTask>
#include <QObject>
#include <QPointer>
#include <QString>
#include <exception>
#include <optional>

class AppNavigator;
class Clock;
class CreatorL10n;
class DiscoverApi;
class SnackMessenger;

namespace creator {

class CreatorApi;

// What every creator page is made with: the client its requests speak through, the app's
// navigator and snack bar, the clock and the page's scope.
struct CreatorEnv {
    DiscoverApi* discover = nullptr;
    AppNavigator* navigator = nullptr;
    SnackMessenger* snacks = nullptr;
    const Clock* clock = nullptr;
    BuildContext ctx;
};

// A creator page over one load: the spinner while it runs, the failure block with its retry,
// and the page's question dialog. A reload replaces the running load, whose answer is dropped.
class CreatorPage : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool loading READ loading NOTIFY changed)
    Q_PROPERTY(bool failed READ failed NOTIFY changed)
    Q_PROPERTY(bool loaded READ loaded NOTIFY changed)
    Q_PROPERTY(QString loadFailedText READ loadFailedText CONSTANT)
    Q_PROPERTY(QString retryText READ retryText CONSTANT)
    Q_PROPERTY(QString title READ title NOTIFY changed)
    Q_PROPERTY(QObject* question READ questionObject CONSTANT)
    Q_PROPERTY(QString backTooltip READ backTooltip CONSTANT)

public:
    CreatorPage(CreatorEnv env, QObject* parent = nullptr);
    ~CreatorPage() override;

    bool loading() const { return state_ == State::running; }
    bool failed() const { return state_ == State::failed; }
    bool loaded() const { return state_ == State::done; }
    QString loadFailedText() const;
    QString retryText() const;
    QString backTooltip() const;
    virtual QString title() const = 0;
    CreatorQuestion& question() { return question_; }
    QObject* questionObject() { return &question_; }
    const CreatorEnv& env() const { return env_; }
    int loads() const { return loads_; }

    Q_INVOKABLE void reload();

    void snack(const QString& text);
    void snackFailure(std::exception_ptr failure);

signals:
    void changed();

protected:
    // Runs one load; `current(generation)` tells, after each await, whether it still counts.
    virtual QCoro::Task<void> load(int generation) = 0;
    bool current(int generation) const { return generation == generation_; }
    void settle(bool ok);
    // The answer of a load's request while the load still counts; a failure settles the load as
    // failed. Nothing comes back for a load that was replaced or a page that went.
    template <class T>
    QCoro::Task<std::optional<T>> answered(int generation, QCoro::Task<T> asking);
    // Sends, says how it went (`done` on success, the failure's text otherwise), then reloads:
    // after a failure too, so the page shows the server's state.
    template <class T> QCoro::Task<void> sendThenReload(QCoro::Task<T> sending, QString done);
    const CreatorL10n& texts() const;

    CreatorEnv env_;

private:
    enum class State { running, failed, done };
    State state_ = State::running;
    int generation_ = 0;
    int loads_ = 0;
    CreatorQuestion question_;
};

template <class T>
QCoro::Task<std::optional<T>> CreatorPage::answered(int generation, QCoro::Task<T> asking) {
    QPointer<CreatorPage> self(this);
    std::optional<T> answer;
    bool failed = false;
    try {
        answer = co_await std::move(asking);
    } catch (...) {
        failed = true;
    }
    if (!self || !current(generation))
        co_return std::nullopt;
    if (failed) {
        settle(false);
        co_return std::nullopt;
    }
    co_return answer;
}

template <class T>
QCoro::Task<void> CreatorPage::sendThenReload(QCoro::Task<T> sending, QString done) {
    QPointer<CreatorPage> self(this);
    std::exception_ptr failure;
    try {
        co_await std::move(sending);
    } catch (...) {
        failure = std::current_exception();
    }
    if (!self)
        co_return;
    if (failure)
        snackFailure(failure);
    else if (!done.isEmpty())
        snack(done);
    reload();
}

} // namespace creator
