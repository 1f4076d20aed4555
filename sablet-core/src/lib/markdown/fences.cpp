#include "markdown/fences.hpp"

#include <algorithm>
#include <atomic>
#include <exception>
#include <functional>
#include <mutex>
#include <system_error>
#include <thread>

#include "sablet/html.hpp"

namespace sablet::markdown {
namespace {

std::string_view literal_of(cmark_node* node) {
    const char* s = cmark_node_get_literal(node);
    return s ? std::string_view(s) : std::string_view();
}

// The highlighted form of a code block whose info names a grammar: one block, or for long code
// several in a row, cut at line ends, each closing the spans open at its end and the next opening
// them again (kMaxCodeBlockBytes).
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
    if (spans.size() <= kMaxCodeBlockBytes) {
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
        } else if (all[at] == '\n' && at + 1 - piece >= kMaxCodeBlockBytes && at + 1 < all.size()) {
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

constexpr std::size_t kParallelBytes = 64 * 1024;  // less fenced code than this: one thread
constexpr unsigned kMaxThreads = 4;

}  // namespace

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

namespace {

unsigned threads_for(std::size_t jobs, std::size_t bytes) {
    if (bytes < kParallelBytes || jobs < 2) return 1;
    return std::min({std::max(1u, std::thread::hardware_concurrency()), kMaxThreads, static_cast<unsigned>(jobs)});
}

// Fenced blocks found by a quick look at the source, highlighted on other threads while cmark
// parses. The look is simple (plain backtick or tilde fences, as cmark would take them outside
// block quotes), so a result is used only for a block whose info and text turn out to be exactly
// what was highlighted; anything else is highlighted afterwards as usual.

}  // namespace

std::optional<char> placeholder_byte(std::string_view markdown) {
    for (unsigned byte = 0xFF; byte >= 0xF5; --byte) {
        if (markdown.find(static_cast<char>(byte)) == std::string_view::npos) return static_cast<char>(byte);
    }
    for (char byte : {'\xC0', '\xC1'}) {
        if (markdown.find(byte) == std::string_view::npos) return byte;
    }
    return std::nullopt;
}

EarlyBlocks::EarlyBlocks(std::string_view markdown) {
    if (markdown.size() < kParallelBytes || markdown.find('\r') != std::string_view::npos) return;
    find_fences(markdown);
    // No more than the blocks take in the document's allowance of highlighted code.
    std::size_t allowed = 0, left = kMaxHighlightedBytes;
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

EarlyBlocks::~EarlyBlocks() = default;

std::size_t EarlyBlocks::find(std::string_view info, std::string_view code) const {
    if (index_.empty()) return kNone;
    auto it = index_.find(key(info, code));
    return it == index_.end() ? kNone : it->second;
}

void EarlyBlocks::finish() {
    if (!runner_) return;
    runner_->finish();
    runner_.reset();
}

std::string EarlyBlocks::key(std::string_view info, std::string_view code) {
    std::string k;
    k.reserve(info.size() + 1 + code.size());
    k.append(info);
    k += '\0';
    k.append(code);
    return k;
}

void EarlyBlocks::find_fences(std::string_view md) {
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


// The fenced blocks with a known language, in the order of the document, each with its highlighted
// form: from the early results where they match, the rest highlighted here, spread over a few
// threads when there is much of it (blocks are independent, and the highlighter keeps its working
// state per thread).
CodeBlocks::CodeBlocks(EarlyBlocks& early, cmark_mem* mem, std::optional<char> placeholder)
    : early_(early), mem_(mem), placeholder_(placeholder) {}

CodeBlocks::~CodeBlocks() {
    runner_.reset();  // its jobs read the removed nodes' text
    for (cmark_node* node : removed_) cmark_node_free(node);
}

void CodeBlocks::take(cmark_node* node) {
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

void CodeBlocks::start() {
    late_html_.resize(jobs_.size());
    runner_ = std::make_unique<JobRunner>(jobs_.size(), [this](std::size_t j) {
        late_html_[j] = highlighted_block(jobs_[j].info, jobs_[j].code, *jobs_[j].grammar);
    });
    runner_->start(threads_for(jobs_.size(), job_bytes_));
}

void CodeBlocks::fill_tree() {
    finish();
    for (std::size_t i = 0; i < order_.size(); ++i) cmark_node_set_literal(placeholders_[i], html_of(order_[i]).c_str());
}

std::string CodeBlocks::fill(std::string page, const std::vector<std::size_t>* present) {
    if (!placeholder_) return page;
    finish();
    std::size_t size = page.size();
    for (const Slot& slot : order_) size += html_of(slot).size();
    std::string out;
    out.reserve(size);
    std::size_t pos = 0;
    std::size_t count = present ? present->size() : order_.size();
    for (std::size_t i = 0; i < count; ++i) {
        std::size_t index = present ? (*present)[i] : i;
        if (index >= order_.size()) break;
        std::size_t at = page.find(*placeholder_, pos);
        if (at == std::string_view::npos) break;
        out.append(page, pos, at - pos);
        out += html_of(order_[index]);
        pos = at + 1;
    }
    out.append(page, pos, std::string_view::npos);
    return out;
}

void CodeBlocks::finish() {
    runner_->finish();
    early_.finish();
}

const std::string& CodeBlocks::html_of(const Slot& slot) const {
    return slot.early ? early_.html(slot.index) : late_html_[slot.index];
}

}  // namespace sablet::markdown
