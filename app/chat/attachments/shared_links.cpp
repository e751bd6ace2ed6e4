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

SharedInChat collectShared(const QList<ChatMessage>& visible) {
    SharedInChat out;
    for (auto it = visible.crbegin(); it != visible.crend(); ++it) {
        const ChatMessage& m = *it;
        if (m.system || m.deleted)
            continue;
        if (!m.attachment) {
            for (const QString& link : findLinks(m.text))
                out.links.append({m, link});
            continue;
        }
        const std::optional<AttachmentKind> kind = m.attachment->kind;
        if (kind == AttachmentKind::voice)
            out.voice.append(m);
        else if (m.attachment->isImage() || kind)
            out.media.append(m);
        else
            out.files.append(m);
    }
    return out;
}
