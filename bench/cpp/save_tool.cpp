// Saves through the program's own write path, for the scripts that kill saves part way and fill
// disks under them, and the cost of the safe save against writing in place.
//   save_tool save PATH SOURCE        saves SOURCE's bytes to PATH; the error on standard error
//   save_tool cycle PATH A B          saves A, B, A, B... to PATH until killed
//   save_tool bench DIR               median time of 10 saves of 100 KB and 20 MB, both ways
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "core/support/fs_util.hpp"
#include "core/support/os_error.hpp"

namespace {

std::string slurp(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// Copies of old texts for files written in place go to $SAVE_TOOL_COPIES when the file's own
// folder has no room for them.
std::optional<std::string> save(const std::string& path, const std::string& content) {
    const char* copies = std::getenv("SAVE_TOOL_COPIES");
    return quillora::write_file_replacing(path, content, quillora::SaveConditions{{}, copies ? copies : ""});
}

// The write that saves used before: over the file in place, grown first, flushed. It tears when
// interrupted; it is here only to be measured against.
std::optional<std::string> write_in_place(const std::string& path, const std::string& content) {
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0666);
    if (fd < 0) return quillora::os_error_text(errno);
    struct stat st {};
    ::fstat(fd, &st);
    auto len = static_cast<off_t>(content.size());
    if (len > st.st_size) (void)::fallocate(fd, 0, 0, len);
    for (size_t done = 0; done < content.size();) {
        ssize_t n = ::pwrite(fd, content.data() + done, content.size() - done, static_cast<off_t>(done));
        if (n <= 0) {
            int e = errno;
            ::close(fd);
            return quillora::os_error_text(e);
        }
        done += static_cast<size_t>(n);
    }
    std::optional<std::string> err;
    if (::ftruncate(fd, len) != 0 || ::fsync(fd) != 0) err = quillora::os_error_text(errno);
    ::close(fd);
    return err;
}

template <class F>
double ms_of(F once) {
    auto start = std::chrono::steady_clock::now();
    once();
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2;
}

int bench(const std::string& dir) {
    std::printf("%-8s %14s %14s\n", "size", "in place ms", "safe save ms");
    for (size_t size : {size_t{100} << 10, size_t{20} << 20}) {
        // Two texts of the size, so that every save changes every block.
        const std::string texts[2] = {std::string(size, 'a'), std::string(size, 'b')};
        std::string path = dir + "/bench-" + std::to_string(size) + ".md";
        if (save(path, texts[0])) return 1;
        // Interleaved, so both ways see the same state of the disk and its caches.
        std::vector<double> in_place, safe;
        for (int round = 0; round < 10; ++round) {
            in_place.push_back(ms_of([&] { (void)write_in_place(path, texts[1]); }));
            safe.push_back(ms_of([&] { (void)save(path, texts[0]); }));
        }
        std::printf("%-8s %14.2f %14.2f\n", size < (1u << 20) ? "100 KB" : "20 MB", median(in_place), median(safe));
        ::unlink(path.c_str());
    }
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    std::vector<std::string> args(argv + 1, argv + argc);
    if (args.size() == 3 && args[0] == "save") {
        if (auto err = save(args[1], slurp(args[2]))) {
            std::fprintf(stderr, "Failed to write file: %s\n", err->c_str());
            return 1;
        }
        return 0;
    }
    if (args.size() == 4 && args[0] == "cycle") {
        const std::string texts[2] = {slurp(args[2]), slurp(args[3])};
        for (unsigned long n = 0;; ++n) {
            if (auto err = save(args[1], texts[n % 2])) {
                std::fprintf(stderr, "Failed to write file: %s\n", err->c_str());
                return 1;
            }
        }
    }
    if (args.size() == 2 && args[0] == "bench") return bench(args[1]);
    std::fprintf(stderr, "usage: save_tool save PATH SOURCE | cycle PATH A B | bench DIR\n");
    return 2;
}
