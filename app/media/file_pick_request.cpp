/*
 * Connects the app root's open-files dialog to the coroutine that asked. ask() publishes the
 * question, and accept() or cancel() ends it and wakes the waiter.
 */
#include "media/file_pick_request.h"

#include <QCoro/QCoroTask>
#include <QPointer>

namespace {
QPointer<FilePickRequest>& installedRequest() {
    static QPointer<FilePickRequest> request;
    return request;
}
} // namespace

FilePickRequest::FilePickRequest(QObject* parent)
    : QObject(parent)
    , question_([this] { emit changed(); }) {}

FilePickRequest::~FilePickRequest() = default;

FilePickRequest* FilePickRequest::installed() {
    return installedRequest().data();
}

void FilePickRequest::install(FilePickRequest* request) {
    installedRequest() = request;
}

void FilePickRequest::accept(const QList<QUrl>& files) {
    QStringList paths = FileDialogQuestion::localFiles(files);
    // A question for one file keeps only the first local path.
    if (!many_ && paths.size() > 1)
        paths = paths.mid(0, 1);
    question_.finish(std::move(paths));
}

void FilePickRequest::cancel() {
    question_.finish({});
}

QCoro::Task<QStringList> FilePickRequest::ask(QStringList nameFilters, bool many) {
    // Opening comes first: it cancels the old question while that one's filters still stand. After
    // the wait no member is used, so the request may be gone.
    auto answer = question_.open();
    filters_ = std::move(nameFilters);
    many_ = many;
    emit changed();
    auto waiting = FileDialogQuestion::wait(std::move(answer));
    QStringList files = co_await std::move(waiting);
    co_return files;
}
