#include "media/save_dialog_request.h"

#include <QCoro/QCoroSignal>
#include <QCoro/QCoroTask>
#include <QPointer>
#include <QStandardPaths>

SaveDialogRequest::SaveDialogRequest(QObject* parent)
    : QObject(parent) {}

SaveDialogRequest::~SaveDialogRequest() {
    finish(std::nullopt);
}

QUrl SaveDialogRequest::suggestedFile() const {
    const QString folder = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    return QUrl::fromLocalFile(folder + QLatin1Char('/') + suggested_);
}

void SaveDialogRequest::accept(const QUrl& file) {
    if (!file.isLocalFile()) {
        finish(std::nullopt);
        return;
    }
    finish(file.toLocalFile());
}

void SaveDialogRequest::cancel() {
    finish(std::nullopt);
}

void SaveDialogRequest::finish(std::optional<QString> answer) {
    if (!pending_)
        return;
    const std::shared_ptr<SaveDialogAnswer> p = std::exchange(pending_, nullptr);
    p->done = true;
    p->file = std::move(answer);
    emit changed();
    emit p->ready();
}

QCoro::Task<std::optional<QString>> SaveDialogRequest::ask(QString suggested) {
    finish(std::nullopt);
    auto pending = std::make_shared<SaveDialogAnswer>();
    pending_ = pending;
    suggested_ = std::move(suggested);
    emit changed();
    if (!pending->done) {
        auto waiting = qCoro(pending.get(), &SaveDialogAnswer::ready);
        co_await std::move(waiting);
    }
    const std::optional<QString> answer = pending->file;
    co_return answer;
}

SaveTargetChooser SaveDialogRequest::chooser() {
    QPointer<SaveDialogRequest> self(this);
    return [self](QString suggested) -> QCoro::Task<std::optional<QString>> {
        if (!self)
            co_return std::nullopt;
        auto asking = self->ask(std::move(suggested));
        const std::optional<QString> answer = co_await std::move(asking);
        co_return answer;
    };
}

void installSaveCopy(NativeChannels& channels, SaveDialogRequest& request) {
    registerSaveCopyHandler(channels, request.chooser());
}
