#include "chat/attachment_sending.h"

#include "api/api_error.h"
#include "l10n/chat/chat_l10n.h"
#include "media/http_media_api.h"
#include "media/media_preparation.h"

#include <QHash>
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
    return table.value(fileExt(name), QStringLiteral("application/octet-stream"));
}

int sendProgressPercent(int64_t sent, int64_t total) {
    if (total <= 0)
        return 100;
    return int(std::clamp<int64_t>(sent * 100 / total, 0, 100));
}

QString sendFailureText(std::exception_ptr error, const ChatL10n& texts) {
    try {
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
