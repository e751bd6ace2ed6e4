/*
 * Takes a file from the picker to the upload. pickAndSend picks it, lets editBeforeSending offer
 * the editor for photos and videos, and hands the file to sendPicked, which asks for the quality,
 * prepares the file, uploads it and reports through the snack bar. The steps are coroutines, and
 * the screen, the engine or the snack bar can vanish at any co_await; they are held weakly and
 * checked again afterwards. The picker, video tools and editor are replaceable functions shared by
 * the whole process.
 */
#include "chat/attachment_sending.h"

#include "api/api_error.h"
#include "chat/chat_screen_engine.h"
#include "l10n/chat/chat_l10n.h"
#include "l10n/l10n.h"
#include "media/file_pick_request.h"
#include "media/http_media_api.h"
#include "media/media_preparation.h"
#include "media/video_tools.h"
#include "platform/harness.h"
#include "shell/snack_messenger.h"

#include <QBuffer>
#include <QCoro/QCoroTask>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QStringList>
#include <algorithm>

QString mimeFor(const QString& name) {
    static const QHash<QString, QString> table{
        {QStringLiteral("jpg"), QStringLiteral("image/jpeg")},
        {QStringLiteral("jpeg"), QStringLiteral("image/jpeg")},
        {QStringLiteral("png"), QStringLiteral("image/png")},
        {QStringLiteral("gif"), QStringLiteral("image/gif")},
        {QStringLiteral("webp"), QStringLiteral("image/webp")},
        {QStringLiteral("heic"), QStringLiteral("image/heic")},
        {QStringLiteral("pdf"), QStringLiteral("application/pdf")},
        {QStringLiteral("mp4"), QStringLiteral("video/mp4")},
        {QStringLiteral("mov"), QStringLiteral("video/quicktime")},
        {QStringLiteral("m4a"), QStringLiteral("audio/mp4")},
        {QStringLiteral("aac"), QStringLiteral("audio/aac")},
        {QStringLiteral("mp3"), QStringLiteral("audio/mpeg")},
        {QStringLiteral("txt"), QStringLiteral("text/plain")},
    };
    // An extension outside the table is sent as plain bytes, not refused.
    return table.value(fileExt(name), QStringLiteral("application/octet-stream"));
}

int sendProgressPercent(int64_t sent, int64_t total) {
    // An empty or unknown total reads as done, which also avoids dividing by zero. Otherwise the
    // division rounds down: 999 of 1000 bytes is 99, and 100 appears only when everything is sent.
    if (total <= 0)
        return 100;
    return int(std::clamp<int64_t>(sent * 100 / total, 0, 100));
}

QString sendFailureText(std::exception_ptr error, const ChatL10n& texts) {
    try {
        // Rethrown only to sort the error by type. An ApiError with another code, like any other
        // exception, falls through to the general text at the end.
        std::rethrow_exception(error);
    } catch (const TooLargeError& e) {
        return texts.fileTooBigForPlan(limitLabel(e.maxBytes()));
    } catch (const ApiError& e) {
        if (e.error() == QLatin1String("retry_later"))
            return texts.errorRetryLater();
        if (e.error() == QLatin1String("too_large"))
            return texts.errorFileTooLarge();
        if (e.error() == QLatin1String("network"))
            return texts.errorOffline();
    } catch (...) {
    }
    return texts.sendFileFailed();
}

std::function<QCoro::Task<std::optional<PickedAttachment>>()> ChatMedia::pick =
    []() -> QCoro::Task<std::optional<PickedAttachment>> {
    QPointer<FilePickRequest> request = FilePickRequest::installed();
    // No installed picker looks the same to the caller as a picker closed without a choice.
    if (!request)
        co_return std::nullopt;
    auto asking = request->ask({}, false);
    const QStringList files = co_await std::move(asking);
    if (files.isEmpty())
        co_return std::nullopt;
    // Only the first file is taken, even if the picker returned more.
    co_return PickedAttachment{QFileInfo(files.first()).fileName(), files.first()};
};

std::function<std::unique_ptr<DeviceVideoTools>()> ChatMedia::tools = [] {
    return std::make_unique<DeviceVideoTools>();
};

std::function<QCoro::Task<std::optional<FilterEdits>>(EditorRequest)>& chatFilterEditor() {
    // Returned by reference, so the caller can install an editor here; until then the function is
    // empty.
    static std::function<QCoro::Task<std::optional<FilterEdits>>(EditorRequest)> editor;
    return editor;
}

bool editsEmpty(const FilterEdits& edits) {
    return edits.isEmpty();
}

namespace {

// The snack bar of one flow: it hides only a bar it showed itself, so a message that
// replaced it meanwhile stays.
class FlowSnack {
public:
    explicit FlowSnack(QPointer<SnackMessenger> snacks)
        : snacks_(std::move(snacks)) {}

