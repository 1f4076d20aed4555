// The tokenizer: lines in, tokens out to a writer. Each rule's scanner picks the earliest match,
// the first pattern winning ties; a search's result is kept per thread for the rest of the line
// (a regex that matched later than where the next scan starts gives that same match again), a
// search looks no further than the best match found so far and remembers how far it looked, and
// regexes that cannot match in a line are ruled out from their facts before any search.
#include "highlight/tokenizer.hpp"

#include <sys/types.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <deque>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "highlight/budget.hpp"
#include "highlight/captures.hpp"
#include "highlight/line_memo.hpp"
#include "highlight/regex_seam.hpp"
#include "highlight/rule_stack.hpp"

namespace sablet::highlight::engine {
namespace {

// The last occurrence of byte b in p[0, n), or nullptr.
const char* last_byte(const char* p, unsigned char b, std::size_t n) {
#if defined(__GLIBC__)
    return static_cast<const char*>(memrchr(p, b, n));
#else
    while (n > 0) {
        if (static_cast<unsigned char>(p[--n]) == b) return p + n;
    }
    return nullptr;
#endif
}

// What the last search of a regex in a scan call (its serial) found: the leftmost match at or
// after `from`, or none (start -1) starting before `until`.
struct CacheEntry {
    std::uint64_t serial = 0;
    int from = 0;
    int start = -1;
    int until = 0;
    seam::Groups* region = nullptr;
    // Where the regex's run of bytes last starts in line `run_line` (kept in the slot's first entry).
    std::uint64_t run_line = 0;
    int run_last = -1;
};

struct NodeKey {
    const ScopeNode* parent;
    const Scope* scope;
    bool operator==(const NodeKey&) const = default;
};
struct NodeKeyHash {
    std::size_t operator()(const NodeKey& k) const {
        return std::hash<const void*>()(k.parent) * 31 + std::hash<const void*>()(k.scope);
    }
};

// What a thread keeps of its work with one grammar from one text to the next: the scope nodes,
// the scopes named from captures, and the line memo, whose states and records point into both.
// Texts in one language share many lines (the same example in two module systems, the same
// imports), which are then replayed instead of tokenized.
struct GrammarMemory {
    explicit GrammarMemory(std::uint64_t grammar) : grammar_id(grammar) {}
    std::uint64_t grammar_id;  // CompiledGrammar::id: an address may be reused by a later grammar
    std::deque<ScopeNode> nodes;
    std::unordered_map<NodeKey, const ScopeNode*, NodeKeyHash> node_index;
    // The nodes last found, in front of the index: a text pushes the same few names again and again.
    std::array<const ScopeNode*, 512> recent{};
    std::deque<Scope> dynamic_scopes;
    std::unordered_map<std::string, const Scope*> dynamic_scope_index;
    LineMemo memo;
};

// More scope nodes than this (names made from captures can keep adding some) and a grammar's
// memory starts afresh, as it does once its memo is full.
constexpr std::size_t kMaxKeptNodes = std::size_t{1} << 16;

// The entries of a scanner that may match in a scan call (its serial) from `pos` on: a search
// only moves forward, so what cannot match at the first look cannot match later either.
struct Live {
    std::uint64_t serial = 0;
    std::vector<std::uint32_t> entries;
};

struct ThreadState {
    seam::Limits* limits = nullptr;
    std::unordered_map<const CompiledGrammar*, std::vector<CacheEntry>> caches;
    std::unordered_map<const CompiledGrammar*, std::unique_ptr<GrammarMemory>> memories;
    int tokenizers = 0;  // alive on this thread
    std::unordered_map<std::string, std::unique_ptr<Regex>> dynamic;
    seam::Groups* scratch = nullptr;
    std::uint64_t serial = 0;
    std::uint64_t lines = 0;  // lines tokenized by this thread, numbering them across calls
    // The working lists of a line's scans, kept from one text to the next: many texts (the code
    // blocks of a document) are a few lines long. A line is tokenized before the next one starts,
    // and a serial belongs to one grammar's tokenizer, so the texts of this thread share them.
    std::vector<Live> live;  // by scanner id
    std::vector<std::uint32_t> unknown;
    std::vector<std::vector<CaptureIndex>> caps_pool = std::vector<std::vector<CaptureIndex>>(kMaxCaptureDepth + 2);

