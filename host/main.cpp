// The Varnok program: loads data/app.so from its own folder and hands over to it.
#include <climits>
#include <cstdio>
#include <dlfcn.h>
#include <string>
#include <unistd.h>

namespace {

std::string ownFolder() {
    char buf[PATH_MAX];
    ssize_t n = readlink("/proc/self/exe", buf, sizeof buf - 1);
    if (n <= 0)
        return ".";
    std::string path(buf, static_cast<size_t>(n));
    auto slash = path.rfind('/');
    return slash == std::string::npos ? std::string(".") : path.substr(0, slash);
}

} // namespace

int main(int argc, char** argv) {
    // Only the app beside this program is loaded, never one found on a search path.
    const std::string appPath = ownFolder() + "/data/app.so";
    void* app = dlopen(appPath.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!app) {
        std::fprintf(stderr, "Varnok: cannot load %s: %s\n", appPath.c_str(), dlerror());
        return 1;
    }
    using Entry = int (*)(int, char**);
    auto entry = reinterpret_cast<Entry>(dlsym(app, "varnok_app_main"));
    if (!entry) {
        std::fprintf(stderr, "Varnok: %s has no entry point\n", appPath.c_str());
        return 1;
    }
    return entry(argc, argv);
}
