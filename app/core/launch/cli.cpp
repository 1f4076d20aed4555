/*
 * Answers the help and version options on standard output and supplies the About text. The option
 * handler looks at the first argument alone, builds the answer as lines and passes them to a
 * printing helper, which writes each one with direct system calls and turns the outcome into an
 * exit status. An empty result means the argument was neither option, so startup goes on.
 */
#include "core/launch/cli.hpp"

#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>

namespace quillora {
namespace {

constexpr const char* kHelpLines[] = {
    "Quillora - Fast Markdown viewer and editor\n",
    "\n",
    "USAGE:\n",
    "    quillora [FILE]\n",
    "\n",
    "OPTIONS:\n",
    "    -h, --help       Print help information\n",
    "    -v, --version    Print version information\n",
    "\n",
    "EXAMPLES:\n",
    "    quillora README.md     Open README.md in Quillora\n",
    "    quillora               Launch Quillora without opening a file\n",
};

enum class WriteStatus { Ok, Closed, Failed };

WriteStatus write_line(std::string_view line, int& error) {
    while (!line.empty()) {
        ssize_t n = ::write(STDOUT_FILENO, line.data(), line.size());
        if (n < 0) {
            if (errno == EINTR) continue;
            error = errno;
            // EBADF means standard output is not open at all, which print_lines counts as success;
            // other errors, such as a full disk or a broken pipe, end in exit status 1.
            return errno == EBADF ? WriteStatus::Closed : WriteStatus::Failed;
        }
        // A write may take only part of the line: if 4 of 10 bytes went out, the next round sends
        // the remaining 6.
        line.remove_prefix(static_cast<size_t>(n));
    }
    return WriteStatus::Ok;
}

int print_lines(const std::string* lines, size_t count) {
    // A broken pipe must be reported, not kill the process silently.
    std::signal(SIGPIPE, SIG_IGN);
    for (size_t i = 0; i < count; ++i) {
        int error = 0;
        switch (write_line(lines[i], error)) {
            case WriteStatus::Ok: break;
            case WriteStatus::Closed: return 0;  // nobody to tell: stay silent
            case WriteStatus::Failed:
                std::fprintf(stderr, "quillora: failed printing to stdout: %s\n", std::strerror(error));
                return 1;
        }
    }
    return 0;
}

}  // namespace

std::string about_text() {
    return std::string(kProductName) + " v" + kVersion + "\nA fast Markdown viewer and editor\n\nLicence: " + kLicence +
           "\nREADME: " + QUILLORA_README;
}

std::optional<int> handle_informational_options(int argc, char** argv) {
    if (argc < 2) return std::nullopt;
    std::string_view first = argv[1];
    if (first == "-h" || first == "--help") {
        std::string lines[std::size(kHelpLines)];
        for (size_t i = 0; i < std::size(kHelpLines); ++i) lines[i] = kHelpLines[i];
        return print_lines(lines, std::size(kHelpLines));
    }
    if (first == "-v" || first == "--version") {
        std::string line = std::string(kProductName) + " " + kVersion + "\n";
        return print_lines(&line, 1);
    }
    return std::nullopt;
}

}  // namespace quillora
