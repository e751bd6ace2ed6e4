// varnok-devserver: the local server that tests and the run command use.
#include <QCoreApplication>
#include <QTextStream>

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    QTextStream(stdout) << "varnok-devserver: nothing to serve yet\n";
    return 0;
}
