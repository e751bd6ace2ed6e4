#pragma once

#include <QByteArray>
#include <QString>

class QQmlEngine;

// Clip pictures for QML as "image://reelframes/<n>": JPEG bytes held in memory, decoded when
// an Image asks, so no data URL carries them through the bindings.
namespace reel_frames {
// Keeps the bytes and gives their source address.
QString put(const QByteArray& jpeg);
void drop(const QString& source);
QByteArray get(const QString& source);
// Installs the provider on an engine, once per engine.
void install(QQmlEngine& engine);
} // namespace reel_frames
