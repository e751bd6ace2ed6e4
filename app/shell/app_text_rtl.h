#pragma once

// Whether the app's text runs right to left; the app's root sets it on every build.
inline bool appTextRtl = false;
