#pragma once
// Patterns that are plain text, possibly after white space and possibly captured: `;`, `\(`,
// `(\*/)`, `\s*+(/\*)`, `\s*(//)`. Grammars use many of them as punctuation and comment starts;
// finding them with memmem gives exactly what Oniguruma gives at a fraction of a search's cost.
#include <optional>
#include <string>
#include <string_view>

namespace sablet::highlight {

class Literal {
public:
    // Recognises `TEXT` and `(TEXT)`, each optionally led by `\s*`, `\s*+` or `(?>\s*)`, where TEXT
    // is ASCII characters and escaped punctuation with no special meaning left, not starting with
    // white space. nullopt for anything else.
    static std::optional<Literal> parse(std::string_view pattern);

    // Whether search() is exact for this text: white space in front is read as ASCII white space,
    // so a text with other bytes needs Oniguruma's own reading of \s.
    bool exact_for(bool ascii_text) const { return ascii_text || !spaced_; }

    // Leftmost match in text[0, len) starting at or after `from`: its start (end in `end`), or -1.
    int search(const char* text, int from, int len, int& end) const;

    // 1 when the text is in a capturing group (group 1 spans the text itself), else 0.
    int groups() const { return capture_ ? 1 : 0; }
    // Where group 1 starts, for the match just found: the text follows the white space.
    int text_start(int match_end) const { return match_end - static_cast<int>(text_.size()); }

private:
    std::string text_;
    bool spaced_ = false;
    bool capture_ = false;
};

}  // namespace sablet::highlight