    ThreadState() {
        limits = seam::new_limits(kRetryLimitInMatch, kRetryLimitInSearch);
        scratch = seam::new_groups();
    }
    ~ThreadState() {
        for (auto& [g, v] : caches) {
            for (auto& e : v) {
                seam::release(e.region);
            }
        }
        seam::release(scratch);
        seam::release(limits);
    }
};

ThreadState& thread_state() {
    thread_local ThreadState state;
    return state;
}

}  // namespace

class LineTokenizer::Impl {
public:
    Impl(const CompiledGrammar& g, Writer& w) : g_(g), w_(w), ts_(thread_state()) {
        auto& cache = ts_.caches[&g];
        if (cache.size() < static_cast<std::size_t>(g.regex_count) * 4) cache.resize(static_cast<std::size_t>(g.regex_count) * 4);
        cache_ = cache.data();
        if (ts_.tokenizers++ > 0) {
            // Another text of this thread is still being tokenized: this one keeps its own memory.
            own_memory_ = std::make_unique<GrammarMemory>(g.id);
            mem_ = own_memory_.get();
        } else {
            if (ts_.dynamic.size() > 2000) {
                // Frames and remembered states of earlier calls point to these regexes.
                ts_.dynamic.clear();
                ts_.memories.clear();
            }
            auto& kept = ts_.memories[&g];
            if (!kept || kept->grammar_id != g.id || kept->memo.full() || kept->nodes.size() > kMaxKeptNodes)
                kept = std::make_unique<GrammarMemory>(g.id);
            mem_ = kept.get();
        }
        root_ = node(nullptr, g.root_scope);
        stack_.push_back(Frame{g.root_id, -1, -1, false, nullptr, root_, root_});
    }

    ~Impl() { --ts_.tokenizers; }
    Impl(const Impl&) = delete;
    Impl& operator=(const Impl&) = delete;

    // Tokenizes one line, which ends with "\n".
    void line(const char* text, int len, bool first_line) {
        if (!first_line) {
            for (auto& f : stack_) {
                f.enter_pos = -1;
                f.anchor_pos = -1;
            }
        }
        scans_ = 0;
        line_budget_.reset();  // started on the line's first time check
        // Only the bytes of the previous line have a position to forget.
        for (std::size_t w = 0; w < 4; ++w) {
            for (std::uint64_t bits = line_mask_[w]; bits; bits &= bits - 1)
                last_[w * 64 + static_cast<std::size_t>(__builtin_ctzll(bits))] = -1;
        }
        line_mask_ = {0, 0, 0, 0};
        for (int i = 0; i < len; ++i) {
            auto b = static_cast<unsigned char>(text[i]);
            line_mask_[b / 64] |= std::uint64_t{1} << (b % 64);
            last_[b] = i;
        }
        line_ascii_ = (line_mask_[2] | line_mask_[3]) == 0;
        line_text_ = text;
        line_len_ = len;
        line_id_ = ++ts_.lines;
        // A short line seen before in the same state gives the same tokens and the same next state.
        bool memo = !first_line && len <= LineMemo::kMaxLine;
        if (memo) {
            std::uint32_t state = current_state();
            memo = state != LineMemo::kNoState;
            if (memo) {
                if (const LineMemo::Slot* seen = mem_->memo.find(state, text, len)) {
                    const LineMemo::Token* tokens = seen->record->tokens();
                    for (std::uint32_t i = 0; i < seen->record->count; ++i) {
                        w_.produce(&mem_->nodes[tokens[i].scopes], static_cast<int>(tokens[i].end));
                    }
                    stack_ = mem_->memo.state(seen->next_state);
                    state_ = seen->next_state;
                    return;
                }
                memo = !mem_->memo.full();
            }
        }
        state_ = LineMemo::kNoState;
        recording_ = memo;
        recorded_.clear();
        tokenize_string(text, len, first_line, 0, stack_, true, 0);
        recording_ = false;
        if (memo && scans_ <= kMaxScansPerLine) remember_line();
    }

    const ScopeNode* current() const { return stack_.back().content_scopes; }

    std::uint32_t keep(const ScopeNode* open, KeptStates& states) {
        if (keeping_ != &states) {
            keeping_ = &states;
            kept_stack_.clear();
            kept_links_.clear();
            kept_scopes_.clear();
            kept_ends_.clear();
        }
        // Only the frames above those the last kept stack has in common with this one are new.
        std::size_t same = 0;
        const std::size_t common = std::min(stack_.size(), kept_stack_.size());
        while (same < common && same_state(stack_[same], kept_stack_[same])) ++same;
        kept_stack_.resize(same);
        kept_links_.resize(same);
        for (std::size_t i = same; i < stack_.size(); ++i) {
            const Frame& f = stack_[i];
            KeptStates::FrameLink link{i > 0 ? kept_links_[i - 1] : 0, f.rule, keep_end(f.end_rule, states),
                                       keep_scopes(f.name_scopes, states), keep_scopes(f.content_scopes, states),
                                       f.captured_eol ? 1u : 0u};
            kept_links_.push_back(states.frame_link(link));
            kept_stack_.push_back(f);
        }
        states.kept_.push_back(KeptStates::Kept{kept_links_.back(), keep_scopes(open, states)});
        return static_cast<std::uint32_t>(states.kept_.size() - 1);
    }

