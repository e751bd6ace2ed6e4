#include "chat/attachments/shared_links.h"

#include "chat/shared_in_chat.h"

#include <QRegularExpression>

QStringList findLinks(const QString& text) {
    static const QRegularExpression re(QStringLiteral(R"(https?://[^\s<>"]+)"),
                                       QRegularExpression::CaseInsensitiveOption);
    QStringList out;
    auto it = re.globalMatch(text);
    while (it.hasNext()) {
        QString link = it.next().captured(0);
        qsizetype end = link.size();
        while (end > 0 && QStringView(u".,;:!?)]").contains(link[end - 1]))
            --end;
        link.truncate(end);
        out.append(link);
    }
    return out;
}

namespace {

enum class SharedAs { nothing, text, media, file, voice };

SharedAs sharedAs(const ChatMessage& m) {
    if (m.system || m.deleted)
        return SharedAs::nothing;
    if (!m.attachment)
        return SharedAs::text;
    const std::optional<AttachmentKind> kind = m.attachment->kind;
    if (kind == AttachmentKind::voice)
        return SharedAs::voice;
    if (m.attachment->isImage() || kind)
        return SharedAs::media;
    return SharedAs::file;
}

} // namespace

SharedInChat collectShared(const QList<ChatMessage>& visible) {
    // Counted first: growing lists of whole messages moves each one again and again.
    qsizetype media = 0, files = 0, voice = 0;
    for (const ChatMessage& m : visible) {
        const SharedAs as = sharedAs(m);
        media += as == SharedAs::media;
        files += as == SharedAs::file;
        voice += as == SharedAs::voice;
    }
    SharedInChat out;
    out.media.reserve(media);
    out.files.reserve(files);
    out.voice.reserve(voice);
    for (auto it = visible.crbegin(); it != visible.crend(); ++it) {
        const ChatMessage& m = *it;
        switch (sharedAs(m)) {
        case SharedAs::nothing:
            break;
        case SharedAs::text:
            for (const QString& link : findLinks(m.text))
                out.links.append({m, link});
            break;
        case SharedAs::media:
            out.media.append(m);
            break;
        case SharedAs::file:
            out.files.append(m);
            break;
        case SharedAs::voice:
            out.voice.append(m);
            break;
        }
    }
    return out;
}
