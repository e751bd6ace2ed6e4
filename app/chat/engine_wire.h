#pragma once

#include <QString>
#include <QStringList>
#include <optional>

// Names the engine's parts share on the messaging wire.
namespace engineWire {

// The message kind of everything an MLS application message carries.
inline const QString kApplication = QStringLiteral("application");
// The wake-up class of a message that wakes no device.
inline const QString kNoWake = QStringLiteral("none");
// Every member of the group; named so that no converted temporary sits inside an awaited call.
inline const std::optional<QStringList> kNoRecipients;

} // namespace engineWire