    const ScopeNode* restore(const KeptStates& states, std::uint32_t state) {
        const KeptStates::Kept& kept = states.kept_[state];
        // Scope chains are mostly shared from frame to frame: each link is made into a node once.
        std::unordered_map<std::uint32_t, const ScopeNode*> made;
        std::unordered_map<std::uint32_t, const Scope*> named;
        std::vector<std::uint32_t> path;
        auto scopes = [&](std::uint32_t link) -> const ScopeNode* {
            path.clear();
            const ScopeNode* n = nullptr;
            for (; link != 0; link = states.scopes_[link - 1].parent) {
                auto it = made.find(link);
                if (it != made.end()) {
                    n = it->second;
                    break;
                }
                path.push_back(link);
            }
            for (std::size_t i = path.size(); i-- > 0;) {
                const std::uint32_t name = states.scopes_[path[i] - 1].name;
                auto [scope, fresh] = named.try_emplace(name, nullptr);
                if (fresh) scope->second = dynamic_scope(states.texts_[name]);
                n = node(n, scope->second);
                made.emplace(path[i], n);
            }
            return n;
        };
        std::vector<std::uint32_t> frames;
        for (std::uint32_t f = kept.top; f != 0; f = states.frames_[f - 1].below) frames.push_back(f);
        stack_.clear();
        for (std::size_t i = frames.size(); i-- > 0;) {
            const KeptStates::FrameLink& link = states.frames_[frames[i] - 1];
            Frame f{link.rule, -1, -1, link.captured_eol != 0, nullptr, nullptr, nullptr};
            if (link.end != 0) f.end_rule = dynamic_regex(states.texts_[link.end - 1]);
            f.name_scopes = scopes(link.name);
            f.content_scopes = scopes(link.content);
            stack_.push_back(f);
        }
        state_ = LineMemo::kNoState;
        return scopes(kept.open);
    }

private:
    const CompiledGrammar& g_;
    Writer& w_;
    ThreadState& ts_;
    CacheEntry* cache_ = nullptr;
    Stack stack_;
    const ScopeNode* root_ = nullptr;
    std::size_t scans_ = 0;
    std::vector<CaptureIndex> caps_;
    std::array<std::uint64_t, 4> line_mask_{};  // bytes present in the current line
    std::array<int, 256> last_ = [] {
        std::array<int, 256> a{};
        a.fill(-1);
        return a;
    }();  // the last position of each byte in the current line, or -1
    bool line_ascii_ = false;
    const char* line_text_ = nullptr;  // the current line, for the byte runs regexes need
    int line_len_ = 0;

    std::vector<Live>& live_ = ts_.live;

    const std::vector<std::uint32_t>& live_entries(const Scanner& sc, std::uint64_t serial, int pos) {
        if (static_cast<std::size_t>(sc.id) >= live_.size()) live_.resize(static_cast<std::size_t>(sc.id) + 16);
        Live& lv = live_[static_cast<std::size_t>(sc.id)];
        if (lv.serial == serial) return lv.entries;
        lv.serial = serial;
        lv.entries.clear();
        for (std::uint32_t i : sc.by_cost) {
            // A frame's own end pattern is checked when used.
            if (static_cast<int>(i) != sc.dynamic_index && cannot_match(*sc.regexes[i], pos)) continue;
            lv.entries.push_back(i);
        }
        return lv.entries;
    }

    // True when the regex cannot match in this line from `pos` on: it matches only at the start,
    // or no byte of the line can start a match, or a byte it needs is missing further on.
    bool cannot_match(const Regex& rx, int pos) {
        if (rx.line_start && pos > 0) return true;
        const auto& f = rx.first_bytes;
        if (rx.first_known && !((f[0] & line_mask_[0]) | (f[1] & line_mask_[1]) | (f[2] & line_mask_[2]) |
                                (f[3] & line_mask_[3])))
            return true;
        return lacks_required(rx, pos);
    }

