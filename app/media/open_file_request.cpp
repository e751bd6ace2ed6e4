/*
 * Turns a QML dialog's signals into one awaited answer: ask opens the question and suspends, and
 * accept or cancel finishes it with a file list, where an empty list means none.
 */
#include "media/open_file_request.h"

#include <QCoro/QCoroTask>

OpenFileRequest::OpenFileRequest(QObject* parent)
    : QObject(parent)
    , question_([this] { emit changed(); }) {}

OpenFileRequest::~OpenFileRequest() = default;

QStringList OpenFileRequest::imageFilters() {
    return {QStringLiteral("Images (*.jpg *.jpeg *.png *.webp *.gif *.bmp *.heic)")};
}

void OpenFileRequest::accept(const QUrl& file) {
    question_.finish(FileDialogQuestion::localFiles({file}));
}

void OpenFileRequest::cancel() {
    question_.finish({});
}

QCoro::Task<std::optional<QString>> OpenFileRequest::ask(QStringList nameFilters) {
    auto answer = question_.open();
    filters_ = std::move(nameFilters);
    // Emitted after filters_ is set, so that QML bindings read the new filters.
    emit changed();
    auto waiting = FileDialogQuestion::wait(std::move(answer));
    const QStringList files = co_await std::move(waiting);
    co_return files.isEmpty() ? std::nullopt : std::optional<QString>(files.front());
}
