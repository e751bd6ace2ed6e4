#pragma once

#include <QElapsedTimer>
#include <QProcess>
#include <QString>
#include <QTemporaryDir>
#include <nlohmann/json_fwd.hpp>

// One app driver as a child process with its own home, data and config folders, answering one
// JSON line per step.
class DriverProcess {
public:
    using Json = nlohmann::ordered_json;

    // Writes servers.json naming `serverUrl` into the app-data folder and starts the driver.
    DriverProcess(const QString& label, const QString& serverUrl);
    ~DriverProcess();

    // Whether the driver started and said it is ready; otherwise error() says why.
    bool ready() const { return ready_; }
    QString error() const { return error_; }

    // Sends one step and waits (bounded) for its answer; a lost driver answers ok false.
    Json step(const Json& in, int timeoutMs = 60000);
    // Asks the driver to end; true when it exits 0. `warnings` gets what QML reported.
    bool quit(QStringList* warnings);
    // Everything the driver wrote on stderr, and the steps and answers, for a failure.
    QString transcript() const;
    // The driver's stderr lines that report an error escaping a detached task.
    QStringList escapedErrors() const;

private:
    QString label_;
    QTemporaryDir home_;
    QProcess process_;
    QByteArray pending_;
    QString log_;
    QString stderr_;
    QElapsedTimer clock_;
    QString error_;
    bool ready_ = false;
};
