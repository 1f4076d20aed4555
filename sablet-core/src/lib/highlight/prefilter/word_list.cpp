#include "highlight/prefilter/word_list.hpp"

#include <algorithm>

#include "highlight/prefilter/pattern_syntax.hpp"

namespace sablet::highlight {
namespace {

constexpr std::array<bool, 256> kWordChars = [] {
    std::array<bool, 256> t{};
    for (int c = 0; c < 256; ++c) t[static_cast<std::size_t>(c)] = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
    return t;
}();

bool is_word(unsigned char c) { return kWordChars[c]; }

std::uint64_t length_bit(std::size_t n) { return std::uint64_t{1} << std::min<std::size_t>(n, 63); }

}  // namespace

std::optional<WordList> WordList::parse(std::string_view p) {
    if (p.starts_with("(?-im:") || p.starts_with("(?-mi:")) {
        if (!p.ends_with(")")) return std::nullopt;
        p = p.substr(6, p.size() - 7);
    }
    WordList list;
    bool bounded = false;
    for (bool more = true; more;) {
        more = false;
        if (strip(p, "\\b") || strip(p, "(?<!\\w)")) {
            bounded = more = true;
        } else if (strip(p, "(?<!\\.)")) {
            list.no_dot_before_ = more = true;
        }
    }
    if (!bounded) return std::nullopt;
    if (!strip_suffix(p, "\\b") && !strip_suffix(p, "(?!\\w)")) return std::nullopt;
    if (strip(p, "(?:")) {
        list.capture_ = false;
    } else if (strip(p, "(")) {
        list.capture_ = true;
    } else {
        return std::nullopt;
    }
    if (!strip_suffix(p, ")")) return std::nullopt;
    // What is left must be word|word|...: any other character means another kind of pattern.
    // A word may end in an optional letter ("FMAF?" or "FMAF??"): both spellings are words, and
    // as a match must be a whole run of word characters, greed makes no difference.
    std::size_t start = 0;
    for (std::size_t i = 0; i <= p.size(); ++i) {
        if (i == p.size() || p[i] == '|') {
            std::string_view word = p.substr(start, i - start);
            start = i + 1;
            bool optional_last = false;
            if (word.ends_with("??")) {
                word.remove_suffix(2);
                optional_last = true;
            } else if (word.ends_with("?")) {
                word.remove_suffix(1);
                optional_last = true;
            }
            if (word.empty()) return std::nullopt;  // an empty alternative matches anywhere
            for (char c : word) {
                if (!is_word(static_cast<unsigned char>(c))) return std::nullopt;
            }
            if (optional_last) {
                if (word.size() < 2) return std::nullopt;
                list.words_.emplace(word.substr(0, word.size() - 1));
            }
            list.words_.emplace(word);
        }
    }
    for (const std::string& w : list.words_) {
        list.lengths_by_first_[static_cast<unsigned char>(w[0])] |= length_bit(w.size());
    }
    return list;
}

int WordList::search(const char* text, int from, int len, int& end) const {
    if (from < 0) from = 0;
    int i = from;
    // A match starts where a run of word characters starts (the text before `from` still counts).
    if (i > 0 && i < len && is_word(static_cast<unsigned char>(text[i - 1]))) {
        while (i < len && is_word(static_cast<unsigned char>(text[i]))) ++i;
    }
    while (i < len) {
        auto c = static_cast<unsigned char>(text[i]);
        if (!is_word(c)) {
            ++i;
            continue;
        }
        int j = i + 1;
        while (j < len && is_word(static_cast<unsigned char>(text[j]))) ++j;
        auto n = static_cast<std::size_t>(j - i);
        if ((lengths_by_first_[c] & length_bit(n)) && !(no_dot_before_ && i > 0 && text[i - 1] == '.') &&
            words_.find(std::string_view(text + i, n)) != words_.end()) {
            end = j;
            return i;
        }
        i = j;
    }
    return -1;
}

}  // namespace sablet::highlight
