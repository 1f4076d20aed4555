// The tokenizer: lines in, tokens out to a writer. It runs the rules (begin/end, begin/while,
// captures retokenized with nested patterns, the root grammar's injections) over the matches the
// scanner search finds, and keeps per thread and grammar the scope nodes the tokens point to and
// the memo of lines it has seen, and per thread the end patterns resolved from captures.
#include "highlight/tokenizer.hpp"

#include <algorithm>
#include <array>
#include <cstdint>
#include <deque>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "highlight/budget.hpp"
#include "highlight/captures.hpp"
#include "highlight/line_memo.hpp"
#include "highlight/rule_stack.hpp"
#include "highlight/scanner_search.hpp"

namespace sablet::highlight::engine {
namespace {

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

struct ThreadState {
    std::unordered_map<const CompiledGrammar*, std::unique_ptr<GrammarMemory>> memories;
    int tokenizers = 0;  // alive on this thread
    std::unordered_map<std::string, std::unique_ptr<Regex>> dynamic;
    // The capture buffers of the nesting depths, kept from one text to the next as the search's
    // working lists are: a line is tokenized before the next one starts.
    std::vector<std::vector<CaptureIndex>> caps_pool = std::vector<std::vector<CaptureIndex>>(kMaxCaptureDepth + 2);
};

ThreadState& thread_state() {
    thread_local ThreadState state;
    return state;
}

}  // namespace

class LineTokenizer::Impl {
public:
    Impl(const CompiledGrammar& g, Writer& w) : g_(g), w_(w), ts_(thread_state()), search_(g) {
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
        search_.start_line(text, len);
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
    ScannerSearch search_;
    std::vector<CaptureIndex>& caps_ = search_.groups();  // the groups of the match last found
    Stack stack_;
    const ScopeNode* root_ = nullptr;
    std::size_t scans_ = 0;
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

    // The scanner's earliest match at or after pos (caps_ holds its groups), counted against the
    // line's bound on scans.
    bool find_next(const Scanner& sc, const Regex* dynamic_end, const char* text, int len, std::uint64_t serial,
                   int pos, bool allow_a, bool allow_g, int& matched_rule) {
        ++scans_;
        return search_.find_next(sc, dynamic_end, text, len, serial, pos, allow_a, allow_g, matched_rule);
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
        std::uint64_t serial = search_.new_scan();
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
