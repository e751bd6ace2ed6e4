#pragma once

#include "linking/link_service.h"

#include <QCoro/QCoroFwd>
#include <QObject>
#include <QString>
#include <memory>
#include <optional>

class Clock;
class Timers;

// Shows a link code, polls until a phone approves it, then enrols this computer.
class DesktopLinker : public QObject {
    Q_OBJECT

public:
    enum class Phase { starting, showing, linking, linked };
    enum class Trouble { none, noKeyring, offline, off, tooMany, failed };
    static constexpr std::chrono::seconds kPollInterval{2};

    DesktopLinker(LinkService& service, QString deviceName, const Clock& clock, Timers& timers,
                  QObject* parent = nullptr);
    ~DesktopLinker() override;

    Phase phase() const { return phase_; }
    Trouble trouble() const { return trouble_; }
    const std::optional<LinkCode>& current() const { return current_; }
    bool disposed() const { return disposed_; }
    // The loop stopped on a failure that is neither a server nor a transport one.
    bool endedUnexpectedly() const { return unexpectedEnd_; }
    bool loopDone() const { return loopDone_; }

    // Starts the loop once; every call awaits the same loop.
    QCoro::Task<void> start();
    // The loop stops at its next check; the linker deletes itself once it has.
    void dispose();

signals:
    void changed();
    void finished();

private:
    QCoro::Task<void> run();
    QCoro::Task<void> runLoop();
    QCoro::Task<void> waitDone();
    void set(Phase phase, Trouble trouble, std::optional<LinkCode> start = std::nullopt);

    LinkService& service_;
    QString deviceName_;
    const Clock& clock_;
    Timers& timers_;
    Phase phase_ = Phase::starting;
    Trouble trouble_ = Trouble::none;
    std::optional<LinkCode> current_;
    bool disposed_ = false;
    bool started_ = false;
    bool loopDone_ = false;
    bool unexpectedEnd_ = false;
};
