#pragma once
// Keyword-list patterns, the most common kind in grammars: a bounded alternation of plain words,
// \b(?:if|else|while)\b and its spellings. Searching them natively over ASCII text gives exactly
// what Oniguruma gives, at a fraction of the cost of trying every alternative at every position.
#include <array>
#include <cstdint>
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
    // For each first character, the lengths of the words that start with it (bit L for length
    // L, lengths from 64 on sharing bit 63): most runs of word characters are ruled out here,
    // without hashing.
    std::array<std::uint64_t, 128> lengths_by_first_{};
    bool capture_ = false;
    bool no_dot_before_ = false;  // (?<!\.) before the words
};

}  // namespace sablet::highlight
