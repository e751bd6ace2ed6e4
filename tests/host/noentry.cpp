// A shared library that exports nothing the host looks for.
extern "C" __attribute__((visibility("default"))) int host_test_something_else() {
    return 0;
}
