#include "entry/app_entry.h"

#include <cstdio>

int varnok_app_main(int argc, char** argv) {
    std::fputs("Varnok: the app is not yet available\n", stderr);
    return 0;
}
