// Markdown to HTML on cmark-gfm with tables, footnotes, strikethrough and task lists.
//
// The parsed tree is rewritten before writing: raw HTML goes, fenced code with a known language
// becomes a placeholder for its highlighted block, and link and image targets are checked. The
// written HTML then gets its footnote classes and a final textual check of every href/src value,
// and last the highlighted blocks take their placeholders' places. The page is written and checked
// while the code is still being highlighted, and neither pass reads the highlighted blocks, whose
// tags are the highlighter's spans with no target in them. (A document that holds every byte that
// could mark a placeholder gets its blocks in the tree before the page is written.)
//
// What a document may cost is bounded before and while it is parsed, and the tree is reshaped so
// that no block is too large or too deep for a page to lay out (markdown/limits.hpp, nesting.hpp).
#include "sablet/markdown.hpp"

#include <cmark-gfm-core-extensions.h>
#include <cmark-gfm.h>
#include <sanitizer/asan_interface.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <exception>
#include <functional>
#include <limits>
#include <unordered_map>
#include <mutex>
#include <optional>
#include <system_error>
#include <thread>
#include <vector>

#include "highlight/highlight.hpp"
#include "markdown/limits.hpp"
#include "markdown/nesting.hpp"
#include "markdown/table_guard.hpp"
#include "markdown/targets.hpp"
#include "sablet/html.hpp"

namespace sablet {
namespace {

void register_extensions_once() {
    static std::once_flag once;
    std::call_once(once, [] {
        cmark_gfm_core_extensions_ensure_registered();
        markdown::guard_table_extension(cmark_find_syntax_extension("table"));
    });
}

struct ParserDeleter {
    void operator()(cmark_parser* p) const { cmark_parser_free(p); }
};
struct NodeDeleter {
    void operator()(cmark_node* n) const { cmark_node_free(n); }
};
struct IterDeleter {
    void operator()(cmark_iter* i) const { cmark_iter_free(i); }
};
struct CharDeleter {
    void operator()(char* s) const { free(s); }
};

// Memory for one document's parser and tree, cut from large blocks and handed back whole: the tree
// is built once and dropped at once, so freeing it node by node (and the allocator merging the
// freed pieces) is work for nothing. Small pieces freed while the tree is built are used again.
// cmark's allocator carries no context, so the arena in use is the calling thread's latest; only
// that thread may use the parser and the tree. Under AddressSanitizer, memory that no piece holds
// (the rest of a block, pieces given back) is poisoned, so that misuse of the tree is still caught.
class TreeArena {
public:
    TreeArena() : outer_(current_) { current_ = this; }
    ~TreeArena() {
        current_ = outer_;
        for (void* block : blocks_) std::free(block);
    }
    TreeArena(const TreeArena&) = delete;
    TreeArena& operator=(const TreeArena&) = delete;

    // The bytes of all its blocks.
    std::size_t held() const { return held_; }

    cmark_mem* mem() {
        static cmark_mem kMem = {&arena_calloc, &arena_realloc, &arena_free};
        return &kMem;
    }

private:
    static constexpr std::size_t kAlign = 16;  // also the size of the header that holds a piece's capacity
    static constexpr std::size_t kBlock = std::size_t{1} << 20;
    static constexpr std::size_t kSmall = 1024;  // freed pieces up to this capacity are used again
    static thread_local TreeArena* current_;

    TreeArena* outer_;
    std::vector<void*> blocks_;
    std::size_t held_ = 0;
    char* next_ = nullptr;  // the free part of the last block, zeroed
    char* end_ = nullptr;
    char* last_ = nullptr;  // the latest piece cut from it, which can grow in place
    std::array<void*, kSmall / kAlign + 1> freed_{};  // by capacity, each linked through its first bytes

    static std::size_t rounded(std::size_t size) { return (std::max(size, kAlign) + kAlign - 1) / kAlign * kAlign; }
    static std::size_t& capacity(void* piece) { return *reinterpret_cast<std::size_t*>(static_cast<char*>(piece) - kAlign); }