    // Where the regex's run of bytes last starts in the line, or -1; found once per line.
    int last_run_start(const Regex& rx) {
        CacheEntry* seen = rx.slot >= 0 ? &cache_[static_cast<std::size_t>(rx.slot) * 4] : nullptr;
        if (seen && seen->run_line == line_id_) return seen->run_last;
        const int n = rx.run_length;
        auto in = [&](int k, char c) {
            auto b = static_cast<unsigned char>(c);
            return (rx.run[static_cast<std::size_t>(k)][b >> 6] >> (b & 63)) & 1;
        };
        auto rest_follows = [&](int i) {
            int k = 1;
            while (k < n && in(k, line_text_[i + k])) ++k;
            return k == n;
        };
        int last = -1;
        if (rx.run_first_only >= 0) {
            // Most runs start with one particular byte: look for it from the end.
            std::size_t span = line_len_ >= n ? static_cast<std::size_t>(line_len_ - n + 1) : 0;
            while (last < 0 && span > 0) {
                const char* at = last_byte(line_text_, static_cast<unsigned char>(rx.run_first_only), span);
                if (!at) break;
                int i = static_cast<int>(at - line_text_);
                if (rest_follows(i)) last = i;
                span = static_cast<std::size_t>(i);
            }
        } else {
            for (int i = line_len_ - n; i >= 0 && last < 0; --i) {
                if (in(0, line_text_[i]) && rest_follows(i)) last = i;
            }
        }
        if (seen) {
            seen->run_line = line_id_;
            seen->run_last = last;
        }
        return last;
    }
    std::uint64_t line_id_ = 0;  // the current line's number in this thread

    // True when some byte set the regex needs has no byte at or after `from`: no match from there.
    bool lacks_required(const Regex& rx, int from) {
        const unsigned char* b = rx.required_bytes.data();
        for (std::size_t k = 0; k < rx.required_count; ++k) {
            const unsigned char* end = b + rx.required_sizes[k];
            bool ahead = false;
            for (; b < end; ++b) {
                if (last_[*b] >= from) {
                    ahead = true;
                    b = end;
                    break;
                }
            }
            if (!ahead) return true;
        }
        return rx.run_length != 0 && last_run_start(rx) < from;
    }
    std::optional<CpuBudget> line_budget_;

    // The line's budget starts at its first check (after a few dozen searches) rather than at
    // every line: most lines never get that far.
    bool past_line_deadline() {
        if (!line_budget_) {
            line_budget_.emplace(kLineBudgetSeconds);
            return false;
        }
        return line_budget_->spent();
    }
    GrammarMemory* mem_ = nullptr;
    std::unique_ptr<GrammarMemory> own_memory_;

    // What keeping states into `keeping_` has found so far: the stack kept last with the links of
    // its frames, and the links of the scope nodes and end patterns met, which are this
    // tokenizer's own and stay where they are while it lives.
    const KeptStates* keeping_ = nullptr;
    Stack kept_stack_;
    std::vector<std::uint32_t> kept_links_;
    std::unordered_map<const ScopeNode*, std::uint32_t> kept_scopes_;
    std::unordered_map<const Regex*, std::uint32_t> kept_ends_;

    static bool same_state(const Frame& a, const Frame& b) {
        return a.rule == b.rule && a.captured_eol == b.captured_eol && a.end_rule == b.end_rule &&
               a.name_scopes == b.name_scopes && a.content_scopes == b.content_scopes;
    }

    std::uint32_t keep_end(const Regex* end, KeptStates& states) {
        if (!end) return 0;
        auto [at, fresh] = kept_ends_.try_emplace(end, 0);
        if (fresh) at->second = states.text(end->source) + 1;
        return at->second;
    }

    std::uint32_t keep_scopes(const ScopeNode* leaf, KeptStates& states) {
        std::vector<const ScopeNode*> path;
        std::uint32_t link = 0;
        for (const ScopeNode* n = leaf; n; n = n->parent) {
            auto it = kept_scopes_.find(n);
            if (it != kept_scopes_.end()) {
                link = it->second;
                break;
            }
            path.push_back(n);
        }
        for (std::size_t i = path.size(); i-- > 0;) {
            link = states.scope_link(KeptStates::ScopeLink{link, states.text(path[i]->scope->name)});
            kept_scopes_.emplace(path[i], link);
        }
        return link;
    }
    std::uint32_t state_ = LineMemo::kNoState;  // the number of stack_'s state, when known
    bool recording_ = false;
    std::vector<LineMemo::Token> recorded_;

    // The number of stack_'s state, numbering it if it is new; kNoState once too many are known.
    std::uint32_t current_state() {
        if (state_ != LineMemo::kNoState) return state_;
        return state_ = mem_->memo.number(stack_);
    }

