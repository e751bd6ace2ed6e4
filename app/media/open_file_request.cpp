#include "media/open_file_request.h"

#include "media/save_dialog_request.h"

#include <QCoro/QCoroSignal>
#include <QCoro/QCoroTask>

OpenFileRequest::OpenFileRequest(QObject* parent)
    : QObject(parent) {}

OpenFileRequest::~OpenFileRequest() {
    finish(std::nullopt);
}

QStringList OpenFileRequest::imageFilters() {
    return {QStringLiteral("Images (*.jpg *.jpeg *.png *.webp *.gif *.bmp *.heic)")};
}

void OpenFileRequest::accept(const QUrl& file) {
    finish(file.isLocalFile() ? std::optional<QString>(file.toLocalFile()) : std::nullopt);
}

void OpenFileRequest::cancel() {
    finish(std::nullopt);
}

void OpenFileRequest::finish(std::optional<QString> answer) {
    if (!pending_)
        return;
    const std::shared_ptr<SaveDialogAnswer> p = std::exchange(pending_, nullptr);
    p->done = true;
    p->file = std::move(answer);
    emit changed();
    emit p->ready();
}

QCoro::Task<std::optional<QString>> OpenFileRequest::ask(QStringList nameFilters) {
    finish(std::nullopt);
    auto pending = std::make_shared<SaveDialogAnswer>();
    pending_ = pending;
    filters_ = std::move(nameFilters);
    emit changed();
    if (!pending->done) {
        auto waiting = qCoro(pending.get(), &SaveDialogAnswer::ready);
        co_await std::move(waiting);
    }
    const std::optional<QString> answer = pending->file;
    co_return answer;
}