    // A zeroed piece of at least `size` bytes.
    void* take(std::size_t size) {
        std::size_t cap = rounded(size);
        if (cap <= kSmall && freed_[cap / kAlign]) {
            void* piece = freed_[cap / kAlign];
            ASAN_UNPOISON_MEMORY_REGION(piece, cap);
            freed_[cap / kAlign] = *static_cast<void**>(piece);
            std::memset(piece, 0, cap);
            return piece;
        }
        std::size_t need = kAlign + cap;
        if (need > static_cast<std::size_t>(end_ - next_)) {
            bool own = need > kBlock / 4;  // a large piece gets a block of its own; the open one stays
            char* block = static_cast<char*>(std::calloc(1, own ? need : kBlock));
            if (block == nullptr) std::abort();  // as cmark's own allocator does
            blocks_.push_back(block);
            held_ += own ? need : kBlock;
            if (own) {
                capacity(block + kAlign) = cap;
                return block + kAlign;
            }
            ASAN_POISON_MEMORY_REGION(block, kBlock);
            next_ = block;
            end_ = block + kBlock;
        }
        ASAN_UNPOISON_MEMORY_REGION(next_, need);
        char* piece = next_ + kAlign;
        capacity(piece) = cap;
        next_ += need;
        last_ = piece;
        return piece;
    }

    void* grow(void* old, std::size_t size) {
        if (old == nullptr) return take(size);
        std::size_t& cap = capacity(old);
        if (size <= cap) return old;
        char* piece = static_cast<char*>(old);
        if (piece == last_ && rounded(size) <= static_cast<std::size_t>(end_ - piece)) {
            ASAN_UNPOISON_MEMORY_REGION(piece, rounded(size));
            cap = rounded(size);
            next_ = piece + cap;
            return old;
        }
        void* moved = take(size);
        std::memcpy(moved, old, cap);
        give_back(old);
        return moved;
    }

    void give_back(void* piece) {
        std::size_t cap = capacity(piece);
        if (cap > kSmall) return;
        if (piece == last_) last_ = nullptr;
        *static_cast<void**>(piece) = freed_[cap / kAlign];
        freed_[cap / kAlign] = piece;
        ASAN_POISON_MEMORY_REGION(piece, cap);
    }