    // Keeps the line just tokenized (the memo's last lookup) with its tokens.
    void remember_line() {
        std::uint32_t next = current_state();
        if (next == LineMemo::kNoState) return;
        mem_->memo.remember(next, recorded_);
    }
    std::vector<CaptureIndex> saved_caps_, injection_caps_;
    bool own_saved_ = false;
    std::vector<const std::string*> scope_names_;
    // Capture indices of the current match, one buffer per capture nesting depth.
    std::vector<std::vector<CaptureIndex>>& caps_pool_ = ts_.caps_pool;

    const ScopeNode* node(const ScopeNode* parent, const Scope* scope) {
        const auto mix = reinterpret_cast<std::uintptr_t>(parent) * 31 + reinterpret_cast<std::uintptr_t>(scope);
        const ScopeNode*& recent = mem_->recent[(mix >> 4) % mem_->recent.size()];
        if (recent && recent->parent == parent && recent->scope == scope) return recent;
        NodeKey key{parent, scope};
        auto it = mem_->node_index.find(key);
        if (it != mem_->node_index.end()) return recent = it->second;
        auto& nodes = mem_->nodes;
        nodes.push_back(ScopeNode{parent, scope, parent ? parent->depth + 1 : 1, static_cast<std::uint32_t>(nodes.size()), nullptr});
        ScopeNode& made = nodes.back();
        made.shown = made.depth <= kMaxSpanDepth ? &made : parent->shown;
        mem_->node_index.emplace(key, &made);
        return recent = &nodes.back();
    }

    const Scope* dynamic_scope(std::string_view name) {
        auto known = g_.scope_index.find(std::string(name));
        if (known != g_.scope_index.end()) return known->second;
        auto it = mem_->dynamic_scope_index.find(std::string(name));
        if (it != mem_->dynamic_scope_index.end()) return it->second;
        mem_->dynamic_scopes.push_back(Scope{std::string(name), make_open_tag(name)});
        mem_->dynamic_scope_index.emplace(std::string(name), &mem_->dynamic_scopes.back());
        return &mem_->dynamic_scopes.back();
    }

    const ScopeNode* push_name(const ScopeNode* base, const NameSpec& n, const char* text,
                               const std::vector<CaptureIndex>& caps) {
        if (!n.present) return base;
        if (!n.dynamic) {
            for (const Scope* s : n.scopes) base = node(base, s);
            return base;
        }
        std::string name = name_with_captures(n.raw, text, caps);
        std::size_t pos = 0;
        while (pos <= name.size()) {
            std::size_t sp = name.find(' ', pos);
            if (sp == std::string::npos) sp = name.size();
            if (sp > pos) base = node(base, dynamic_scope(std::string_view(name).substr(pos, sp - pos)));
            pos = sp + 1;
        }
        return base;
    }

    // The thread's regex for an end pattern resolved to `source`, made on first use.
    const Regex* dynamic_regex(std::string source) {
        auto it = ts_.dynamic.find(source);
        if (it != ts_.dynamic.end()) return it->second.get();
        auto r = std::make_unique<Regex>(source);
        // The source was already rewritten once; keep it as resolved.
        r->source = source;
        r->analyse();
        const Regex* p = r.get();
        ts_.dynamic.emplace(std::move(source), std::move(r));
        return p;
    }

    std::vector<std::uint32_t>& unknown_ = ts_.unknown;  // find_next's entries still to search (it never nests)

