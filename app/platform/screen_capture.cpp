/*
 * Registers a channel handler that checks its request, logs the wanted state and answers null
 * without changing anything on the screen. A refused request reaches the awaiting caller as a
 * ChannelError with its own code.
 */
#include "platform/screen_capture.h"

#include "platform/native_channels.h"

#include <QCoro/QCoroTask>
#include <QDebug>

void installScreenCaptureHandler(NativeChannels& channels) {
    channels.registerHandler(
        QStringLiteral("tambrisol/secure"),
        [](QString method, ChannelValue args) -> QCoro::Task<ChannelValue> {
            if (method != QLatin1String("set"))
                throw ChannelError(QStringLiteral("unknown_method"), method);
            // Null unless the argument holds exactly a bool: an integer 1 is refused.
            const bool* on = args.get<bool>();
            if (!on)
                throw ChannelError(QStringLiteral("bad_argument"), QStringLiteral("one boolean"));
            qDebug().noquote() << QStringLiteral(
                                      "screen capture protection asked: %1; not available on "
                                      "this desktop")
                                      .arg(*on ? QStringLiteral("on") : QStringLiteral("off"));
            co_return ChannelValue();
        });
}
