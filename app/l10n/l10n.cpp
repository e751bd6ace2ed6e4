/*
 * Isolates left-to-right text, such as handles, within right-to-left lines.
 */
#include "l10n/l10n.h"

QString L10nContext::ltrText(const BuildContext& ctx, const QString& text) {
    // An unset direction also differs, so the text stays as it is.
    if (ctx.direction != Qt::RightToLeft)
        return text;
    return QStringLiteral("\u2066") + text + QStringLiteral("\u2069");
}

QString L10nContext::handle(const BuildContext& ctx, const QString& handle) {
    return ltrText(ctx, QStringLiteral("@") + handle);
}
