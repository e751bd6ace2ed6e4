// Run under tests/kit/with-keyring by the kit's tests: a write, read and delete against the real
// secret store, printing what it saw.
#include <QCoreApplication>
#include <QEventLoop>
#include <cstdio>
#include <qt6keychain/keychain.h>

namespace {

// Runs one job to its end; returns the error text, empty on success.
QString run(QKeychain::Job& job) {
    QEventLoop loop;
    QObject::connect(&job, &QKeychain::Job::finished, &loop, &QEventLoop::quit);
    job.start();
    loop.exec();
    return job.error() == QKeychain::NoError ? QString() : job.errorString();
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const QString service = "varnok-kit-probe";
    std::printf("home=%s\n", qPrintable(qEnvironmentVariable("HOME")));

    QKeychain::WritePasswordJob write(service);
    write.setAutoDelete(false);
    write.setKey("probe");
    write.setTextData("secret-value");
    if (const QString e = run(write); !e.isEmpty()) {
        std::printf("write failed: %s\n", qPrintable(e));
        return 1;
    }
    QKeychain::ReadPasswordJob read(service);
    read.setAutoDelete(false);
    read.setKey("probe");
    const QString readError = run(read);
    std::printf("read=%s\n", readError.isEmpty() ? qPrintable(read.textData()) : "(failed)");

    QKeychain::DeletePasswordJob remove(service);
    remove.setAutoDelete(false);
    remove.setKey("probe");
    const QString removeError = run(remove);
    QKeychain::ReadPasswordJob again(service);
    again.setAutoDelete(false);
    again.setKey("probe");
    run(again);
    std::printf("after delete=%s\n",
                again.error() == QKeychain::EntryNotFound ? "absent" : "present");
    return readError.isEmpty() && removeError.isEmpty() ? 0 : 1;
}
