// Not a test: one app run's watch reports, for the crash test. It hands `count` reports of one
// reel to the process's sender at once (their "watch_ms" numbered from `first`), prints how many
// the queue took, then one line per report the server answered, and ends when all are answered.
//
//   view_reports_helper <server port> <token> <reel id> <count> <first>
#include "discover/discover_api.h"
#include "discover/view_reports.h"
#include "kit/recording_proxy.h"
#include "platform/json.h"

#include <QCoreApplication>
#include <QCoro/QCoroTask>
#include <QTimer>
#include <cstdio>

namespace {

void say(const QByteArray& line) {
    std::fprintf(stdout, "%s\n", line.constData());
    std::fflush(stdout);
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() != 6) {
        std::fprintf(stderr, "usage: view_reports_helper PORT TOKEN REEL COUNT FIRST\n");
        return 2;
    }
    const quint16 port = args[1].toUShort();
    const QString token = args[2];
    const QString reel = args[3];
    const int count = args[4].toInt();
    const int first = args[5].toInt();

    // The proxy sees each answer before the client does: that is when the server has stored it.
    kit::RecordingProxy proxy(port);
    int taken = 0;
    int answered = 0;
    proxy.rewrite(kit::RecordingProxy::any(), [&](QByteArray body) {
        say("answered " + QByteArray::number(++answered));
        if (answered == taken)
            QTimer::singleShot(200, &app, &QCoreApplication::quit);
        return body;
    });
    DiscoverApi client(proxy.url() + QStringLiteral("/discover"),
                       [token]() -> QCoro::Task<std::optional<QString>> {
                           co_return std::optional<QString>(token);
                       });
    for (int i = 0; i < count; ++i) {
        const Json report = {{"watch_ms", first + i}, {"completed", true}, {"source", "foryou"}};
        if (ViewReports::instance().add(client, reel, report))
            ++taken;
    }
    say("taken " + QByteArray::number(taken));
    if (taken == 0)
        return 0;
    return app.exec();
}