    void show(const QString& text, std::chrono::milliseconds duration) {
        if (!snacks_)
            return;
        snacks_->show(text, duration);
        // Read after showing, so it names this flow's bar. Any later difference means another
        // message has taken its place.
        serial_ = snacks_->serial();
    }
    void progress(const QString& text, int percent) {
        if (!snacks_)
            return;
        snacks_->showProgress(text, percent, kProgressShown);
        serial_ = snacks_->serial();
    }
    void update(const QString& text, int percent) {
        // A late progress report must not overwrite a message that came from elsewhere.
        if (snacks_ && snacks_->serial() == serial_)
            snacks_->updateProgress(text, percent);
    }
    void hide() {
        // Zero means this flow has no bar up, so a second hide() does nothing.
        if (snacks_ && serial_ && snacks_->serial() == serial_)
            snacks_->hide();
        serial_ = 0;
    }
    // The final message is shown without noting its serial, so a later hide() of this flow leaves
    // it on screen.
    void say(const QString& text) {
        hide();
        if (snacks_)
            snacks_->show(text);
    }

private:
    QPointer<SnackMessenger> snacks_;
    int serial_ = 0;
};

// The percentage the progress bar shows, held while the upload runs and shared with its callback,
// which may outlive the flow.
struct ProgressValue {
    // Starts at 0 to match the first bar, which is drawn at 0 before the upload begins.
    int percent = 0;
};

// Chooses the preparation by file type. edits is dereferenced only when edited is true, so the
// caller must set edited only if edits has a value.
QCoro::Task<Prepared> prepareFile(QString path, QString name, SendQuality quality, bool photo,
                                  bool video, bool edited, std::optional<FilterEdits> edits,
                                  double aspect) {
    if (photo && edited) {
        auto preparing = prepareEditedPhoto(path, name, quality, *edits);
        co_return co_await std::move(preparing);
    }
    if (photo) {
        auto preparing = preparePhoto(path, name, mimeFor(name), quality);
        co_return co_await std::move(preparing);
    }
    if (video) {
        std::optional<VideoEffects> effects;
        if (edited) {
            auto making = videoEffectsFor(*edits, aspect);
            effects = co_await std::move(making);
        }
        // prepareVideo works with a reference to the tools, so they are kept in this coroutine's
        // frame until it has finished.
        const std::unique_ptr<DeviceVideoTools> tools = ChatMedia::tools();
        auto preparing = prepareVideo(path, name, mimeFor(name), quality, effects, *tools);
        co_return co_await std::move(preparing);
    }
    // Other files go out as they are. The false marks the path as the user's own file, which
    // sendPicked must not delete.
    co_return Prepared{path, name, mimeFor(name), false};
}

} // namespace

QCoro::Task<void> sendPicked(AttachmentContext context, QString path, QString name,
                             std::optional<FilterEdits> edits, AttachmentSend send, double aspect) {
    const ChatL10n& texts = context.texts ? *context.texts : L10nContext::chatL10n(BuildContext{});
    // Shared with the progress callback, which may still be called after this coroutine has ended.
    auto snack = std::make_shared<FlowSnack>(context.snacks);
    // The size is read before anything is read or prepared.
    if (QFileInfo(path).size() > kLargestSendable) {
        snack->say(texts.errorFileTooLarge());
        co_return;
    }
    const bool photo = isPhotoName(name);
    const bool video = isVideoName(name);
    // Edits that change nothing count as none, so the file takes the plain path.
    const bool edited = (photo || video) && edits && !editsEmpty(*edits);

    SendQuality quality = SendQuality::original;
    if (photo || video) {
        // Without a way to ask, a photo or video is not sent at all; other files skip the question
        // and keep their original form.
        if (!context.askQuality)
            co_return;
        auto asking = context.askQuality(video);
        const std::optional<SendQuality> chosen = co_await std::move(asking);
        // No choice means the user backed out. This is the last check of the screen: once the
        // quality is chosen, closing the screen does not stop the upload.
        if (!chosen || !context.screen)
            co_return;
        quality = *chosen;
    }

    // Declared outside the try, so the temporary file can be removed after success and failure
    // alike.
    std::optional<Prepared> prepared;
    auto progress = std::make_shared<ProgressValue>();
    try {
        // Only the steps that rework the media announce themselves: an edited or reduced video, or
        // an edited photo. A photo that is merely resized shows nothing until the upload starts.
        if (video && (edited || quality != SendQuality::original))
            snack->show(texts.preparingVideo(), kPreparingShown);
        else if (photo && edited)
            snack->show(texts.fxApplying(), kPreparingShown);
        auto preparing = prepareFile(path, name, quality, photo, video, edited, edits, aspect);
        prepared = co_await std::move(preparing);

        snack->hide();
        snack->progress(texts.sendingProgress(0), 0);
        auto onProgress = [progress, snack, &texts](int64_t sent, int64_t total) {
            const int percent = sendProgressPercent(sent, total);
            // The callback may come for every chunk; the bar is touched only when the whole number
            // changes. At 1,000,000 bytes that is once per 10,000.
            if (percent == progress->percent)
                return;
            progress->percent = percent;
            snack->update(texts.sendingProgress(percent), percent);
        };
        auto sending = send(prepared->path, prepared->mime, prepared->name, onProgress);
        co_await std::move(sending);
        snack->hide();
    } catch (...) {
        // Covers preparation and upload. say() first takes down whichever of this flow's bars is
        // still up.
        snack->say(sendFailureText(std::current_exception(), texts));
    }
    // Runs after the upload has ended, because send reads from this path. If preparation itself
    // failed, prepared is empty and there is nothing to remove.
    if (prepared && prepared->temporary)
        QFile::remove(prepared->path);
}

