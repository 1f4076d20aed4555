// The `sablet` command-line tool: the rendering library for scripts and benchmarks.
//
//   sablet render [--theme KEY] [--viewer] FILE
//                                      the HTML for FILE (renderer by extension); --viewer: exactly
//                                      what the viewer window receives
//   sablet css KEY                     the highlight stylesheet of a theme
//   sablet highlight LANG FILE         classed highlighting of FILE with LANG's grammar
//   sablet fences                      which fence words pick which grammar (Markdown list)
//
// FILE may be "-" for standard input. Errors go to standard error with a non-zero status.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "highlight/highlight.hpp"
#include "sablet/sablet.hpp"

namespace {

constexpr const char* kUsage =
    "usage: sablet render [--theme KEY] [--viewer] FILE\n"
    "       sablet css KEY\n"
    "       sablet highlight LANG FILE\n"
    "       sablet fences\n"
    "FILE may be - for standard input.\n";

struct Failure {
    std::string message;
};

std::optional<Failure> read_all(int fd, std::string& out) {
    struct stat st {};
    if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size > 0) out.reserve(static_cast<std::size_t>(st.st_size));
    char buf[1 << 16];
    while (true) {
        ssize_t got = ::read(fd, buf, sizeof buf);
        if (got == 0) return std::nullopt;
        if (got < 0) {
            if (errno == EINTR) continue;
            return Failure{std::string("Failed to read file: ") + std::strerror(errno)};
        }
        out.append(buf, static_cast<size_t>(got));
    }
}

// Reads FILE ("-" is standard input) as UTF-8 text.
std::optional<Failure> read_text(const std::string& path, std::string& out) {
    std::optional<Failure> failure;
    if (path == "-") {
        failure = read_all(STDIN_FILENO, out);
    } else {
        int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
        if (fd < 0) return Failure{std::string("Failed to read file: ") + std::strerror(errno)};
        failure = read_all(fd, out);
        ::close(fd);
    }
    if (failure) return failure;
    if (!sablet::is_valid_utf8(out)) return Failure{"Failed to read file: stream did not contain valid UTF-8"};
    return std::nullopt;
}

std::optional<Failure> render(const std::string& path, std::optional<std::string> theme, bool viewer, std::string& html) {
    if (path != "-") {
        struct stat st;
        if (::stat(path.c_str(), &st) != 0) {
            return Failure{std::string("Failed to stat file: ") + std::strerror(errno)};
        }
    }
    std::string text;
    if (auto failure = read_text(path, text)) return failure;
    std::optional<std::string_view> theme_view;
    if (theme) theme_view = *theme;
    // Standard input has no name, so it is Markdown.
    sablet::Outcome outcome = sablet::render_document(path == "-" ? std::string_view() : std::string_view(path), text, theme_view,
                                                      viewer ? sablet::viewer_markdown_options() : sablet::MarkdownOptions{});
    if (!outcome.ok()) return Failure{outcome.value()};
    html = std::move(outcome).value();
    return std::nullopt;
}

int fail(const std::string& message) {
    std::fprintf(stderr, "%s\n", message.c_str());
    return 1;
}

int usage_error(const std::string& message) {
    std::fprintf(stderr, "sablet: %s\n%s", message.c_str(), kUsage);
    return 2;
}

int write_out(const std::string& text) {
    if (std::fwrite(text.data(), 1, text.size(), stdout) != text.size() || std::fflush(stdout) != 0) {
        return fail(std::string("Failed to write output: ") + std::strerror(errno));
    }
    return 0;
}

char ascii_lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

// One line per grammar that some fence word picks: "- Name: word, word". A word is listed with
// the grammar it gives, once, spelled in lower case; the list follows the catalogue.
std::string fence_list() {
    std::string out;
    std::vector<std::string> listed;
    for (const auto& entry : sablet::highlight::catalogue()) {
        std::vector<std::string> words;
        for (std::string_view w : entry.words) {
            std::string word(w);
            for (char& c : word) c = ascii_lower(c);
            if (word.find_first_of(" \t") != std::string::npos) continue;  // not a fence word
            if (sablet::highlight::find_grammar(word) != entry.grammar) continue;
            if (std::find(listed.begin(), listed.end(), word) != listed.end()) continue;
            listed.push_back(word);
            words.push_back(std::move(word));
        }
        if (words.empty()) continue;
        out += "- ";
        out += sablet::highlight::grammar_name(*entry.grammar);
        out += ": ";
        for (std::size_t i = 0; i < words.size(); ++i) {
            if (i) out += ", ";
            out += "`" + words[i] + "`";
        }
        out += '\n';
    }
    return out;
}

}  // namespace

int main(int argc, char** argv) {
    std::vector<std::string> args(argv + 1, argv + argc);
    if (args.empty()) return usage_error("missing command");
    const std::string command = args[0];
    if (command == "-h" || command == "--help") {
        std::fputs(kUsage, stdout);
        return 0;
    }
    if (command == "render") {
        std::optional<std::string> theme;
        std::optional<std::string> file;
        bool viewer = false;
        for (size_t i = 1; i < args.size(); ++i) {
            if (args[i] == "--viewer") {
                viewer = true;
            } else if (args[i] == "--theme") {
                if (i + 1 >= args.size()) return usage_error("--theme needs a KEY");
                theme = args[++i];
            } else if (args[i].starts_with("--theme=")) {
                theme = args[i].substr(8);
            } else if (!file && (args[i] == "-" || !args[i].starts_with("-"))) {
                file = args[i];
            } else {
                return usage_error("unexpected argument: " + args[i]);
            }
        }
        if (!file) return usage_error("render needs a FILE");
        std::string html;
        if (auto failure = render(*file, theme, viewer, html)) return fail(failure->message);
        return write_out(html);
    }
    if (command == "css") {
        if (args.size() != 2) return usage_error("css needs exactly one KEY");
        std::optional<std::string> css = sablet::get_syntax_theme_css(args[1]);
        if (!css || css->empty()) return fail("Failed to generate syntax CSS");
        return write_out(*css);
    }
    if (command == "highlight") {
        if (args.size() != 3) return usage_error("highlight needs LANG and FILE");
        const sablet::highlight::Grammar* grammar = sablet::highlight::find_grammar(args[1]);
        if (grammar == nullptr) return fail("Unknown language: " + args[1]);
        std::string text;
        if (auto failure = read_text(args[2], text)) return fail(failure->message);
        // Written out as it is made: a big file's HTML is never held whole.
        bool written = true;
        sablet::highlight::highlight_to_html(text, *grammar, [&](std::string_view piece) {
            if (written) written = std::fwrite(piece.data(), 1, piece.size(), stdout) == piece.size();
        });
        if (!written || std::fflush(stdout) != 0) return fail(std::string("Failed to write output: ") + std::strerror(errno));
        return 0;
    }
    if (command == "fences") {
        if (args.size() != 1) return usage_error("fences takes no arguments");
        return write_out(fence_list());
    }
    return usage_error("unknown command: " + command);
}
