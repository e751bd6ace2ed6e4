#pragma once

#include <QString>

// The device name sent when this computer is enrolled or linked: the host name, trimmed,
// "Windows PC" when that leaves nothing, cut to 64 UTF-16 units (63 when the 64th would split
// a surrogate pair).
QString computerName();

// The same rule over a given host name.
QString computerNameFrom(const QString& hostName);
