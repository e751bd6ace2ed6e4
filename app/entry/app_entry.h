#pragma once

// The one entry point the host program resolves in data/app.so.
extern "C" __attribute__((visibility("default"))) int varnok_app_main(int argc, char** argv);
