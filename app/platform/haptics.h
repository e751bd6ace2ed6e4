#pragma once

#include <functional>

// Light haptic feedback. Desktops have none, so the default does nothing; tests install a
// counting sink.
class Haptics {
public:
    static void lightImpact();
    // Replaces what lightImpact does; an empty function restores the default.
    static void useSink(std::function<void()> sink);
};
