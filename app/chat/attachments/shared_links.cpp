/*
 * Sorts a chat's messages into links, media, files and voice in one pass from the last message to
 * the first. collectShared classifies each message with sharedAs and records positions instead of
 * copies; text messages alone go through findLinks. Each position counts into the message list it
 * is returned with.
 */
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
    // Must come before the next test, which takes a message of whatever kind is left as media.
    if (kind == AttachmentKind::voice)
        return SharedAs::voice;
    if (m.attachment->isImage() || kind)
        return SharedAs::media;
    return SharedAs::file;
}

} // namespace

// Without a selection position i stands for message i.
SharedMessages::SharedMessages(QList<ChatMessage> all)
    : all_(std::move(all)) {
    at_.reserve(all_.size());
    for (qsizetype i = 0; i < all_.size(); ++i)
        at_.append(i);
}

SharedInChat collectShared(const QList<ChatMessage>& visible) {
    // Positions, not copies: the lists share the chat's messages, which the engine hands out
    // shared.
    QList<qsizetype> media, files, voice;
    SharedLinks links(visible);
    for (qsizetype i = visible.size() - 1; i >= 0; --i) {
        const ChatMessage& m = visible.at(i);
        switch (sharedAs(m)) {
        case SharedAs::nothing:
            break;
        case SharedAs::text:
            // Messages run backwards, but links within one message keep their text order.
            for (QString& link : findLinks(m.text))
                links.append(i, std::move(link));
            break;
        case SharedAs::media:
            media.append(i);
            break;
        case SharedAs::file:
            files.append(i);
            break;
        case SharedAs::voice:
            voice.append(i);
            break;
        }
    }
    return {SharedMessages(visible, std::move(media)), SharedMessages(visible, std::move(files)),
            std::move(links), SharedMessages(visible, std::move(voice))};
}