    static void* arena_calloc(std::size_t count, std::size_t size) {
        if (size != 0 && count > std::numeric_limits<std::size_t>::max() / size) std::abort();
        return current_->take(count * size);
    }
    static void* arena_realloc(void* old, std::size_t size) { return current_->grow(old, size); }
    static void arena_free(void* piece) {
        if (piece) current_->give_back(piece);
    }
};

thread_local TreeArena* TreeArena::current_ = nullptr;

// CMARK_OPT_UNSAFE lets the writer print the HTML nodes this file makes itself; every raw HTML
// node of the document is removed before writing, and targets are checked here, not by cmark.
constexpr int kOptions = CMARK_OPT_FOOTNOTES | CMARK_OPT_UNSAFE;

std::string_view literal_of(cmark_node* node) {
    const char* s = cmark_node_get_literal(node);
    return s ? std::string_view(s) : std::string_view();
}

// The byte the writer prints for each block yet to be highlighted: one that UTF-8 never uses and
// the document does not hold. The writer copies the document's bytes as they are and adds only
// ASCII and UTF-8 of its own, so in the written page that byte marks exactly the placeholders, one
// per block, in the order of the document. None when the document holds all such bytes.
std::optional<char> placeholder_byte(std::string_view markdown) {
    for (unsigned byte = 0xFF; byte >= 0xF5; --byte) {
        if (markdown.find(static_cast<char>(byte)) == std::string_view::npos) return static_cast<char>(byte);
    }
    for (char byte : {'\xC0', '\xC1'}) {
        if (markdown.find(byte) == std::string_view::npos) return byte;
    }
    return std::nullopt;
}

// The highlighted form of a code block whose info names a grammar: one block, or for long code
// several in a row, cut at line ends, each closing the spans open at its end and the next opening
// them again (markdown::kMaxCodeBlockBytes).
std::string highlighted_block(std::string_view info, std::string_view code, const highlight::Grammar& grammar) {
    std::string spans = highlight::highlight_to_html(code, grammar);
    std::string open = "<div class=\"highlight\"><pre><code class=\"language-";
    open += escape_html(info);
    open += "\">";
    static constexpr std::string_view kClose = "</code></pre></div>";
    static constexpr std::string_view kEndSpan = "</span>";
    std::string html;
    html.reserve(spans.size() + open.size() + 80);
    html += open;
    if (spans.size() <= markdown::kMaxCodeBlockBytes) {
        html += spans;
        html += kClose;
        return html;
    }
    // The highlighter escapes its text, so a '<' in it starts one of its own tags.
    std::vector<std::string_view> open_spans;
    std::string_view all = spans;
    std::size_t piece = 0;
    for (std::size_t at = 0; at < all.size(); ++at) {
        if (all[at] == '<') {
            std::size_t end = all.find('>', at);
            if (end == std::string_view::npos) break;
            if (all.substr(at).starts_with(kEndSpan)) {
                if (!open_spans.empty()) open_spans.pop_back();
            } else {
                open_spans.push_back(all.substr(at, end + 1 - at));
            }
            at = end;
        } else if (all[at] == '\n' && at + 1 - piece >= markdown::kMaxCodeBlockBytes && at + 1 < all.size()) {
            html.append(all.substr(piece, at + 1 - piece));
            for (std::size_t i = 0; i < open_spans.size(); ++i) html += kEndSpan;
            html += kClose;
            html += open;
            for (std::string_view tag : open_spans) html += tag;
            piece = at + 1;
        }
    }
    html.append(all.substr(piece));
    html += kClose;
    return html;
}

// The text goes into the parser in pieces of this size.
constexpr std::size_t kFeedBytes = 256 * 1024;

constexpr std::size_t kParallelBytes = 64 * 1024;  // less fenced code than this: one thread
constexpr unsigned kMaxThreads = 4;

// Runs jobs 0..count-1 on the calling thread and up to `threads - 1` helpers; each job runs once.
// The first exception stops the rest and is rethrown here.
class JobRunner {
public:
    JobRunner(std::size_t count, std::function<void(std::size_t)> job) : count_(count), job_(std::move(job)) {}
    JobRunner(const JobRunner&) = delete;
    JobRunner& operator=(const JobRunner&) = delete;
    ~JobRunner() {
        next_.store(count_, std::memory_order_relaxed);
        for (std::thread& t : helpers_) t.join();
    }

    // Starts the helpers, which begin at once.
    void start(unsigned threads) {
        for (unsigned t = 1; t < threads; ++t) {
            try {
                helpers_.emplace_back([this] { work(); });
            } catch (const std::system_error&) {
                break;  // no thread to be had: the calling thread does the rest
            }
        }
    }

    // The calling thread takes its share; returns once every job is done.
    void finish() {
        work();
        for (std::thread& t : helpers_) t.join();
        helpers_.clear();
        if (failure_) std::rethrow_exception(failure_);
    }

private:
    std::size_t count_;
    std::function<void(std::size_t)> job_;
    std::atomic<std::size_t> next_{0};
    std::vector<std::thread> helpers_;
    std::mutex failure_lock_;
    std::exception_ptr failure_;

