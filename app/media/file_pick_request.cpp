#include "media/file_pick_request.h"

#include <QCoro/QCoroSignal>
#include <QCoro/QCoroTask>
#include <QPointer>

namespace {
QPointer<FilePickRequest>& installedRequest() {
    static QPointer<FilePickRequest> request;
    return request;
}
} // namespace

FilePickRequest::FilePickRequest(QObject* parent)
    : QObject(parent) {}

FilePickRequest::~FilePickRequest() {
    finish({});
}

FilePickRequest* FilePickRequest::installed() {
    return installedRequest().data();
}

void FilePickRequest::install(FilePickRequest* request) {
    installedRequest() = request;
}

void FilePickRequest::accept(const QList<QUrl>& files) {
    QStringList paths;
    for (const QUrl& url : files)
        if (url.isLocalFile() && !url.toLocalFile().isEmpty())
            paths.append(url.toLocalFile());
    if (!many_ && paths.size() > 1)
        paths = paths.mid(0, 1);
    finish(std::move(paths));
}

void FilePickRequest::cancel() {
    finish({});
}

void FilePickRequest::finish(QStringList files) {
    if (!pending_)
        return;
    const std::shared_ptr<FilePickAnswer> p = std::exchange(pending_, nullptr);
    p->done = true;
    p->files = std::move(files);
    emit changed();
    emit p->ready();
}

QCoro::Task<QStringList> FilePickRequest::ask(QStringList nameFilters, bool many) {
    finish({});
    auto pending = std::make_shared<FilePickAnswer>();
    pending_ = pending;
    filters_ = std::move(nameFilters);
    many_ = many;
    emit changed();
    if (!pending->done) {
        auto waiting = qCoro(pending.get(), &FilePickAnswer::ready);
        co_await std::move(waiting);
    }
    const QStringList files = pending->files;
    co_return files;
}
