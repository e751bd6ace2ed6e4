// varnok-devserver: the local server that tests and the run command use.
#include "dev_server.h"

#include <QCoreApplication>
#include <cstdio>

int main(int argc, char** argv) {
    devsrv::prepareProcess();
    QCoreApplication app(argc, argv);
    QString error;
    auto config = devsrv::parseArgs(app.arguments().mid(1), &error);
    if (!config) {
        std::fprintf(stderr, "varnok-devserver: %s\n", error.toLocal8Bit().constData());
        return 2;
    }
    devsrv::DevServer server(*config);
    if (!server.start(&error)) {
        std::fprintf(stderr, "varnok-devserver: %s\n", error.toLocal8Bit().constData());
        return 1;
    }
    // Scripts and tests read these lines from a file while the server runs: flush each one.
    auto line = [](const QString& text) {
        std::fprintf(stderr, "%s\n", text.toLocal8Bit().constData());
        std::fflush(stderr);
    };
    line(QStringLiteral("listening on %1:%2").arg(config->bind).arg(server.port()));
    if (server.tlsPort() != 0) {
        line(QStringLiteral("tls listening on %1:%2").arg(config->bind).arg(server.tlsPort()));
        line(QStringLiteral("tls cert: %1").arg(server.tlsCertPath()));
    }
    if (server.devKeyGenerated())
        line(QStringLiteral("dev key: %1").arg(server.devKey()));
    for (const QString& l : server.demoLines())
        line(l);
    return QCoreApplication::exec();
}
