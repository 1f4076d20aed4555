#pragma once
// GitHub's emoji shortcodes (":tada:" for 🎉): the names of the gemoji list, embedded at build
// time (tools/embed-emoji.mjs), and the tree pass that puts their characters in a document's text.
// Code spans and blocks hold no text nodes and keep their colons; nor does the text of a link that
// spells its own address (a bare or angle-bracket URL), nor an address itself.
#include <cmark-gfm.h>

#include <cstddef>
#include <string_view>

namespace sablet::markdown {

struct Shortcode {
    std::string_view name;   // without the colons
    std::string_view emoji;  // UTF-8
};

// Sorted by name, byte by byte.
extern const Shortcode kShortcodes[];
extern const std::size_t kShortcodeCount;

// The character of a shortcode's name, or an empty view when there is no such name.
std::string_view emoji_named(std::string_view name);

// Whether a link's only child is text that ends its address: a bare URL, "www." address or e-mail
// address made a link, or an angle-bracket autolink.
bool spells_its_address(cmark_node* link);

// Replaces every known ":name:" in the text of the tree. Neighbouring text nodes, which the parser
// leaves apart at characters such as "_" (":white_check_mark:"), are joined first.
void replace_shortcodes(cmark_node* root);

}  // namespace sablet::markdown