    // Earliest match of a scanner at or after pos; fills caps_.
    bool find_next(const Scanner& sc, const Regex* dynamic_end, const char* text, int len, std::uint64_t serial,
                   int pos, bool allow_a, bool allow_g, int& matched_rule) {
        ++scans_;
        const int variant = Regex::variant_index(allow_a, allow_g);
        int best = -1;  // entry index; an earlier entry wins a tie
        int best_start = 0;
        seam::Groups* best_region = nullptr;  // nullptr once the best's groups are in caps_
        const std::vector<std::uint32_t>& entries = live_entries(sc, serial, pos);

        // The regex of an entry, or nullptr when it cannot match from pos on.
        auto regex_of = [&](std::size_t i) -> const Regex* {
            const Regex* rx = sc.regexes[i];
            if (static_cast<int>(i) != sc.dynamic_index) return rx;
            // The frame's own end pattern: not among the entries ruled out in advance.
            if (dynamic_end) rx = dynamic_end;
            return cannot_match(*rx, pos) ? nullptr : rx;
        };
        // Where a regex's earliest match from pos is remembered; nullptr when it must start at pos (\G).
        auto memory_of = [&](const Regex* rx) -> CacheEntry* {
            if (rx->slot < 0 || (rx->has_anchor && allow_g)) return nullptr;
            return &cache_[static_cast<std::size_t>(rx->slot) * 4 + static_cast<std::size_t>(rx->has_anchor ? variant : 0)];
        };
        auto known = [&](const CacheEntry& e) {
            return e.serial == serial && e.from <= pos && (e.start >= pos || (e.start == -1 && e.until >= len));
        };
        // Where a regex's next match may start, from what is known of it: none before this.
        auto clear_until = [&](const CacheEntry* e) {
            return e && e->serial == serial && e->from <= pos && e->start == -1 ? std::max(pos, e->until) : pos;
        };
        auto beats = [&](int start, int i) {
            return start >= 0 && (best == -1 || start < best_start || (start == best_start && i < best));
        };

        // First what is already known for this call: it bounds what the others have to beat.
        std::vector<std::uint32_t>& unknown = unknown_;
        unknown.clear();
        for (std::uint32_t entry : entries) {
            const int i = static_cast<int>(entry);
            const Regex* rx = regex_of(entry);
            if (!rx) continue;
            CacheEntry* e = memory_of(rx);
            if (!e || !known(*e)) {
                unknown.push_back(entry);
            } else if (beats(e->start, i)) {
                best = i;
                best_start = e->start;
                best_region = e->region;
            }
        }
        // Then the others, cheapest first; one that cannot start before the best needs no search.
        for (std::uint32_t entry : unknown) {
            const int i = static_cast<int>(entry);
            if (best != -1 && best_start == pos && i > best) continue;  // it cannot win
            const Regex* rx = regex_of(entry);
            CacheEntry* e = memory_of(rx);
            if (e && known(*e)) {
                // The same regex, in another entry of this scanner, was searched in this scan: its
                // result stands (a search bounded by a new best would also overwrite its groups).
                if (beats(e->start, i)) {
                    best = i;
                    best_start = e->start;
                    best_region = e->region;
                }
                continue;
            }
            // A match that starts after the best cannot win: the search stops there (the next scan
            // goes on from where this one stopped).
            int until = best == -1 || !e ? len : std::min(i < best ? best_start + 1 : best_start, len);
            // Positions whose byte cannot start a match are skipped without searching. (Going on to
            // the end of the line pays when there is no best yet: when no match is possible at
            // all, that is remembered.)
            int from = clear_until(e);
            if (rx->first_only >= 0) {
                const void* at = std::memchr(text + from, rx->first_only, static_cast<std::size_t>(len - from));
                from = at ? static_cast<int>(static_cast<const char*>(at) - text) : len;
            } else if (rx->first_known) {
                while (from < until && !rx->may_start_with(static_cast<unsigned char>(text[from]))) ++from;
                if (from == until && until < len) {
                    // No place before the best can start a match.
                    e->serial = serial;
                    e->from = pos;
                    e->start = -1;
                    e->until = until;
                    continue;
                }
            }
            bool possible = (from < len || !rx->first_known) && !lacks_required(*rx, from);
            if (possible && best != -1 && !(from < best_start || (from == best_start && i < best))) continue;
            int start = -1;
            seam::Groups* region = ts_.scratch;
            if (e) {
                if (!e->region) e->region = seam::new_groups();
                region = e->region;
            }
            if (possible) {
                // A \G pattern must be tried from pos itself.
                int r = rx->search(variant, text, len, e ? from : pos, until, line_ascii_, region, ts_.limits);
                start = r >= 0 ? r : -1;
                // A bound reached ends the search as if nothing matched in the rest of the line.
                if (r != seam::kMismatch) until = len;
            } else {
                until = len;
            }
            if (e) {
                e->serial = serial;
                e->from = pos;
                e->start = start;
                e->until = until;
            }
            if (beats(start, i)) {
                best = i;
                best_start = start;
                best_region = region;
                if (!e) {
                    copy_region(region);  // the shared region is used again by the next search
                    best_region = nullptr;
                }
            }
        }
        if (best == -1) return false;
        if (best_region) copy_region(best_region);
        matched_rule = sc.rule_ids[static_cast<std::size_t>(best)];
        return true;
    }

    // Lets the root grammar's injections compete with the rule's own match (caps_ holds the winner).
    bool match_injections(const Stack& st, bool found, const char* text, int len, std::uint64_t serial, int pos,
                          bool first_line, int anchor, int& matched) {
        scope_names_.clear();
        for (const ScopeNode* n = st.back().content_scopes; n; n = n->parent) scope_names_.push_back(&n->scope->name);
        std::reverse(scope_names_.begin(), scope_names_.end());
        int best_start = INT32_MAX, best_rule = 0, best_priority = 0;
        bool any = false;
        for (const Injection& inj : g_.injections) {
            if (!inj.selector(scope_names_)) continue;
            if (!own_saved_) {
                saved_caps_ = caps_;
                own_saved_ = true;
            }
            int rule_id = 0;
            if (!find_next(g_.scanner_for(g_.rule(inj.rule_id)), nullptr, text, len, serial, pos, first_line, pos == anchor, rule_id))
                continue;
            if (caps_[0].start >= best_start) continue;
            best_start = caps_[0].start;
            best_rule = rule_id;
            best_priority = inj.priority;
            injection_caps_ = caps_;
            any = true;
            if (best_start == pos) break;
        }
        if (own_saved_) {
            caps_ = saved_caps_;
            own_saved_ = false;
        }
        if (!any) return found;
        if (!found || best_start < caps_[0].start || (best_priority == -1 && best_start == caps_[0].start)) {
            caps_ = injection_caps_;
            matched = best_rule;
        }
        return true;
    }