    void work() {
        try {
            for (std::size_t i; (i = next_.fetch_add(1, std::memory_order_relaxed)) < count_;) job_(i);
        } catch (...) {
            std::lock_guard<std::mutex> hold(failure_lock_);
            if (!failure_) failure_ = std::current_exception();
            next_.store(count_, std::memory_order_relaxed);
        }
    }
};

unsigned threads_for(std::size_t jobs, std::size_t bytes) {
    if (bytes < kParallelBytes || jobs < 2) return 1;
    return std::min({std::max(1u, std::thread::hardware_concurrency()), kMaxThreads, static_cast<unsigned>(jobs)});
}

// Fenced blocks found by a quick look at the source, highlighted on other threads while cmark
// parses. The look is simple (plain backtick or tilde fences, as cmark would take them outside
// block quotes), so a result is used only for a block whose info and text turn out to be exactly
// what was highlighted; anything else is highlighted afterwards as usual.
class EarlyBlocks {
public:
    explicit EarlyBlocks(std::string_view markdown) {
        if (markdown.size() < kParallelBytes || markdown.find('\r') != std::string_view::npos) return;
        find_fences(markdown);
        // No more than the blocks take in the document's allowance of highlighted code.
        std::size_t allowed = 0, left = markdown::kMaxHighlightedBytes;
        while (allowed < blocks_.size() && blocks_[allowed].code.size() <= left) left -= blocks_[allowed++].code.size();
        blocks_.resize(allowed);
        std::size_t bytes = 0;
        for (const Block& b : blocks_) bytes += b.code.size();
        unsigned threads = threads_for(blocks_.size(), bytes);
        if (threads < 2) {
            blocks_.clear();
            return;
        }
        html_.resize(blocks_.size());
        runner_ = std::make_unique<JobRunner>(blocks_.size(), [this](std::size_t i) {
            html_[i] = highlighted_block(blocks_[i].info, blocks_[i].code, *blocks_[i].grammar);
        });
        runner_->start(threads);
        for (std::size_t i = 0; i < blocks_.size(); ++i) index_.emplace(key(blocks_[i].info, blocks_[i].code), i);
    }

    static constexpr std::size_t kNone = static_cast<std::size_t>(-1);

    // The early block with exactly this info and text, or kNone.
    std::size_t find(std::string_view info, std::string_view code) const {
        if (index_.empty()) return kNone;
        auto it = index_.find(key(info, code));
        return it == index_.end() ? kNone : it->second;
    }

    // Waits for (and helps with) the early work; afterwards html() may be used.
    void finish() {
        if (!runner_) return;
        runner_->finish();
        runner_.reset();
    }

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

    static std::string key(std::string_view info, std::string_view code) {
        std::string k;
        k.reserve(info.size() + 1 + code.size());
        k.append(info);
        k += '\0';
        k.append(code);
        return k;
    }

    void find_fences(std::string_view md) {
        bool open = false;
        char fence_char = 0;
        std::size_t fence_len = 0, indent = 0;
        const highlight::Grammar* grammar = nullptr;
        bool usable = true;
        Block block;
        auto close = [&] {
            if (grammar && usable) {
                block.grammar = grammar;
                blocks_.push_back(std::move(block));
            }
            block = Block{};
            open = false;
        };
        std::size_t pos = 0;
        while (pos < md.size()) {
            std::size_t nl = md.find('\n', pos);
            std::size_t end = nl == std::string_view::npos ? md.size() : nl;
            std::string_view line = md.substr(pos, end - pos);
            pos = nl == std::string_view::npos ? md.size() : nl + 1;
            std::size_t spaces = line.find_first_not_of(' ');
            if (spaces == std::string_view::npos) spaces = line.size();
            std::string_view rest = line.substr(spaces);
            std::size_t run = 0;
            char c = rest.empty() ? '\0' : rest[0];
            if (c == '`' || c == '~') run = std::min(rest.find_first_not_of(c), rest.size());
            if (open) {
                if (c == fence_char && run >= fence_len && spaces <= indent + 3 &&
                    rest.find_first_not_of(" \t", run) == std::string_view::npos) {
                    close();
                    continue;
                }
                // The text keeps what lies beyond the opening fence's indentation.
                std::size_t strip = std::min(spaces, indent);
                if (strip < indent && !line.empty() && line[strip] == '\t') usable = false;
                block.code.append(line.substr(strip));
                block.code += '\n';
                continue;
            }
            if (run < 3 || line.find('\t') < spaces) continue;
            std::string_view info = rest.substr(run);
            if (c == '`' && info.find('`') != std::string_view::npos) continue;
            std::size_t a = info.find_first_not_of(" \t");
            std::size_t b = info.find_last_not_of(" \t");
            info = a == std::string_view::npos ? std::string_view() : info.substr(a, b - a + 1);
            open = true;
            fence_char = c;
            fence_len = run;
            indent = spaces;
            usable = info.find_first_of("\\&") == std::string_view::npos;
            grammar = info.empty() ? nullptr : highlight::find_grammar(info);
            block.info.assign(info);
        }
        if (open) close();  // a fence left open runs to the end of the document
    }
};

// The fenced blocks with a known language, in the order of the document, each with its highlighted
// form: from the early results where they match, the rest highlighted here, spread over a few
// threads when there is much of it (blocks are independent, and the highlighter keeps its working
// state per thread).
class CodeBlocks {
public:
    // `mem` is the tree's.
    CodeBlocks(EarlyBlocks& early, cmark_mem* mem, std::optional<char> placeholder)
        : early_(early), mem_(mem), placeholder_(placeholder) {}

