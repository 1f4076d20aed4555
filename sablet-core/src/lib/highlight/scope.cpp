/*
 * Turns scope names into opening tags and tells which names must wait for a match's captures
 * before they can be split.
 */
#include "highlight/scope.hpp"

namespace sablet::highlight::engine {

std::string make_open_tag(std::string_view name) {
    std::string tag = "<span class=\"";
    for (char c : name) {
        if (c == '.') {
            tag += ' ';
        } else if (c == '"' || c == '<' || c == '>' || c == '&' || c == '\'') {
            // Names built from captures can hold source text; these characters would end the
            // attribute or start markup.
            tag += '_';
        } else {
            tag += c;
        }
    }
    tag += "\">";
    return tag;
}

bool has_capture_refs(std::string_view s) {
    for (std::size_t i = 0; i + 1 < s.size(); ++i) {
        if (s[i] != '$') continue;
        if (s[i + 1] >= '0' && s[i + 1] <= '9') return true;
        if (s[i + 1] == '{' && i + 2 < s.size() && s[i + 2] >= '0' && s[i + 2] <= '9') {
            // Braces count only with a case command: ${2:/upcase} is a reference, ${2} is not.
            std::size_t j = i + 2;
            while (j < s.size() && s[j] >= '0' && s[j] <= '9') ++j;
            if (s.substr(j).starts_with(":/downcase}") || s.substr(j).starts_with(":/upcase}")) return true;
        }
    }
    return false;
}

}  // namespace sablet::highlight::engine
