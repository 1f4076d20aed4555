#pragma once
// Fenced code blocks of a Markdown document whose info names a grammar, highlighted while the
// document is parsed and written. EarlyBlocks takes a quick look at the source before the parse
// and highlights what it finds on other threads; CodeBlocks puts a placeholder in the tree for
// each such block, highlights the ones the early look missed, and at the end puts every block in
// its placeholder's place, in the written page or, without a placeholder byte, in the tree. Past
// the document's allowance of highlighted code (kMaxHighlightedBytes) blocks stay plain, and a
// highlighted block longer than kMaxCodeBlockBytes is written as several in a row, cut at line
// ends (markdown/limits.hpp). Blocks are independent and the highlighter keeps its working state
// per thread, so a document with much fenced code spreads it over a few threads; an exception in
// one is rethrown to the caller.
#include <cmark-gfm.h>

#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "highlight/highlight.hpp"
#include "markdown/limits.hpp"

namespace sablet::markdown {

class JobRunner;

// The byte the writer prints for each block yet to be highlighted: one that UTF-8 never uses and
// the document does not hold. The writer copies the document's bytes as they are and adds only
// ASCII and UTF-8 of its own, so in the written page that byte marks exactly the placeholders, one
// per block, in the order of the document. None when the document holds all such bytes.
std::optional<char> placeholder_byte(std::string_view markdown);

// Fenced blocks found by a quick look at the source, highlighted on other threads while cmark
// parses. The look is simple (plain backtick or tilde fences, as cmark would take them outside
// block quotes), so a result is used only for a block whose info and text turn out to be exactly
// what was highlighted; anything else is highlighted afterwards as usual.
class EarlyBlocks {
public:
    explicit EarlyBlocks(std::string_view markdown);
    ~EarlyBlocks();
    EarlyBlocks(const EarlyBlocks&) = delete;
    EarlyBlocks& operator=(const EarlyBlocks&) = delete;

    static constexpr std::size_t kNone = static_cast<std::size_t>(-1);

    // The early block with exactly this info and text, or kNone.
    std::size_t find(std::string_view info, std::string_view code) const;

    // Waits for (and helps with) the early work; afterwards html() may be used.
    void finish();

    const std::string& html(std::size_t i) const { return html_[i]; }

private:
    struct Block {
        std::string info;
        std::string code;
        const highlight::Grammar* grammar = nullptr;
    };
    std::vector<Block> blocks_;
    std::vector<std::string> html_;
    std::unordered_map<std::string, std::size_t> index_;
    std::unique_ptr<JobRunner> runner_;

    static std::string key(std::string_view info, std::string_view code);

    void find_fences(std::string_view md);
};

// The fenced blocks with a known language, in the order of the document, each with its highlighted
// form: from the early results where they match, the rest highlighted here, spread over a few
// threads when there is much of it (blocks are independent, and the highlighter keeps its working
// state per thread).
class CodeBlocks {
public:
    // `mem` is the tree's.
    CodeBlocks(EarlyBlocks& early, cmark_mem* mem, std::optional<char> placeholder);
    ~CodeBlocks();
    CodeBlocks(const CodeBlocks&) = delete;
    CodeBlocks& operator=(const CodeBlocks&) = delete;

    // Puts a placeholder in the place of a block whose info names a grammar; any other block stays
    // for the writer, which prints it plain with the info's first word as its class. Without a
    // placeholder byte, the placeholder is filled in the tree before the page is written.
    void take(cmark_node* node);

    // Starts highlighting the blocks the early look did not find.
    void start();

    // Whether the blocks go into the written page rather than into the tree.
    bool fill_page() const { return placeholder_.has_value(); }

    // Waits for (and helps with) the highlighting, then puts each block in its placeholder node.
    void fill_tree();

    // Waits for (and helps with) the highlighting, then puts each block in its placeholder's place
    // in the written page. With `present`, the page holds only those blocks' placeholders (by
    // their place in the document, in order): the others are not written.
    std::string fill(std::string page, const std::vector<std::size_t>* present = nullptr);

private:
    struct Job {
        std::string_view info;
        std::string_view code;
        const highlight::Grammar* grammar;
    };
    struct Slot {
        bool early;
        std::size_t index;  // into the early blocks or jobs_
    };
    EarlyBlocks& early_;
    cmark_mem* mem_;
    std::optional<char> placeholder_;
    std::vector<cmark_node*> removed_;  // out of the tree, freed with this; the jobs' text lives here
    std::vector<cmark_node*> placeholders_;  // in the tree, one for each of order_
    std::vector<Slot> order_;
    std::vector<Job> jobs_;
    std::size_t job_bytes_ = 0;
    std::vector<std::string> late_html_;
    std::unique_ptr<JobRunner> runner_;
    std::size_t highlight_left_ = kMaxHighlightedBytes;

    void finish();

    const std::string& html_of(const Slot& slot) const;
};

}  // namespace sablet::markdown