    // Puts a placeholder in the place of a block whose info names a grammar; any other block stays
    // for the writer, which prints it plain with the info's first word as its class. Without a
    // placeholder byte, the placeholder is filled in the tree before the page is written.
    void take(cmark_node* node) {
        const char* info_text = cmark_node_get_fence_info(node);
        std::string_view info = info_text ? std::string_view(info_text) : std::string_view();
        const highlight::Grammar* grammar = highlight::find_grammar(info);
        if (grammar == nullptr) return;
        // Past the document's allowance of highlighted code, blocks are written plain.
        std::size_t code_size = literal_of(node).size();
        if (code_size > highlight_left_) {
            highlight_left_ = 0;
            return;
        }
        highlight_left_ -= code_size;
        cmark_node* placeholder = cmark_node_new_with_mem(CMARK_NODE_HTML_BLOCK, mem_);
        const char text[] = {placeholder_.value_or('\0'), '\0'};
        cmark_node_set_literal(placeholder, text);
        if (!cmark_node_replace(node, placeholder)) {
            cmark_node_free(placeholder);
            return;
        }
        removed_.emplace_back(node);
        placeholders_.push_back(placeholder);
        std::string_view code = literal_of(node);
        std::size_t early = early_.find(info, code);
        if (early != EarlyBlocks::kNone) {
            order_.push_back({true, early});
            return;
        }
        order_.push_back({false, jobs_.size()});
        jobs_.push_back({info, code, grammar});
        job_bytes_ += code.size();
    }

    // Starts highlighting the blocks the early look did not find.
    void start() {
        late_html_.resize(jobs_.size());
        runner_ = std::make_unique<JobRunner>(jobs_.size(), [this](std::size_t j) {
            late_html_[j] = highlighted_block(jobs_[j].info, jobs_[j].code, *jobs_[j].grammar);
        });
        runner_->start(threads_for(jobs_.size(), job_bytes_));
    }

    // Whether the blocks go into the written page rather than into the tree.
    bool fill_page() const { return placeholder_.has_value(); }

    // Waits for (and helps with) the highlighting, then puts each block in its placeholder node.
    void fill_tree() {
        finish();
        for (std::size_t i = 0; i < order_.size(); ++i) cmark_node_set_literal(placeholders_[i], html_of(order_[i]).c_str());
    }

