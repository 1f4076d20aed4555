// quillora: answers -h/-v itself; otherwise loads the application module (Qt, WebEngine) that sits
// beside the executable and hands it the process.
#include <dlfcn.h>
#include <limits.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdio>
#include <string>

#ifdef __APPLE__
#include <mach-o/dyld.h>
#endif

#include "core/launch/cli.hpp"
#include "core/launch/instance.hpp"

namespace {

std::string executable_dir() {
    char buf[PATH_MAX + 1] = {};
#ifdef __APPLE__
    uint32_t size = sizeof buf;
    if (_NSGetExecutablePath(buf, &size) != 0) return ".";
    char resolved[PATH_MAX + 1] = {};
    std::string path = realpath(buf, resolved) ? resolved : buf;
#else
    ssize_t n = readlink("/proc/self/exe", buf, PATH_MAX);
    if (n <= 0) return ".";
    std::string path(buf, static_cast<size_t>(n));
#endif
    size_t slash = path.rfind('/');
    return slash == std::string::npos ? "." : path.substr(0, slash);
}

}  // namespace

int main(int argc, char** argv) {
    if (auto status = quillora::handle_informational_options(argc, argv)) return *status;
    // A document for a program that is already running goes to it; this process is done then.
    if (argc >= 2 && quillora::instance::hand_over(quillora::instance::to_url(argv[1]))) return 0;
    // Installed: <prefix>/lib/quillora/<module>; in the build tree: beside the executable.
    const std::string dir = executable_dir();
    std::string module = dir + "/../lib/quillora/" + QUILLORA_GUI_MODULE;
    if (access(module.c_str(), R_OK) != 0) module = dir + "/" + QUILLORA_GUI_MODULE;
    // The spelling dictionaries sit beside the module; the web engine reads this variable when it
    // starts. One the user set stays.
    const std::string dictionaries = module.substr(0, module.rfind('/')) + "/qtwebengine_dictionaries";
    if (access(dictionaries.c_str(), R_OK) == 0) setenv("QTWEBENGINE_DICTIONARIES_PATH", dictionaries.c_str(), 0);
    void* handle = dlopen(module.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!handle) {
        std::fprintf(stderr, "quillora: cannot load %s: %s\n", module.c_str(), dlerror());
        return 1;
    }
    using RunFn = int (*)(int, char**);
    auto run = reinterpret_cast<RunFn>(dlsym(handle, "quillora_run"));
    if (!run) {
        std::fprintf(stderr, "quillora: %s has no entry point\n", module.c_str());
        return 1;
    }
    return run(argc, argv);
}
