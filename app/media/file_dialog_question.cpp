/*
 * Hands a file dialog's answer to the coroutine waiting for it. open() creates a shared answer,
 * finish() fills it and signals, and wait() holds its own reference, so it needs no live question.
 */
#include "media/file_dialog_question.h"

#include <QCoro/QCoroSignal>
#include <QCoro/QCoroTask>

FileDialogQuestion::FileDialogQuestion(std::function<void()> changed)
    : changed_(std::move(changed)) {}

FileDialogQuestion::~FileDialogQuestion() {
    // The owner is going: its waiter wakes empty, without a change to tell.
    changed_ = nullptr;
    finish({});
}

std::shared_ptr<FileDialogAnswer> FileDialogQuestion::open() {
    finish({});
    pending_ = std::make_shared<FileDialogAnswer>();
    return pending_;
}

void FileDialogQuestion::finish(QStringList files) {
    if (!pending_)
        return;
    // Detached before the callback, so asking() is already false there and a question opened from
    // it is not lost.
    const std::shared_ptr<FileDialogAnswer> p = std::exchange(pending_, nullptr);
    p->done = true;
    p->files = std::move(files);
    if (changed_)
        changed_();
    emit p->ready();
}

QCoro::Task<QStringList> FileDialogQuestion::wait(std::shared_ptr<FileDialogAnswer> answer) {
    // An answer finished before the wait began will not signal again.
    if (!answer->done) {
        auto waiting = qCoro(answer.get(), &FileDialogAnswer::ready);
        co_await std::move(waiting);
    }
    const QStringList files = answer->files;
    co_return files;
}

QStringList FileDialogQuestion::localFiles(const QList<QUrl>& urls) {
    QStringList paths;
    for (const QUrl& url : urls)
        if (url.isLocalFile() && !url.toLocalFile().isEmpty())
            paths.append(url.toLocalFile());
    return paths;
}
