// The JSON text laid out again: the canonical text's indentation and line breaks around the
// tokens exactly as the author wrote them.
#include "views/json_doc.hpp"
#include "views/json_scanner.hpp"
#include "views/text_position.hpp"

namespace sablet::views {
namespace {

class LayoutSink {
public:
    static constexpr bool kDecodes = false;

    explicit LayoutSink(std::string& out) : out_(out) {}

    std::string& chars() { return out_; }  // never used: the sink does not decode
    void open(bool object) {
        out_ += object ? '{' : '[';
        ++depth_;
    }
    void item(bool first) {
        out_ += first ? "\n" : ",\n";
        indent();
    }
    void key(std::string_view raw, const JsonNode&) {
        out_ += raw;
        out_ += ": ";
    }
    void value(std::string_view raw, const JsonNode&) { out_ += raw; }
    void close(bool object, bool empty) {
        --depth_;
        if (!empty) {
            out_ += '\n';
            indent();
        }
        out_ += object ? '}' : ']';
    }
    // One line break when the author ended the value's line; the white space after that is not
    // kept, so the text's last line is the value's last line either way.
    void finish(std::string_view trailing) {
        if (trailing.find_first_of("\n\r") != std::string_view::npos) out_ += '\n';
    }

private:
    void indent() {
        static const std::string kSpaces(2 * kJsonDepthLimit, ' ');
        out_.append(kSpaces, 0, 2 * depth_);
    }

    std::string& out_;
    std::size_t depth_ = 0;
};

}  // namespace

bool layout_json_text(std::string_view text, std::string& out, std::string& error) {
    const std::size_t start = out.size();
    // Laid-out text is about as long as text already indented; a minified text grows from there.
    out.reserve(start + text.size() + 128);
    LayoutSink sink(out);
    json_scan::Scanner<LayoutSink> scanner(text, sink);
    if (scanner.run()) return true;
    error = std::string(scanner.failure_.message) + position_suffix(text, scanner.failure_.offset);
    out.resize(start);
    return false;
}

}  // namespace sablet::views