    void copy_region(const seam::Groups* r) {
        const int *begins, *ends;
        const int count = seam::read(r, begins, ends);
        caps_.resize(static_cast<std::size_t>(count));
        for (int i = 0; i < count; ++i) caps_[static_cast<std::size_t>(i)] = CaptureIndex{begins[i], ends[i]};
    }

    void produce(const Stack& st, int end) { emit(st.back().content_scopes, end); }

    void emit(const ScopeNode* scopes, int end) {
        // Writers skip a token that ends where the text written so far ends: so does the record.
        if (recording_ && end > 0 && (recorded_.empty() || static_cast<std::uint32_t>(end) > recorded_.back().end))
            recorded_.push_back(LineMemo::Token{static_cast<std::uint32_t>(end), scopes->index});
        w_.produce(scopes, end);
    }

    static bool has_same_rule_as(const Stack& st, std::size_t before_size, const Frame& other) {
        for (std::size_t i = before_size; i-- > 0;) {
            const Stack& before = st;
            if (before[i].enter_pos != other.enter_pos) break;
            if (before[i].rule == other.rule) return true;
        }
        return false;
    }

    void handle_captures(const char* text, int len, std::uint64_t serial, bool first_line, const Stack& st,
                         const std::vector<int>& captures, const std::vector<CaptureIndex>& caps, int depth) {
        (void)serial;
        if (captures.empty()) return;
        std::size_t n = std::min(captures.size(), caps.size());
        struct Local {
            const ScopeNode* scopes;
            int end;
        };
        Local local_stack[64];
        std::size_t local = 0;
        int max_end = caps[0].end;
        for (std::size_t i = 0; i < n; ++i) {
            int cid = captures[i];
            if (cid == 0) continue;
            const CaptureIndex ci = caps[i];
            if (ci.end - ci.start <= 0 || ci.start < 0) continue;
            if (ci.start > max_end) break;
            while (local > 0 && local_stack[local - 1].end <= ci.start) {
                emit(local_stack[local - 1].scopes, local_stack[local - 1].end);
                --local;
            }
            if (local > 0) {
                emit(local_stack[local - 1].scopes, ci.start);
            } else {
                produce(st, ci.start);
            }
            const Rule& cr = g_.rule(cid);
            if (cr.retokenize) {
                if (depth >= kMaxCaptureDepth) continue;
                const ScopeNode* name_scopes = push_name(st.back().content_scopes, cr.name, text, caps);
                const ScopeNode* content_scopes = push_name(name_scopes, cr.content_name, text, caps);
                Stack nested = st;
                nested.push_back(Frame{cr.retokenize, ci.start, -1, false, nullptr, name_scopes, content_scopes});
                tokenize_string(text, ci.end, first_line && ci.start == 0, ci.start, nested, false, depth + 1);
                (void)len;
                continue;
            }
            if (cr.name.present) {
                const ScopeNode* base = local > 0 ? local_stack[local - 1].scopes : st.back().content_scopes;
                const ScopeNode* scopes = push_name(base, cr.name, text, caps);
                if (local < 64) local_stack[local++] = Local{scopes, ci.end};
            }
        }
        while (local > 0) {
            emit(local_stack[local - 1].scopes, local_stack[local - 1].end);
            --local;
        }
    }

