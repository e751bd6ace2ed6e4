#pragma once

class QQuickWindow;

namespace kit {

// Prints "first frame" on standard error once the window has presented a frame, the signal that
// scripts/shot --wait-frame waits for before it captures; a shot taken when the window is merely
// mapped can come back as one colour on a busy machine.
void announceFirstFrame(QQuickWindow& window);

} // namespace kit
