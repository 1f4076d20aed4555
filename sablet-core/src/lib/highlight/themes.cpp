// The two colour themes in use and the stylesheet that colours classed highlighting with them.
#include <string>
#include <string_view>

#include "sablet/themes.hpp"

namespace sablet {
namespace {

// The values are single bits so that one entry can hold several: kBold | kItalic is 2 | 4 = 6, and
// stylesheet() tests each bit on its own. A further style needs the next free power of two and its
// own test there. As a plain enum the values convert to unsigned without a cast, which the tables
// rely on.
enum FontStyle : unsigned { kUnderline = 1, kBold = 2, kItalic = 4 };

// One line of a theme's table, which becomes one CSS rule. The tables fill the fields by position,
// so the order here matters: the two colours have the same type, and swapping them would still
// compile while turning every text colour into a background.
struct ThemeEntry {
    // append_selector() needs at least one scope in here: a blank selector would leave a rule with
    // nothing in front of its brace.
    const char* selector;    // scope selector: alternatives separated by commas, nested scopes by spaces
    // With nullptr the rule sets no text colour, so the one from another matching rule or from an
    // enclosing element stays: "source.python keyword" only adds bold to the colour that "keyword"
    // gives.
    const char* foreground;  // #rrggbb or nullptr
    const char* background;  // #rrggbb or nullptr
    // FontStyle bits or-ed together. 0 writes no declaration at all, so it does not undo a style
    // that a broader rule sets: "source.js entity.name.function" changes the colour to #323232 and
    // has 0 here, yet the text stays bold through "entity.name.function".
    unsigned font_style;
};

// The pages draw code on their own backgrounds (#f6f8fa light, #161b22 and #21222c dark): each
// colour here reads at 4.5:1 or more on them, the faint ones (comments, constants, tags) darkened
// in the light theme and lightened in the dark one from their original shades.
// InspiredGitHub: base foreground #323232, background #ffffff.
const ThemeEntry kInspiredGitHubEntries[] = {
    {"comment", "#6e7177", nullptr, kItalic},
    {"string", "#183691", nullptr, 0},
    {"regexp-operator", "#a71d5d", nullptr, 0},
    {"string.regexp.characterclass punctuation.definition.string.begin, string.regexp.characterclass punctuation.definition.string.end", "#a71d5d", nullptr, 0},
    {"constant.numeric", "#00749c", nullptr, 0},
    {"constant.language", "#00749c", nullptr, 0},
    {"constant.character, constant.other, variable.other.constant", "#00749c", nullptr, 0},
    {"variable", "#323232", nullptr, 0},
    {"keyword", "#a71d5d", nullptr, kBold},
    {"bitwise-operator", "#a71d5d", nullptr, kBold},
    {"storage", "#a71d5d", nullptr, kBold},
    {"storage.type", "#a71d5d", nullptr, kBold},
    {"entity.name.class", "#00749c", nullptr, 0},
    {"entity.other.inherited-class", "#00749c", nullptr, 0},
    {"entity.name.function", "#795da3", nullptr, kBold},
    {"variable.parameter", "#323232", nullptr, 0},
    {"entity.name.tag", "#3b7d35", nullptr, 0},
    {"entity.other.attribute-name", "#795da3", nullptr, 0},
    {"support.function", "#62a35c", nullptr, 0},
    {"support.constant", "#00749c", nullptr, 0},
    {"support.type, support.class", "#00749c", nullptr, 0},
    {"support.other.variable", "#323232", nullptr, 0},
    {"invalid, invalid.illegal, invalid.deprecated", "#b52a1d", "#f5f5f5", kBold},
    {"entity.name.filename.find-in-files", "#323232", nullptr, kBold},
    {"constant.numeric.line-number.find-in-files, constant.numeric.line-number.match.find-in-files", "#b3b3b3", nullptr, 0},
    {"meta.diff.header", "#6e7177", "#ffffff", kItalic},
    {"meta.diff.header punctuation.definition.from-file.diff", "#bd2c00", "#ffecec", kBold | kItalic},
    {"meta.diff.header punctuation.definition.to-file.diff", "#55a532", "#eaffea", kBold | kItalic},
    {"meta.diff.range", "#6e7177", nullptr, kBold | kItalic},
    {"markup.deleted", nullptr, "#ffecec", 0},
    {"markup.deleted punctuation.definition.inserted", "#bd2c00", nullptr, kBold},
    {"markup.inserted", nullptr, "#eaffea", 0},
    {"markup.inserted punctuation.definition.inserted", "#55a532", nullptr, kBold},
    {"markup.deleted.git_gutter", "#bd2c00", nullptr, 0},
    {"markup.inserted.git_gutter", "#55a532", nullptr, 0},
    {"markup.changed.git_gutter", "#00749c", nullptr, 0},
    {"markup.ignored.git_gutter", "#b3b3b3", nullptr, 0},
    {"markup.untracked.git_gutter", "#b3b3b3", nullptr, 0},
    {"source.css punctuation.definition.entity", "#323232", nullptr, 0},
    {"source.css entity.other.attribute-name.pseudo-class, source.css entity.other.attribute-name.pseudo-element", "#a71d5d", nullptr, 0},
    {"source.css meta.value, source.css support.constant, source.css support.function", "#323232", nullptr, 0},
    {"source.css constant.other.color", "#ed6a43", nullptr, 0},
    {"source.scss punctuation.definition.entity", "#323232", nullptr, 0},
    {"source.scss entity.other.attribute-name.pseudo-class, source.scss entity.other.attribute-name.pseudo-element", "#a71d5d", nullptr, 0},
    {"source.scss support.constant.property-value, source.scss support.function", "#323232", nullptr, 0},
    {"source.scss variable", "#a71d5d", nullptr, 0},
    {"variable.language.this.js", "#ed6a43", nullptr, 0},
    {"source.js entity.name.function", "#323232", nullptr, 0},
    {"source.js meta.function entity.name.function, source.js entity.name.function meta.function", "#795da3", nullptr, kBold},
    {"entity.name.type.new.js", "#795da3", nullptr, 0},
    {"variable.language.prototype.js", "#00749c", nullptr, 0},
    {"source.js support.function", "#00749c", nullptr, 0},
    {"support.type.object.console.js", "#795da3", nullptr, 0},
    {"meta meta meta meta meta meta meta meta meta meta meta meta meta meta meta meta meta meta meta meta meta.structure.dictionary.json string.quoted.double.json", "#183691", nullptr, kBold},
    {"meta meta meta meta meta meta meta meta meta meta meta meta meta meta meta meta meta meta meta meta meta.structure.dictionary.json meta.structure.dictionary.value.json string.quoted.double.json", "#323232", nullptr, 0},
    {"meta meta meta meta meta meta meta meta meta meta meta meta meta meta meta meta meta meta meta meta.structure.dictionary.json string.quoted.double.json", "#183691", nullptr, kBold},
    {"meta meta meta meta meta meta meta meta meta meta meta meta meta meta meta meta meta meta meta meta.structure.dictionary.json meta.structure.dictionary.value.json string.quoted.double.json", "#323232", nullptr, 0},
    {"meta meta meta meta meta meta meta meta meta meta meta meta meta meta meta meta meta meta meta.structure.dictionary.json string.quoted.double.json", "#183691", nullptr, kBold},
    {"meta meta meta meta meta meta meta meta meta meta meta meta meta meta meta meta meta meta meta.structure.dictionary.json meta.structure.dictionary.value.json string.quoted.double.json", "#323232", nullptr, 0},
    {"meta meta meta meta meta meta meta meta meta meta meta meta meta meta meta meta meta meta.structure.dictionary.json string.quoted.double.json", "#183691", nullptr, kBold},
    {"meta meta meta meta meta meta meta meta meta meta meta meta meta meta meta meta meta meta.structure.dictionary.json meta.structure.dictionary.value.json string.quoted.double.json", "#323232", nullptr, 0},
    {"meta meta meta meta meta meta meta meta meta meta meta meta meta meta meta meta meta.structure.dictionary.json string.quoted.double.json", "#183691", nullptr, kBold},
    {"meta meta meta meta meta meta meta meta meta meta meta meta meta meta meta meta meta.structure.dictionary.json meta.structure.dictionary.value.json string.quoted.double.json", "#323232", nullptr, 0},
    {"meta meta meta meta meta meta meta meta meta meta meta meta meta meta meta meta.structure.dictionary.json string.quoted.double.json", "#183691", nullptr, kBold},
    {"meta meta meta meta meta meta meta meta meta meta meta meta meta meta meta meta.structure.dictionary.json meta.structure.dictionary.value.json string.quoted.double.json", "#323232", nullptr, 0},
    {"meta meta meta meta meta meta meta meta meta meta meta meta meta meta meta.structure.dictionary.json string.quoted.double.json", "#183691", nullptr, kBold},
    {"meta meta meta meta meta meta meta meta meta meta meta meta meta meta meta.structure.dictionary.json meta.structure.dictionary.value.json string.quoted.double.json", "#323232", nullptr, 0},
    {"meta meta meta meta meta meta meta meta meta meta meta meta meta meta.structure.dictionary.json string.quoted.double.json", "#183691", nullptr, kBold},
    {"meta meta meta meta meta meta meta meta meta meta meta meta meta meta.structure.dictionary.json meta.structure.dictionary.value.json string.quoted.double.json", "#323232", nullptr, 0},
    {"meta meta meta meta meta meta meta meta meta meta meta meta meta.structure.dictionary.json string.quoted.double.json", "#183691", nullptr, kBold},
    {"meta meta meta meta meta meta meta meta meta meta meta meta meta.structure.dictionary.json meta.structure.dictionary.value.json string.quoted.double.json", "#323232", nullptr, 0},
    {"meta meta meta meta meta meta meta meta meta meta meta meta.structure.dictionary.json string.quoted.double.json", "#183691", nullptr, kBold},
    {"meta meta meta meta meta meta meta meta meta meta meta meta.structure.dictionary.json meta.structure.dictionary.value.json string.quoted.double.json", "#323232", nullptr, 0},
    {"meta meta meta meta meta meta meta meta meta meta meta.structure.dictionary.json string.quoted.double.json", "#183691", nullptr, kBold},
    {"meta meta meta meta meta meta meta meta meta meta meta.structure.dictionary.json meta.structure.dictionary.value.json string.quoted.double.json", "#323232", nullptr, 0},
    {"meta meta meta meta meta meta meta meta meta meta.structure.dictionary.json string.quoted.double.json", "#183691", nullptr, kBold},
    {"meta meta meta meta meta meta meta meta meta meta.structure.dictionary.json meta.structure.dictionary.value.json string.quoted.double.json", "#323232", nullptr, 0},
    {"meta meta meta meta meta meta meta meta meta.structure.dictionary.json string.quoted.double.json", "#183691", nullptr, kBold},
    {"meta meta meta meta meta meta meta meta meta.structure.dictionary.json meta.structure.dictionary.value.json string.quoted.double.json", "#323232", nullptr, 0},
    {"meta meta meta meta meta meta meta meta.structure.dictionary.json string.quoted.double.json", "#183691", nullptr, kBold},
    {"meta meta meta meta meta meta meta meta.structure.dictionary.json meta.structure.dictionary.value.json string.quoted.double.json", "#323232", nullptr, 0},
    {"meta meta meta meta meta meta meta.structure.dictionary.json string.quoted.double.json", "#183691", nullptr, kBold},
    {"meta meta meta meta meta meta meta.structure.dictionary.json meta.structure.dictionary.value.json string.quoted.double.json", "#323232", nullptr, 0},
    {"meta meta meta meta meta meta.structure.dictionary.json string.quoted.double.json", "#183691", nullptr, kBold},
    {"meta meta meta meta meta meta.structure.dictionary.json meta.structure.dictionary.value.json string.quoted.double.json", "#323232", nullptr, 0},
    {"meta meta meta meta meta.structure.dictionary.json string.quoted.double.json", "#183691", nullptr, kBold},
    {"meta meta meta meta meta.structure.dictionary.json meta.structure.dictionary.value.json string.quoted.double.json", "#323232", nullptr, 0},
    {"meta meta meta meta.structure.dictionary.json string.quoted.double.json", "#183691", nullptr, kBold},
    {"meta meta meta meta.structure.dictionary.json meta.structure.dictionary.value.json string.quoted.double.json", "#323232", nullptr, 0},
    {"meta meta meta.structure.dictionary.json string.quoted.double.json", "#183691", nullptr, kBold},
    {"meta meta meta.structure.dictionary.json meta.structure.dictionary.value.json string.quoted.double.json", "#323232", nullptr, 0},
    {"meta meta.structure.dictionary.json string.quoted.double.json", "#183691", nullptr, kBold},
    {"meta meta.structure.dictionary.json meta.structure.dictionary.value.json string.quoted.double.json", "#323232", nullptr, 0},
    {"meta.structure.dictionary.json string.quoted.double.json", "#183691", nullptr, kBold},
    {"meta.structure.dictionary.json meta.structure.dictionary.value.json string.quoted.double.json", "#323232", nullptr, 0},
    {"source.python keyword", nullptr, nullptr, kBold},
    {"source.python storage", nullptr, nullptr, kBold},
    {"source.python storage.type", nullptr, nullptr, kBold},
    {"source.python entity.name.function", "#323232", nullptr, kBold},
    {"source.php entity.name.type.class", "#323232", nullptr, kBold},
    {"variable.language.ruby", "#ed6a43", nullptr, 0},
    {"entity.name.type.module.ruby", "#795da3", nullptr, kBold},
    {"entity.name.type.class.ruby", "#795da3", nullptr, kBold},
    {"entity.other.inherited-class.ruby", "#795da3", nullptr, kBold},
    {"text.html.markdown punctuation.definition", "#a71d5d", nullptr, 0},
    {"text.html.markdown meta.separator", "#b3b3b3", nullptr, 0},
    {"text.html.markdown markup.heading", nullptr, nullptr, kBold},
    {"text.html.markdown markup.raw.block", "#323232", nullptr, 0},
    {"text.html.markdown markup.raw.inline", "#323232", nullptr, 0},
    {"text.html.markdown meta.link, text.html.markdown meta.image", "#4183c4", nullptr, 0},
    {"text.html.markdown markup.underline.link, text.html.markdown constant.other.reference", nullptr, nullptr, kItalic},
    {"text.html.markdown markup.list", "#ed6a43", nullptr, 0},
    {"text.html.markdown markup.bold", nullptr, nullptr, kBold},
    {"text.html.markdown markup.italic", nullptr, nullptr, kItalic},
    {"text.html.markdown markup.bold markup.italic", nullptr, nullptr, kBold | kItalic},
    {"text.html.markdown markup.italic markup.bold", nullptr, nullptr, kBold | kItalic},
};
// base16-ocean.dark: base foreground #c0c5ce, background #2b303b.
const ThemeEntry kBase16OceanDarkEntries[] = {
    {"variable.parameter.function", "#c0c5ce", nullptr, 0},
    {"comment, punctuation.definition.comment", "#8b97a4", nullptr, 0},
    {"punctuation.definition.string, punctuation.definition.variable, punctuation.definition.string, punctuation.definition.parameters, punctuation.definition.string, punctuation.definition.array", "#c0c5ce", nullptr, 0},
    {"none", "#c0c5ce", nullptr, 0},
    {"keyword.operator", "#c0c5ce", nullptr, 0},
    {"keyword", "#b48ead", nullptr, 0},
    {"variable, variable.other.dollar.only.js", "#d0737b", nullptr, 0},
    {"entity.name.function, meta.require, support.function.any-method, variable.function", "#8fa1b3", nullptr, 0},
    {"support.class, entity.name.class, entity.name.type.class", "#ebcb8b", nullptr, 0},
    {"meta.class", "#eff1f5", nullptr, 0},
    {"keyword.other.special-method", "#8fa1b3", nullptr, 0},
    {"storage", "#b48ead", nullptr, 0},
    {"support.function", "#96b5b4", nullptr, 0},
    {"string, constant.other.symbol, entity.other.inherited-class", "#a3be8c", nullptr, 0},
    {"constant.numeric", "#d08770", nullptr, 0},
    {"none", "#d08770", nullptr, 0},
    {"none", "#d08770", nullptr, 0},
    {"constant", "#d08770", nullptr, 0},
    {"entity.name.tag", "#d0737b", nullptr, 0},
    {"entity.other.attribute-name", "#d08770", nullptr, 0},
    {"entity.other.attribute-name.id, punctuation.definition.entity", "#8fa1b3", nullptr, 0},
    {"meta.selector", "#b48ead", nullptr, 0},
    {"none", "#d08770", nullptr, 0},
    {"markup.heading punctuation.definition.heading, entity.name.section", "#8fa1b3", nullptr, 0},
    {"keyword.other.unit", "#d08770", nullptr, 0},
    {"markup.bold, punctuation.definition.bold", "#ebcb8b", nullptr, kBold},
    {"markup.italic, punctuation.definition.italic", "#b48ead", nullptr, kItalic},
    {"markup.raw.inline", "#a3be8c", nullptr, 0},
    {"string.other.link", "#d0737b", nullptr, 0},
    {"meta.link", "#d08770", nullptr, 0},
    {"meta.image", "#d08770", nullptr, 0},
    {"markup.list", "#d0737b", nullptr, 0},
    {"markup.quote", "#d08770", nullptr, 0},
    {"meta.separator", "#c0c5ce", "#4f5b66", 0},
    {"markup.inserted, markup.inserted.git_gutter", "#a3be8c", nullptr, 0},
    {"markup.deleted, markup.deleted.git_gutter", "#d0737b", nullptr, 0},
    {"markup.changed, markup.changed.git_gutter", "#b48ead", nullptr, 0},
    {"markup.ignored, markup.ignored.git_gutter", "#4f5b66", nullptr, 0},
    {"markup.untracked, markup.untracked.git_gutter", "#4f5b66", nullptr, 0},
    {"constant.other.color", "#96b5b4", nullptr, 0},
    {"string.regexp", "#96b5b4", nullptr, 0},
    {"constant.character.escape", "#96b5b4", nullptr, 0},
    {"punctuation.section.embedded, variable.interpolation", "#ab7967", nullptr, 0},
    {"invalid.illegal", "#2b303b", "#d0737b", 0},
    {"markup.deleted.git_gutter", "#f92672", nullptr, 0},
    {"markup.inserted.git_gutter", "#a6e22e", nullptr, 0},
    {"markup.changed.git_gutter", "#967efb", nullptr, 0},
    {"markup.ignored.git_gutter", "#565656", nullptr, 0},
    {"markup.untracked.git_gutter", "#565656", nullptr, 0},
};

// A theme's base colours and a view of its table. It holds only pointers, so what it points to
// must live as long as it does; string literals and the tables above last for the whole program.
struct Theme {
    // Goes only into the comment at the head of the stylesheet, so it must not contain the
    // characters that close a CSS comment. Themes are not looked up by it.
    const char* name;
    // Unlike the colours of an entry, this one and the background must not be nullptr:
    // stylesheet() appends both without a check.
    const char* foreground;
    const char* background;
    // The first entry of the table. The order of the entries is the order of the rules in the
    // stylesheet, which decides between rules of equal specificity.
    const ThemeEntry* entries;
    // The pointer above no longer knows how long the table is, so this must be its exact length;
    // make_theme() takes it from the array's type.
    std::size_t count;
};

// Takes the table by reference to an array, so that the compiler deduces N from it. Entries can
// then be added or removed without a count to keep in step; a plain pointer parameter would have
// lost the length.
template <std::size_t N>
constexpr Theme make_theme(const char* name, const char* fg, const char* bg, const ThemeEntry (&entries)[N]) {
    // Here the array turns into a pointer to its first entry, and N is what keeps its length.
    return Theme{name, fg, bg, entries, N};
}

// This can be constexpr although the table is only const: just the table's address and length are
// used, and the address of an object with static storage is a constant. The two colours are the
// base ones, for text that no entry colours.
constexpr Theme kInspiredGitHub = make_theme("InspiredGitHub", "#323232", "#ffffff", kInspiredGitHubEntries);
// Here too the base foreground is repeated by entries such as "keyword.operator". They are still
// needed, since without them an operator would take the colour of the broader "keyword".
constexpr Theme kBase16OceanDark = make_theme("base16-ocean.dark", "#c0c5ce", "#2b303b", kBase16OceanDarkEntries);

// The whitespace that separates nested scopes in a selector. Comparing with fixed characters keeps
// the result independent of the locale and avoids passing a negative char to the standard isspace,
// which is undefined. Commas are not handled here, as append_selector() has cut the text at them
// already.
bool is_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

// "a.b c, d" -> ".a.b .c, .d"
void append_selector(std::string& out, std::string_view selector) {
    // Stays true until an alternative has written something, so that no comma comes before the
    // first one, even when blank alternatives precede it.
    bool first_alternative = true;
    // Each round takes one alternative off the front. For "comment,
    // punctuation.definition.comment" the first comma is at 7, so the first round handles
    // "comment" and leaves " punctuation.definition.comment", whose leading space is skipped in
    // the next round.
    while (!selector.empty()) {
        std::size_t comma = selector.find(',');
        // With no comma left, comma is npos and substr gives the whole rest, which makes the last
        // alternative need no case of its own.
        std::string_view alt = selector.substr(0, comma);
        // The npos case has to be split off, because npos + 1 wraps round to 0 and would give the
        // same text again without end. A comma in last place is fine: substr at exactly the size
        // gives an empty view, and the loop ends.
        selector = comma == std::string_view::npos ? std::string_view{} : selector.substr(comma + 1);
        // Starts again for each alternative, since the space between scopes belongs inside one
        // alternative only.
        bool first_scope = true;
        std::size_t i = 0;
        // Whether this alternative has given a scope yet. It delays the ", " until there is
        // something to put after it, so "a,,b" becomes ".a, .b" and not a list with an empty
        // member, for which a browser would drop the whole rule.
        bool wrote = false;
        while (i < alt.size()) {
            while (i < alt.size() && is_space(alt[i])) ++i;
            // The scope is alt[start, i) once the next loop has run to a space or the end.
            std::size_t start = i;
            while (i < alt.size() && !is_space(alt[i])) ++i;
            // No characters were taken, so only trailing whitespace was left: after "a" in "a "
            // the position reaches the end with start equal to it. Going on would append a lone
            // dot and spoil the selector.
            if (i == start) break;
            // Must come before wrote is set below, so that it is added once, ahead of the
            // alternative's first scope.
            if (!wrote && !first_alternative) out += ", ";
            // In CSS a space means "somewhere inside", so ".a .b" also matches when other spans
            // stand between the two, as nested scopes need.
            if (!first_scope) out += ' ';
            // Makes the scope's first part a class. The dots already in the name do the same for
            // the other parts: ".a.b" asks for both classes on one element, in whatever order,
            // which fits the opening tags that give each part of a scope as a class.
            out += '.';
            for (char c : alt.substr(start, i - start)) out += c == '.' ? '.' : c;
            first_scope = false;
            wrote = true;
        }
        // A blank alternative leaves the flag as it was, so the next one with a scope still knows
        // whether a comma is due.
        if (wrote) first_alternative = false;
    }
}

// Writes the base rule for .code and then one rule per entry, in table order. The entry
// {"comment", "#6e7177", nullptr, kItalic} becomes a rule for .comment with a color line and a
// font-style line, and no background line.
std::string stylesheet(const Theme& t) {
    std::string css;
    // Room set aside up front to save repeated growing while the many small pieces are appended.
    // It is not a limit: a longer stylesheet just makes the string grow.
    css.reserve(16384);
    css += "/*\n * Highlight stylesheet for the theme \"";
    css += t.name;
    // The text colour set on .code is inherited by the spans within it, so a token that no entry
    // colours shows the theme's base foreground. The background is not inherited but shows
    // through, as spans are transparent unless a rule fills them.
    css += "\"\n */\n.code {\n color: ";
    css += t.foreground;
    css += ";\n background-color: ";
    css += t.background;
    css += ";\n}\n";
    // Table order must be kept. A rule with more classes wins wherever it stands, so in the dark
    // theme "keyword.operator" holds against the later "keyword", but between equals the last one
    // wins: "markup.inserted.git_gutter" is listed with #a3be8c and again further down with
    // #a6e22e, and the later colour is shown.
    for (std::size_t i = 0; i < t.count; ++i) {
        const ThemeEntry& e = t.entries[i];
        css += '\n';
        append_selector(css, e.selector);
        css += " {\n";
        // The test is on the pointer, so absence is nullptr; an empty string would write a color
        // line without a value.
        if (e.foreground) {
            css += " color: ";
            css += e.foreground;
            css += ";\n";
        }
        // Independent of the foreground: "markup.deleted" in the light theme has only a
        // background, and its text keeps the colour it would have had.
        if (e.background) {
            css += " background-color: ";
            css += e.background;
            css += ";\n";
        }
        // The three styles set different CSS properties, so they add up instead of replacing one
        // another: 6 gives both the bold and the italic line.
        if (e.font_style & kUnderline) css += " text-decoration: underline;\n";
        if (e.font_style & kBold) css += " font-weight: bold;\n";
        if (e.font_style & kItalic) css += " font-style: italic;\n";
        // Closes the rule even when nothing was written between the braces; an empty rule is valid
        // CSS and has no effect.
        css += "}\n";
    }
    return css;
}

}  // namespace

// Gives the stylesheet for a theme key. Every key gives a stylesheet, so the result is never
// nullopt: an unknown or empty key gets the light theme. The text is built anew on each call and
// belongs to the caller.
std::optional<std::string> get_syntax_theme_css(std::string_view theme_key) {
    // The comparison is exact, so "Dark" gives the light theme. Both branches are objects of the
    // same type, so the reference binds to one of the two constants without copying it.
    const Theme& theme = (theme_key == "dark" || theme_key == "drac") ? kBase16OceanDark : kInspiredGitHub;
    return stylesheet(theme);
}

}  // namespace sablet