// Has three outcomes: none stops the sending, an empty EditResult sends the file unedited, and a
// filled one carries the edits and the aspect for sendPicked.
QCoro::Task<std::optional<EditResult>> editBeforeSending(AttachmentContext context, QString path,
                                                         std::optional<QString> ageBand,
                                                         bool isVideo) {
    QImage picture;
    QByteArray encoded;
    double aspect = 0;
    try {
        if (isVideo) {
            const std::unique_ptr<DeviceVideoTools> tools = ChatMedia::tools();
            // A video is edited on its first frame, taken at position 0; the same JPEG gives the
            // aspect. For a photo the aspect stays 0.
            auto grabbing = tools->frame(path, 0);
            encoded = co_await std::move(grabbing);
            picture = QImage::fromData(encoded, "JPEG");
            aspect = coverAspect(encoded);
        } else {
            picture = QImage(path);
            // The editor decodes the file's own bytes; a file too large to hold in memory goes
            // to it re-encoded instead.
            QFile file(path);
            if (!picture.isNull() && file.size() <= kEditorFileBytes &&
                file.open(QIODevice::ReadOnly)) {
                encoded = file.readAll();
            } else if (!picture.isNull()) {
                QBuffer buffer(&encoded);
                buffer.open(QIODevice::WriteOnly);
                picture.save(&buffer, "JPEG", 95);
            }
        }
    } catch (...) {
        // A failed frame grab ends up in the same place as an unreadable picture.
        picture = QImage();
    }
    // A picture that cannot be read is no reason to stop: the file goes unedited.
    if (picture.isNull())
        co_return EditResult{};
    // Unlike an unreadable picture, a closed screen or a missing editor stops the sending.
    if (!context.screen || !context.openEditor)
        co_return std::nullopt;
    auto editing = context.openEditor(EditorRequest{picture, encoded, ageBand, aspect});
    const std::optional<FilterEdits> edits = co_await std::move(editing);
    // Leaving the editor without a result cancels the whole send, not just the edits.
    if (!edits)
        co_return std::nullopt;
    co_return EditResult{aspect, *edits};
}

QCoro::Task<void> pickAndSend(AttachmentContext context, QPointer<ChatScreenEngine> engine,
                              QString conversationId) {
    auto picking = ChatMedia::pick();
    const std::optional<PickedAttachment> picked = co_await std::move(picking);
    // The picker can stay open for long, so both screen and engine may be gone by now.
    if (!picked || !context.screen || !engine)
        co_return;
    const bool photo = isPhotoName(picked->name);
    const bool video = isVideoName(picked->name);
    double aspect = 0;
    std::optional<FilterEdits> edits;
    // A file over the limit skips the editor, so nobody edits a file that cannot go out;
    // sendPicked then refuses it with a message.
    if ((photo || video) && callsHere() && QFileInfo(picked->path).size() <= kLargestSendable) {
        auto editing = editBeforeSending(context, picked->path, engine->ageBand(), video);
        const std::optional<EditResult> result = co_await std::move(editing);
        if (!result)
            co_return;
        aspect = result->aspect;
        edits = result->edits;
    }
    // Checked again because the editor was awaited in between.
    if (!context.screen || !engine)
        co_return;
    // This lambda is itself a coroutine and reads its captures from the lambda object, so that
    // object must outlive the upload. sendPicked takes it by value and awaits the upload, which
    // keeps it alive long enough.
    AttachmentSend send = [engine, conversationId](
                              QString path, QString mime, QString name,
                              std::function<void(int64_t, int64_t)> progress) -> QCoro::Task<void> {
        // The engine may go while the file is being prepared; the throw reaches sendPicked's
        // catch, which tells the user and removes the temporary file.
        if (!engine)
            throw ApiError::network();
        auto sending = engine->sendAttachmentFile(conversationId, std::move(path), std::move(mime),
                                                  std::move(name), std::move(progress));
        co_await std::move(sending);
    };
    auto sending = sendPicked(std::move(context), picked->path, picked->name, std::move(edits),
                              std::move(send), aspect);
    co_await std::move(sending);
}
