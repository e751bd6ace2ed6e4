#pragma once

#include "filters/filter_edits.h"
#include "platform/saved_statics.h"

#include <QCoro/QCoroFwd>
#include <QImage>
#include <QPointer>
#include <QString>
#include <chrono>
#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <optional>

class ChatL10n;
class ChatScreenEngine;
class DeviceVideoTools;
class SnackMessenger;
enum class SendQuality;

// The largest file the app tries to send at all: 4 GiB.
inline constexpr int64_t kLargestSendable = 4294967296;
// The largest photo file handed to the filter editor as it is: 64 MiB.
inline constexpr int64_t kEditorFileBytes = 67108864;
// How long the preparing and the progress bars may stay up.
inline constexpr std::chrono::seconds kPreparingShown{600};
inline constexpr std::chrono::seconds kProgressShown{3600};

// The mime type a picked file is sent with, by its extension; "application/octet-stream" for
// anything not in the table.
QString mimeFor(const QString& name);

// The whole percentage of an upload; 100 when the total is 0.
int sendProgressPercent(int64_t sent, int64_t total);

// The one line a failed preparation or send shows.
QString sendFailureText(std::exception_ptr error, const ChatL10n& texts);

// A file picked to send: the name it goes out with and where it lies.
struct PickedAttachment {
    QString name;
    QString path;
};

// The seams of the attachment code: the file picker and the video tools' factory.
struct ChatMedia {
    // One file of any type; none when nothing was picked or it has no local path.
    static std::function<QCoro::Task<std::optional<PickedAttachment>>()> pick;
    static std::function<std::unique_ptr<DeviceVideoTools>()> tools;

    // Keeps both seams as they were and puts them back when it goes, for tests.
    using Override = SavedStatics<pick, tools>;
};

// What the filter editor is opened with before a photo or video is sent.
struct EditorRequest {
    QImage picture;
    // The same picture as its file's bytes (a video's frame as JPEG), which the editor decodes.
    QByteArray encoded;
    std::optional<QString> ageBand;
    // Width / height of a video's first frame; 0 for a photo.
    double aspect = 0;
};

// The edit chosen before sending: the video's aspect (0 for photos) and the edits.
struct EditResult {
    double aspect = 0;
    FilterEdits edits;
};

// What the sending flow needs of the screen it runs from.
struct AttachmentContext {
    // The flow stops at its next step once the screen has gone.
    QPointer<QObject> screen;
    // The quality question; none when dismissed.
    std::function<QCoro::Task<std::optional<SendQuality>>(bool isVideo)> askQuality;
    // The filter editor; none when it is closed without a result.
    std::function<QCoro::Task<std::optional<FilterEdits>>(EditorRequest)> openEditor;
    // The window's snack bar; without one nothing is shown.
    QPointer<SnackMessenger> snacks;
    const ChatL10n* texts = nullptr;
};

// The app's filter editor for the sending flow; none until the app installs it, and then the
// conversation's editor changes nothing.
std::function<QCoro::Task<std::optional<FilterEdits>>(EditorRequest)>& chatFilterEditor();

// The sender of a prepared file: its path, mime type, name and the upload's progress callback.
using AttachmentSend = std::function<QCoro::Task<void>(
    QString path, QString mime, QString name, std::function<void(int64_t, int64_t)> progress)>;

// True when the edits change nothing.
bool editsEmpty(const FilterEdits& edits);

// Picks one file and sends it to the conversation; the editor runs first only where the
// camera and face features exist. Failures are shown, never raised.
QCoro::Task<void> pickAndSend(AttachmentContext context, QPointer<ChatScreenEngine> engine,
                              QString conversationId);

// Asks the quality, prepares and sends one file with its progress in the snack bar, then
// deletes any temporary file the preparation made.
QCoro::Task<void> sendPicked(AttachmentContext context, QString path, QString name,
                             std::optional<FilterEdits> edits, AttachmentSend send, double aspect);

// Opens the editor on the file's picture (a video's first frame); an unreadable picture gives
// no edits, so the file is still sent; none when the user backs out.
QCoro::Task<std::optional<EditResult>> editBeforeSending(AttachmentContext context, QString path,
                                                         std::optional<QString> ageBand,
                                                         bool isVideo);
