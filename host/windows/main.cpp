// The Varnok program on Windows.
#include "program.h"
#include "standin_engine.h"

#include <windows.h>

// setEmbedding keeps a bare pointer, so it is cleared before the local engine goes.
int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR, int) {
    StandInEmbedding engine;
    setEmbedding(&engine);
    const int code = RunHost();
    setEmbedding(nullptr);
    return code;
}
