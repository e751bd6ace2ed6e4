#pragma once

#include <QByteArray>
#include <QString>

namespace devsrv {

// The fixed recovery code of the demo's server copy, in groups of four.
QString demoBackupCode();

// The demo's backup file for Alice: a manifest with her app settings and a group "Weekend plans"
// with Bob holding 12 messages, sealed under the demo code with a fresh file salt.
QByteArray demoBackupFile(const QString& alice, const QString& bob, qint64 nowMs);

} // namespace devsrv