    void tokenize_string(const char* text, int len, bool first_line, int pos, Stack& st, bool check_while, int depth) {
        std::uint64_t serial = ++ts_.serial;
        int anchor = -1;
        if (check_while) {
            anchor = st.back().captured_eol ? 0 : -1;
            // While rules are checked from the outermost inwards.
            for (std::size_t wi = 0; wi < st.size(); ++wi) {
                const Rule& r = g_.rule(st[wi].rule);
                if (r.kind != Kind::BeginWhile) continue;
                const Scanner& sc = g_.while_scanner_for(r);
                int matched = 0;
                if (!find_next(sc, st[wi].end_rule, text, len, serial, pos, first_line, pos == anchor, matched) ||
                    matched != kWhileRuleId) {
                    st.resize(wi);
                    break;
                }
                std::vector<CaptureIndex>& caps = caps_pool_[static_cast<std::size_t>(depth)];
                caps.assign(caps_.begin(), caps_.end());
                Stack upto(st.begin(), st.begin() + static_cast<std::ptrdiff_t>(wi) + 1);
                emit(st[wi].content_scopes, caps[0].start);
                handle_captures(text, len, serial, first_line, upto, r.end_captures, caps, depth);
                emit(st[wi].content_scopes, caps[0].end);
                anchor = caps[0].end;
                if (caps[0].end > pos) {
                    pos = caps[0].end;
                    first_line = false;
                }
            }
            if (st.empty()) st.push_back(Frame{g_.root_id, -1, -1, false, nullptr, root_, root_});
        }
        for (;;) {
            if (scans_ > kMaxScansPerLine || ((scans_ & 31) == 0 && scans_ > 0 && past_line_deadline())) {
                scans_ = kMaxScansPerLine + 1;  // the line is cut short: do not remember it
                produce(st, len);
                return;
            }
            const Frame& top = st.back();
            const Rule& rule = g_.rule(top.rule);
            const Scanner& sc = g_.scanner_for(rule);
            int matched = 0;
            bool found = find_next(sc, top.end_rule, text, len, serial, pos, first_line, pos == anchor, matched);
            if (!g_.injections.empty()) found = match_injections(st, found, text, len, serial, pos, first_line, anchor, matched);
            if (!found) {
                produce(st, len);
                return;
            }
            std::vector<CaptureIndex>& caps = caps_pool_[static_cast<std::size_t>(depth)];
            caps.assign(caps_.begin(), caps_.end());
            bool advanced = caps[0].end > pos;
            if (matched == kEndRuleId) {
                const Rule& popped_rule = rule;
                produce(st, caps[0].start);
                st.back().content_scopes = st.back().name_scopes;
                handle_captures(text, len, serial, first_line, st, popped_rule.end_captures, caps, depth);
                produce(st, caps[0].end);
                Frame popped = st.back();
                bool did_pop = st.size() > 1;
                if (did_pop) st.pop_back();
                anchor = popped.anchor_pos;
                if (!advanced && popped.enter_pos == pos) {
                    // Pushed and popped without advancing: keep the rule and give up on this line.
                    if (did_pop) st.push_back(popped);
                    produce(st, len);
                    return;
                }
            } else {
                const Rule& r = g_.rule(matched);
                produce(st, caps[0].start);
                std::size_t before_size = st.size();
                const ScopeNode* name_scopes = push_name(st.back().content_scopes, r.name, text, caps);
                st.push_back(Frame{matched, pos, anchor, caps[0].end == len, nullptr, name_scopes, name_scopes});
                if (r.kind == Kind::BeginEnd || r.kind == Kind::BeginWhile) {
                    handle_captures(text, len, serial, first_line, st, r.captures, caps, depth);
                    produce(st, caps[0].end);
                    anchor = caps[0].end;
                    st.back().content_scopes = push_name(name_scopes, r.content_name, text, caps);
                    if (r.end->has_backrefs) st.back().end_rule = dynamic_regex(pattern_with_captures(r.end->source, text, caps));
                    if (!advanced) {
                        if (has_same_rule_as(st, before_size, st.back())) {
                            st.pop_back();
                            produce(st, len);
                            return;
                        }
                    }
                } else {
                    handle_captures(text, len, serial, first_line, st, r.captures, caps, depth);
                    produce(st, caps[0].end);
                    st.pop_back();
                    if (!advanced) {
                        if (st.size() > 1) st.pop_back();
                        produce(st, len);
                        return;
                    }
                }
            }
            if (caps[0].end > pos) {
                pos = caps[0].end;
                first_line = false;
            }
        }
    }
};

LineTokenizer::LineTokenizer(const CompiledGrammar& grammar, Writer& writer) : impl_(std::make_unique<Impl>(grammar, writer)) {}
LineTokenizer::~LineTokenizer() = default;
void LineTokenizer::line(const char* text, int len, bool first_line) { impl_->line(text, len, first_line); }
const ScopeNode* LineTokenizer::current() const { return impl_->current(); }
std::uint32_t LineTokenizer::keep(const ScopeNode* open, KeptStates& states) { return impl_->keep(open, states); }
const ScopeNode* LineTokenizer::restore(const KeptStates& states, std::uint32_t state) {
    return impl_->restore(states, state);
}

}  // namespace sablet::highlight::engine
