/*
 * Connects the handler's question for a save target with a dialog in QML. The function from
 * chooser calls ask, which opens the question, publishes the suggested name and suspends. accept
 * or cancel finishes the question, and ask resumes with the first path, or with none when the list
 * is empty.
 */
#include "media/save_dialog_request.h"

#include <QCoro/QCoroTask>
#include <QPointer>
#include <QStandardPaths>

SaveDialogRequest::SaveDialogRequest(QObject* parent)
    : QObject(parent)
    , question_([this] { emit changed(); }) {}

SaveDialogRequest::~SaveDialogRequest() = default;

QUrl SaveDialogRequest::suggestedFile() const {
    const QString folder = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    return QUrl::fromLocalFile(folder + QLatin1Char('/') + suggested_);
}

void SaveDialogRequest::accept(const QUrl& file) {
    question_.finish(FileDialogQuestion::localFiles({file}));
}

void SaveDialogRequest::cancel() {
    question_.finish({});
}

QCoro::Task<std::optional<QString>> SaveDialogRequest::ask(QString suggested) {
    auto answer = question_.open();
    suggested_ = std::move(suggested);
    // open() may have signalled while the old name was still set, so the new name needs a signal
    // of its own.
    emit changed();
    auto waiting = FileDialogQuestion::wait(std::move(answer));
    const QStringList files = co_await std::move(waiting);
    co_return files.isEmpty() ? std::nullopt : std::optional<QString>(files.front());
}

SaveTargetChooser SaveDialogRequest::chooser() {
    // The registered handler keeps the chooser and can outlive this object; a question asked after
    // that is answered with none.
    QPointer<SaveDialogRequest> self(this);
    return [self](QString suggested) -> QCoro::Task<std::optional<QString>> {
        if (!self)
            co_return std::nullopt;
        auto asking = self->ask(std::move(suggested));
        const std::optional<QString> answer = co_await std::move(asking);
        co_return answer;
    };
}

namespace {
QPointer<SaveDialogRequest>& installedSaveRequest() {
    // The QPointer clears itself when the request is deleted, so installed() then gives null
    // without a further call to install.
    static QPointer<SaveDialogRequest> request;
    return request;
}
} // namespace

SaveDialogRequest* SaveDialogRequest::installed() {
    return installedSaveRequest().data();
}

void SaveDialogRequest::install(SaveDialogRequest* request) {
    installedSaveRequest() = request;
}

void installSaveCopy(NativeChannels& channels, SaveDialogRequest& request) {
    registerSaveCopyHandler(channels, request.chooser());
}
