#pragma once
// Keyword-list patterns, the most common kind in grammars: a bounded alternation of plain words,
// \b(?:if|else|while)\b and its spellings. Searching them natively over ASCII text gives exactly
// what Oniguruma gives, at a fraction of the cost of trying every alternative at every position.
#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_set>

namespace sablet::highlight {

class WordList {
public:
    // Recognises `\b(...)\b`, `\b(?:...)\b`, `(?<!\w)(...)(?!\w)` (either boundary spelling on
    // each side), optionally wrapped in `(?-im:...)`, whose alternatives are all plain ASCII word
    // characters; `(?<!\.)` may stand beside the leading boundary. nullopt for anything else.
    static std::optional<WordList> parse(std::string_view pattern);

    // Leftmost match in text[0, len) starting at or after `from`, for text without bytes >= 0x80.
    // Returns its start (and end in `end`), or -1.
    int search(const char* text, int from, int len, int& end) const;

    // 1 when the words are in a capturing group (group 1 spans the match), else 0.
    int groups() const { return capture_ ? 1 : 0; }

private:
    struct Hash {
        using is_transparent = void;
        std::size_t operator()(std::string_view s) const { return std::hash<std::string_view>()(s); }
    };
    std::unordered_set<std::string, Hash, std::equal_to<>> words_;
    std::array<bool, 256> first_{};
    std::size_t min_len_ = 0;
    std::size_t max_len_ = 0;
    bool capture_ = false;
    bool no_dot_before_ = false;  // (?<!\.) before the words
};

}  // namespace sablet::highlight
