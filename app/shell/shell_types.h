#pragma once

// Makes the shell's, the linking screen's and the theme's C++ types known to QML under
// "Varnok" 1.0. Safe to call more than once.
void registerShellTypes();
