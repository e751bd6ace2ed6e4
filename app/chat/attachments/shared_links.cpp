#include "chat/attachments/shared_links.h"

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