    // Waits for (and helps with) the highlighting, then puts each block in its placeholder's place
    // in the written page.
    std::string fill(std::string page) {
        if (!placeholder_) return page;
        finish();
        std::size_t size = page.size();
        for (const Slot& slot : order_) size += html_of(slot).size();
        std::string out;
        out.reserve(size);
        std::size_t pos = 0;
        for (const Slot& slot : order_) {
            std::size_t at = page.find(*placeholder_, pos);
            if (at == std::string_view::npos) break;
            out.append(page, pos, at - pos);
            out += html_of(slot);
            pos = at + 1;
        }
        out.append(page, pos, std::string_view::npos);
        return out;
    }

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
    std::vector<std::unique_ptr<cmark_node, NodeDeleter>> removed_;  // the jobs' text lives here
    std::vector<cmark_node*> placeholders_;  // in the tree, one for each of order_
    std::vector<Slot> order_;
    std::vector<Job> jobs_;
    std::size_t job_bytes_ = 0;
    std::vector<std::string> late_html_;
    std::unique_ptr<JobRunner> runner_;
    std::size_t highlight_left_ = markdown::kMaxHighlightedBytes;

    void finish() {
        runner_->finish();
        early_.finish();
    }

    const std::string& html_of(const Slot& slot) const {
        return slot.early ? early_.html(slot.index) : late_html_[slot.index];
    }
};

struct TreeFacts {
    bool has_footnotes = false;
};

// Targets outside the safe schemes are neutralised here already, so that nothing later can act on
// them; those the caller asked to keep stay for the attribute pass, which neutralises them too.
TreeFacts rewrite_tree(cmark_node* root, CodeBlocks& code, const MarkdownOptions& options) {
    TreeFacts facts;
    std::vector<cmark_node*> raw_html;
    std::vector<cmark_node*> code_blocks;
    {
        std::unique_ptr<cmark_iter, IterDeleter> it(cmark_iter_new(root));
        for (cmark_event_type ev; (ev = cmark_iter_next(it.get())) != CMARK_EVENT_DONE;) {
            if (ev != CMARK_EVENT_ENTER) continue;
            cmark_node* node = cmark_iter_get_node(it.get());
            switch (cmark_node_get_type(node)) {
                case CMARK_NODE_HTML_BLOCK:
                case CMARK_NODE_HTML_INLINE:
                    raw_html.push_back(node);
                    break;
                case CMARK_NODE_CODE_BLOCK: {
                    const char* info = cmark_node_get_fence_info(node);
                    if (info != nullptr && *info != '\0') code_blocks.push_back(node);
                    break;
                }
                case CMARK_NODE_LINK: {
                    const char* url = cmark_node_get_url(node);
                    std::string_view target = url ? url : "";
                    if (markdown::is_safe_href(target)) break;
                    if (!(options.keep_targets && markdown::is_local_target(target))) cmark_node_set_url(node, "#");
                    break;
                }
                case CMARK_NODE_IMAGE: {
                    const char* url = cmark_node_get_url(node);
                    std::string_view target = url ? url : "";
                    if (markdown::is_safe_img_src(target)) break;
                    if (!(options.keep_targets && markdown::is_local_target(target))) cmark_node_set_url(node, "");
                    break;
                }
                case CMARK_NODE_FOOTNOTE_REFERENCE:
                case CMARK_NODE_FOOTNOTE_DEFINITION:
                    facts.has_footnotes = true;
                    break;
                default:
                    break;
            }
        }
    }
    for (cmark_node* node : raw_html) {
        cmark_node_unlink(node);
        cmark_node_free(node);
    }
    for (cmark_node* node : code_blocks) code.take(node);
    return facts;
}

// Gives the writer's footnote markup the classes the viewer's stylesheet styles. Raw HTML is gone
// and text is escaped, so these tag texts can only come from the writer itself.
std::string add_footnote_classes(std::string_view html) {
    static constexpr std::string_view kRef = "<sup class=\"footnote-ref\"><a ";
    static constexpr std::string_view kRefNew = "<sup class=\"footnote-reference\"><a ";
    static constexpr std::string_view kDef = "<li id=\"fn-";
    static constexpr std::string_view kDefNew = "<li class=\"footnote-definition\" id=\"fn-";
    std::string out;
    out.reserve(html.size() + html.size() / 16);
    size_t pos = 0;
    while (pos < html.size()) {
        size_t lt = html.find('<', pos);
        if (lt == std::string_view::npos) break;
        out.append(html, pos, lt - pos);
        std::string_view rest = html.substr(lt);
        if (rest.starts_with(kRef)) {
            out += kRefNew;
            pos = lt + kRef.size();
        } else if (rest.starts_with(kDef)) {
            out += kDefNew;
            pos = lt + kDef.size();
        } else {
            out.push_back('<');
            pos = lt + 1;
        }
    }
    out.append(html, pos, std::string_view::npos);
    return out;
}

}  // namespace

std::string parse_markdown(std::string_view markdown) { return parse_markdown(markdown, MarkdownOptions{}); }

std::string parse_markdown_with_theme(std::string_view markdown, std::optional<std::string_view>) {
    return parse_markdown(markdown, MarkdownOptions{});
}

std::string parse_markdown(std::string_view markdown, const MarkdownOptions& options) {
    register_extensions_once();
    markdown::InputCost cost = markdown::input_cost(markdown);
    if (markdown::too_large(cost)) return markdown::too_large_notice();
    TreeArena arena;
    std::unique_ptr<cmark_parser, ParserDeleter> parser(cmark_parser_new_with_mem(kOptions, arena.mem()));
    for (const char* name : {"table", "strikethrough", "tasklist"}) {
        if (cmark_syntax_extension* ext = cmark_find_syntax_extension(name)) {
            cmark_parser_attach_syntax_extension(parser.get(), ext);
        }
    }
    EarlyBlocks early(markdown);
    // The block nodes are made as the text goes in: a piece at a time, so that a document whose tree
    // would outgrow its bound is given up while that is still small.
    for (std::size_t at = 0; at < markdown.size(); at += kFeedBytes) {
        std::string_view piece = markdown.substr(at, kFeedBytes);
        cmark_parser_feed(parser.get(), piece.data(), piece.size());
        if (markdown::too_large(cost, arena.held())) return markdown::too_large_notice();
    }
    std::unique_ptr<cmark_node, NodeDeleter> doc;
    {
        // cmark-gfm marks the extensions' inline characters (strikethrough's ~) in a process-wide
        // table when its inline pass starts and clears them when it ends, so two documents in that
        // pass at once would unmark each other's characters: it runs one document at a time.
        static std::mutex inline_pass;
        std::lock_guard<std::mutex> hold(inline_pass);
        doc.reset(cmark_parser_finish(parser.get()));
    }
    markdown::flatten_deep_nesting(doc.get());
    markdown::cut_long_tables(doc.get(), arena.mem(), markdown);
    markdown::split_long_paragraphs(doc.get(), arena.mem());
    markdown::split_long_lists(doc.get(), arena.mem());
    CodeBlocks code(early, arena.mem(), placeholder_byte(markdown));
    TreeFacts facts = rewrite_tree(doc.get(), code, options);
    markdown::split_long_code_blocks(doc.get(), arena.mem());
    code.start();
    if (!code.fill_page()) code.fill_tree();

    std::string page;
    {
        cmark_llist* extensions = cmark_parser_get_syntax_extensions(parser.get());
        std::unique_ptr<char, CharDeleter> written(
            cmark_render_html_with_mem(doc.get(), kOptions, extensions, cmark_get_default_mem_allocator()));
        // Their memory is the arena's, given back whole at the end.
        doc.release();
        parser.release();
        std::string_view html(written.get());
        page = facts.has_footnotes ? markdown::rewrite_attributes(add_footnote_classes(html), options.keep_targets)
                                   : markdown::rewrite_attributes(html, options.keep_targets);
    }
    return code.fill(std::move(page));
}

}  // namespace sablet
