#pragma once

#include "platform/json_fwd.h"

#include <QByteArray>

// The text dumpCompact gives, appended to `out` with no string in between: for writers that
// put JSON after a head of their own or assemble one long text from many values.
void appendCompact(QByteArray& out, const Json& j);
