// sablet-scopes [--html] [--parsed] WORD|SCOPE FILE
// Prints each line's tokens and their scopes as one JSON array per line:
// [[start, end, ["source.c", ...]], ...] with byte offsets; with --html, the highlighted HTML instead.
// --parsed lists on standard error the grammars that were parsed. FILE may be "-".
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <iostream>
#include <iterator>
#include <string>

#include "highlight/engine.hpp"
#include "highlight/highlight.hpp"

namespace {

void json_string(std::string& out, const std::string& s) {
    out += '"';
    for (unsigned char c : s) {
        if (c == '"' || c == '\\') {
            out += '\\';
            out += static_cast<char>(c);
        } else if (c < 0x20) {
            char buf[8];
            std::snprintf(buf, sizeof buf, "\\u%04x", c);
            out += buf;
        } else {
            out += static_cast<char>(c);
        }
    }
    out += '"';
}

// Builds the JSON text in `out` while tokenize() runs. A line's array is closed by the next
// begin_line(), so after the last line one bracket is still open and the caller has to add it,
// using any_line to tell whether there was a line at all.
class Printer : public sablet::highlight::engine::TokenSink {
public:
    std::string out;
    bool any_line = false;
    bool any_token = false;
    void begin_line() override {
        if (any_line) out += "]\n";
        out += '[';
        any_line = true;
        // Restarts the comma logic, so the first token of the new line gets no leading comma.
        any_token = false;
    }
    void token(std::size_t start, std::size_t end, const std::vector<const std::string*>& scopes) override {
        if (any_token) out += ',';
        any_token = true;
        out += '[' + std::to_string(start) + ',' + std::to_string(end) + ",[";
        for (std::size_t i = 0; i < scopes.size(); ++i) {
            if (i) out += ',';
            json_string(out, *scopes[i]);
        }
        out += "]]";
    }
};

// The whole file, sized up front when it is a regular file; false when it cannot be read.
bool read_file(const char* path, std::string& out) {
    int fd = ::open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    struct stat st {};
    // The size is only a reservation hint: if fstat fails or the input is a pipe, the loop below
    // still reads to the end.
    if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode)) out.reserve(static_cast<std::size_t>(st.st_size));
    char buf[1 << 16];
    bool ok = true;
    for (;;) {
        ssize_t got = ::read(fd, buf, sizeof buf);
        // A read interrupted by a signal has transferred nothing and is simply repeated.
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) {
            // Zero is end of file, a negative count an error; in that case `out` may already hold
            // part of the file.
            ok = got == 0;
            break;
        }
        out.append(buf, static_cast<std::size_t>(got));
    }
    ::close(fd);
    return ok;
}

}  // namespace

int main(int argc, char** argv) {
    bool html = false, parsed = false;
    // Options are consumed by shifting argv, so WORD and FILE end up at argv[1] and argv[2]. A
    // lone "-" fails the second test and stays an operand. An unknown option ends the loop and is
    // counted as an operand: "--x c f" leaves argc at 4 and prints the usage.
    while (argc > 1 && argv[1][0] == '-' && argv[1][1] == '-') {
        std::string opt = argv[1];
        if (opt == "--html") html = true;
        else if (opt == "--parsed") parsed = true;
        else break;
        ++argv;
        --argc;
    }
    if (argc != 3) {
        std::cerr << "usage: sablet-scopes [--html] [--parsed] WORD|SCOPE FILE\n";
        return 2;
    }
    // The scope lookup goes first, so an argument that matches both as a scope and as a word is
    // taken as the scope.
    const sablet::highlight::Grammar* g = sablet::highlight::find_grammar_by_scope(argv[1]);
    if (!g) g = sablet::highlight::find_grammar(argv[1]);
    if (!g) {
        std::cerr << "sablet-scopes: no grammar for " << argv[1] << "\n";
        return 1;
    }
    std::string text;
    if (std::string(argv[2]) == "-") {
        text.assign(std::istreambuf_iterator<char>(std::cin), std::istreambuf_iterator<char>());
    } else {
        if (!read_file(argv[2], text)) {
            std::cerr << "sablet-scopes: cannot read " << argv[2] << "\n";
            return 1;
        }
    }
    if (html) {
        sablet::highlight::highlight_to_html(text, *g, [](std::string_view piece) {
            std::fwrite(piece.data(), 1, piece.size(), stdout);
        });
    } else {
        Printer p;
        sablet::highlight::tokenize(text, *g, p);
        // Closes the last line's array; with no lines at all the output stays empty.
        if (p.any_line) p.out += "]\n";
        std::fwrite(p.out.data(), 1, p.out.size(), stdout);
    }
    if (parsed) {
        // Listed after the run, so grammars parsed during it are included, and on standard error,
        // so the JSON or HTML on standard output stays intact.
        for (auto scope : sablet::highlight::parsed_grammar_scopes()) std::cerr << "parsed " << scope << "\n";
    }
    return 0;
}
