/*
 * Serves the app's request to open a link by checking the address and handing it to the desktop.
 * Bad input ends in a ChannelError, while the desktop's own refusal comes back as a false value.
 */
#include "entry/app_entry.h"
#include "platform/native_channels.h"
#include "plugins/plugins.h"

#include <QCoro/QCoroTask>
#include <QDesktopServices>
#include <QUrl>

// "launch" {url}: opens web addresses only, so a link can never start a local program or file.
void registerUrlLauncher(PluginRegistrar& registrar) {
    registrar.channels().registerHandler(
        QStringLiteral("varnok/url_launcher"),
        [](QString method, ChannelValue args) -> QCoro::Task<ChannelValue> {
            if (method != u"launch")
                throw ChannelError(QStringLiteral("unimplemented"), method);
            const auto* map = args.get<ChannelMap>();
            // A missing map, key or string each falls through to an empty QUrl, which is invalid
            // and so refused below.
            const ChannelValue* value = map ? map->find(QStringLiteral("url")) : nullptr;
            const QString* text = value ? value->get<QString>() : nullptr;
            const QUrl url = text ? QUrl(*text, QUrl::StrictMode) : QUrl();
            const QString scheme = url.scheme().toLower();
            if (!url.isValid() || url.host().isEmpty() || (scheme != u"http" && scheme != u"https"))
                throw ChannelError(QStringLiteral("refused"), QStringLiteral("not a web address"));
            co_return ChannelValue(QDesktopServices::openUrl(url));
        });
}
