// TextMate grammar engine. Rules are built the way TextMate editors build them (match, begin/end,
// begin/while, include-only, captures with nested patterns); each rule's scanner holds the regexes
// of everything it can match next and picks the earliest match, the first pattern winning ties.
#include "highlight/engine.hpp"
#include "highlight/first_bytes.hpp"
#include "highlight/leading_veto.hpp"
#include "highlight/literal.hpp"
#include "highlight/word_list.hpp"

#include <oniguruma.h>
#include <sys/mman.h>
#include <time.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <bit>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <nlohmann/json.hpp>
#include <unordered_map>
#include <unordered_set>

namespace sablet::highlight::engine {
namespace {

using json = nlohmann::json;

constexpr int kEndRuleId = -1;
constexpr int kWhileRuleId = -2;
// Oniguruma backtracking bounds: a single match attempt, and one whole search.
constexpr unsigned long kRetryLimitInMatch = 200000;
constexpr unsigned long kRetryLimitInSearch = 2000000;
// Nested capture retokenizing deeper than this is cut off.
constexpr int kMaxCaptureDepth = 24;
// Scans allowed per line before the rest of the line is emitted as it stands.
constexpr std::size_t kMaxScansPerLine = 50000;
// Processor time one line may take before the rest of it is left as it stands, and the time a
// whole text may take (a base plus an allowance per megabyte) before its remaining lines are
// written without highlighting. Ordinary text stays far below both.
constexpr double kLineBudgetSeconds = 0.25;
constexpr double kTextBudgetSeconds = 0.5;
constexpr double kTextBudgetSecondsPerMB = 8.0;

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

double clock_seconds(clockid_t clock) {
    timespec ts{};
    clock_gettime(clock, &ts);
    return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) * 1e-9;
}

// A budget of the thread's CPU time. Reading that clock is a system call, reading the wall clock
// is not, and a thread's CPU time never runs ahead of the wall clock: so the CPU clock is read
// again only once the wall clock says the budget may be spent.
class CpuBudget {
public:
    explicit CpuBudget(double seconds)
        : seconds_(seconds), wall_start_(clock_seconds(CLOCK_MONOTONIC)), cpu_start_(clock_seconds(CLOCK_THREAD_CPUTIME_ID)) {}

    bool spent() const {
        if (clock_seconds(CLOCK_MONOTONIC) - wall_start_ <= seconds_) return false;
        return clock_seconds(CLOCK_THREAD_CPUTIME_ID) - cpu_start_ > seconds_;
    }

private:
    double seconds_, wall_start_, cpu_start_;
};

void init_oniguruma() {
    static std::once_flag once;
    std::call_once(once, [] {
        OnigEncoding encs[] = {ONIG_ENCODING_UTF8};
        onig_initialize(encs, 1);
    });
}

// ---------------------------------------------------------------------------------------------
// Scopes

struct Scope {
    std::string name;
    std::string open_tag;  // <span class="a b c">
};

std::string make_open_tag(std::string_view name) {
    std::string tag = "<span class=\"";
    for (char c : name) {
        if (c == '.') {
            tag += ' ';
        } else if (c == '"' || c == '<' || c == '>' || c == '&' || c == '\'') {
            tag += '_';
        } else {
            tag += c;
        }
    }
    tag += "\">";
    return tag;
}

struct ScopeNode {
    const ScopeNode* parent;
    const Scope* scope;
    int depth;
    std::uint32_t index;  // its place among the tokenizer's nodes
};

// A name or contentName: null, static (split into scopes once) or with $n references.
struct NameSpec {
    bool present = false;
    bool dynamic = false;
    std::string raw;
    std::vector<const Scope*> scopes;
};

bool has_capture_refs(std::string_view s) {
    for (std::size_t i = 0; i + 1 < s.size(); ++i) {
        if (s[i] != '$') continue;
        if (s[i + 1] >= '0' && s[i + 1] <= '9') return true;
        if (s[i + 1] == '{' && i + 2 < s.size() && s[i + 2] >= '0' && s[i + 2] <= '9') {
            std::size_t j = i + 2;
            while (j < s.size() && s[j] >= '0' && s[j] <= '9') ++j;
            if (s.substr(j).starts_with(":/downcase}") || s.substr(j).starts_with(":/upcase}")) return true;
        }
    }
    return false;
}

// ---------------------------------------------------------------------------------------------
// Regexes

constexpr const char kNeverChar[] = "\xEF\xBF\xBF";  // U+FFFF: stands in for a disallowed \A or \G

struct Regex {
    // What every search looks at comes first.
    mutable std::atomic<regex_t*> compiled[4] = {nullptr, nullptr, nullptr, nullptr};
    int slot = -1;  // index into the per-thread match cache, -1 for uncached (dynamic) regexes
    bool has_anchor = false;
    bool has_backrefs = false;
    bool analysed = false;
    bool first_known = false;  // first_bytes holds every byte a match can start with
    bool line_start = false;   // first_known, and a match can only start at the beginning of the text
    bool native_words = false;  // `words` holds the pattern as a plain keyword list
    short first_only = -1;  // the one byte a match can start with, when there is just one
    std::array<std::uint64_t, 4> first_bytes{};  // as bits
    // Byte sets of which every match holds one at or after its start, packed: `required_count`
    // sets, set k holding required_sizes[k] bytes of required_bytes, one after the other.
    std::uint8_t required_count = 0;
    std::array<std::uint8_t, 8> required_sizes{};
    std::array<unsigned char, 64> required_bytes{};
    // Consecutive bytes that every match holds at or after its start, one from each set.
    std::uint8_t run_length = 0;
    short run_first_only = -1;  // the run's first byte, when its first set has just one
    std::array<std::array<std::uint64_t, 4>, 8> run{};
    std::optional<WordList> words;  // searched without Oniguruma on ASCII lines
    std::optional<Literal> literal;  // plain text, searched without Oniguruma where that is exact
    // A pattern led by a long negative lookahead, searched as its rest with the lookahead's body
    // tried only where the rest matches.
    std::unique_ptr<Regex> veto_rest, veto_body;
    std::string source;

    bool may_start_with(unsigned char b) const { return (first_bytes[b >> 6] >> (b & 63)) & 1; }

    // The one byte of a set, or -1 when it holds none or several.
    static short only_byte(const std::array<std::uint64_t, 4>& set) {
        int count = 0;
        for (std::uint64_t w : set) count += std::popcount(w);
        if (count != 1) return -1;
        for (std::size_t w = 0; w < 4; ++w) {
            if (set[w]) return static_cast<short>(w * 64 + static_cast<std::size_t>(std::countr_zero(set[w])));
        }
        return -1;
    }

    explicit Regex(std::string_view src) {
        // \z means the very end of the line, before the line break we add.
        std::string out;
        bool rewritten = false;
        std::size_t last = 0;
        for (std::size_t i = 0; i < src.size(); ++i) {
            if (src[i] == '\\' && i + 1 < src.size()) {
                char n = src[i + 1];
                if (n == 'z') {
                    out.append(src.substr(last, i - last));
                    out += "$(?!\\n)(?<!\\n)";
                    last = i + 2;
                    rewritten = true;
                } else if (n == 'A' || n == 'G') {
                    has_anchor = true;
                }
                ++i;
            }
        }
        if (rewritten) {
            out.append(src.substr(last));
            source = std::move(out);
        } else {
            source = std::string(src);
        }
        for (std::size_t i = 0; i + 1 < source.size(); ++i) {
            if (source[i] == '\\') {
                if (source[i + 1] >= '0' && source[i + 1] <= '9') {
                    has_backrefs = true;
                    break;
                }
            }
        }
    }

    // Reads the pattern for what lets a search be skipped, done natively or done in parts (first
    // and required bytes, keyword lists, plain text, a leading veto). Done once, before the regex
    // is first searched: a grammar has many patterns that a given text never needs. A grammar's
    // regexes are analysed under its lazy mutex before the scanner that holds them is published,
    // a thread's own regexes at creation.
    void analyse() {
        if (analysed) return;
        analysed = true;
        FirstBytes first = analyse_first_bytes(source);
        first_known = first.usable;
        line_start = first.line_start;
        first_bytes = first.mask;
        // A disallowed \A or \G reads as the character U+FFFF, which starts with this byte.
        if (has_anchor) first_bytes[3] |= std::uint64_t{1} << (0xEF % 64);
        if (first_known) first_only = only_byte(first_bytes);
        // Ways to search without Oniguruma, or with less of it, tried in this order.
        if (!has_anchor && !has_backrefs) {
            words = WordList::parse(source);
            if (!words) literal = Literal::parse(source);
            if (!words && !literal) {
                if (auto split = split_leading_veto(source)) {
                    veto_rest = std::make_unique<Regex>(split->rest);
                    veto_body = std::make_unique<Regex>(split->veto);
                }
            }
        }
        native_words = words.has_value();
        for (const auto& at : first.run) {
            if (run_length == run.size()) break;
            run[run_length++] = at;
        }
        run_first_only = run_length ? only_byte(run[0]) : short{-1};
        std::size_t used = 0;
        for (const auto& set : first.required) {
            if (required_count == required_sizes.size() || used + set.size() > required_bytes.size()) break;
            required_sizes[required_count++] = static_cast<std::uint8_t>(set.size());
            for (unsigned char b : set) required_bytes[used++] = b;
        }
    }
    Regex(const Regex&) = delete;
    Regex& operator=(const Regex&) = delete;
    ~Regex() {
        for (auto& c : compiled) {
            regex_t* r = c.load();
            if (r && r != failed()) onig_free(r);
        }
    }

    static regex_t* failed() {
        static int dummy;
        return reinterpret_cast<regex_t*>(&dummy);
    }

    static int variant_index(bool allow_a, bool allow_g) { return (allow_a ? 2 : 0) | (allow_g ? 1 : 0); }

    std::string variant_source(int v) const {
        bool allow_a = v & 2, allow_g = v & 1;
        std::string out;
        out.reserve(source.size() + 8);
        for (std::size_t i = 0; i < source.size(); ++i) {
            char c = source[i];
            out += c;
            if (c == '\\' && i + 1 < source.size()) {
                char n = source[i + 1];
                if ((n == 'A' && !allow_a) || (n == 'G' && !allow_g)) {
                    out += kNeverChar;
                } else {
                    out += n;
                }
                ++i;
            }
        }
        return out;
    }

    // The compiled regex for an anchor variant; nullptr when the pattern does not compile.
    regex_t* get(int v) const {
        if (!has_anchor) v = 0;
        regex_t* r = compiled[v].load(std::memory_order_acquire);
        if (!r) {
            r = compile(has_anchor ? variant_source(v) : source);
            regex_t* expected = nullptr;
            if (!compiled[v].compare_exchange_strong(expected, r, std::memory_order_acq_rel)) {
                if (r != failed()) onig_free(r);
                r = expected;
            }
        }
        return r == failed() ? nullptr : r;
    }

    static regex_t* compile(const std::string& src) {
        init_oniguruma();
        static std::mutex compile_mutex;
        std::lock_guard lock(compile_mutex);
        regex_t* reg = nullptr;
        OnigErrorInfo einfo;
        const auto* p = reinterpret_cast<const OnigUChar*>(src.data());
        int r = onig_new(&reg, p, p + src.size(), ONIG_OPTION_CAPTURE_GROUP, ONIG_ENCODING_UTF8, ONIG_SYNTAX_DEFAULT,
                         &einfo);
        if (r != ONIG_NORMAL) {
            if (reg) onig_free(reg);
            return failed();
        }
        return reg;
    }
};

// ---------------------------------------------------------------------------------------------
// Rules

enum class Kind { Match, IncludeOnly, BeginEnd, BeginWhile, Capture };

struct Scanner {
    std::vector<const Regex*> regexes;
    std::vector<int> rule_ids;
    int dynamic_index = -1;  // entry replaced by a frame's resolved end/while regex
    int id = 0;  // the grammar's scanners are numbered from 0
};

struct Rule {
    Kind kind = Kind::IncludeOnly;
    int id = 0;
    bool constructed = false;
    NameSpec name, content_name;
    const Regex* match = nullptr;  // match or begin; owned by the grammar
    const Regex* end = nullptr;    // end or while
    std::vector<int> captures, end_captures;  // capture rule ids, 0 = none
    std::vector<int> patterns;
    bool has_missing_patterns = false;
    bool apply_end_pattern_last = false;
    int retokenize = 0;  // capture rules: include-only rule for nested patterns
    mutable std::atomic<Scanner*> scanner{nullptr};
    mutable std::atomic<Scanner*> while_scanner{nullptr};
    ~Rule() {
        delete scanner.load();
        delete while_scanner.load();
    }
};

// Scope selectors of injections: "L:text.html - comment, source.js string".
struct Matcher {
    enum class Kind { Names, Not, All, Any } kind = Kind::All;
    std::vector<std::string> names;
    std::vector<Matcher> children;

    static bool scope_matches(const std::string& scope, const std::string& name) {
        if (scope == name) return true;
        return scope.size() > name.size() && scope.compare(0, name.size(), name) == 0 && scope[name.size()] == '.';
    }

    bool operator()(const std::vector<const std::string*>& scopes) const {
        switch (kind) {
            case Kind::Names: {
                if (scopes.size() < names.size()) return false;
                std::size_t last = 0;
                for (const std::string& n : names) {
                    bool found = false;
                    for (std::size_t i = last; i < scopes.size(); ++i) {
                        if (scope_matches(*scopes[i], n)) {
                            last = i + 1;
                            found = true;
                            break;
                        }
                    }
                    if (!found) return false;
                }
                return true;
            }
            case Kind::Not:
                return children.empty() || !children[0](scopes);
            case Kind::All:
                for (const Matcher& m : children) {
                    if (!m(scopes)) return false;
                }
                return true;
            case Kind::Any:
                for (const Matcher& m : children) {
                    if (m(scopes)) return true;
                }
                return false;
        }
        return false;
    }
};

class SelectorParser {
public:
    explicit SelectorParser(std::string_view s) : s_(s) { next(); }

    // Each comma-separated selector with its priority (-1 for L:, 1 for R:).
    std::vector<std::pair<Matcher, int>> parse() {
        std::vector<std::pair<Matcher, int>> out;
        while (!token_.empty()) {
            int priority = 0;
            if (token_.size() == 2 && token_[1] == ':') {
                priority = token_[0] == 'R' ? 1 : token_[0] == 'L' ? -1 : 0;
                next();
            }
            out.emplace_back(conjunction(), priority);
            if (token_ != ",") break;
            next();
        }
        return out;
    }

private:
    std::string_view s_;
    std::size_t pos_ = 0;
    std::string token_;
    int depth_ = 0;

    static bool ident_char(char c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '.' || c == ':';
    }
    static bool is_identifier(const std::string& t) {
        for (char c : t) {
            if (ident_char(c)) return true;
        }
        return false;
    }

    void next() {
        token_.clear();
        while (pos_ < s_.size()) {
            char c = s_[pos_];
            if ((c == 'L' || c == 'R') && pos_ + 1 < s_.size() && s_[pos_ + 1] == ':') {
                token_ = std::string(s_.substr(pos_, 2));
                pos_ += 2;
                return;
            }
            if (ident_char(c)) {
                std::size_t start = pos_;
                while (pos_ < s_.size() && (ident_char(s_[pos_]) || s_[pos_] == '-')) ++pos_;
                token_ = std::string(s_.substr(start, pos_ - start));
                return;
            }
            ++pos_;
            if (c == ',' || c == '|' || c == '-' || c == '(' || c == ')') {
                token_ = std::string(1, c);
                return;
            }
        }
    }

    bool operand(Matcher& out) {
        if (depth_ > 100) return false;
        if (token_ == "-") {
            next();
            Matcher inner;
            Matcher neg;
            neg.kind = Matcher::Kind::Not;
            ++depth_;
            if (operand(inner)) neg.children.push_back(std::move(inner));
            --depth_;
            out = std::move(neg);
            return true;
        }
        if (token_ == "(") {
            next();
            ++depth_;
            out = inner_expression();
            --depth_;
            if (token_ == ")") next();
            return true;
        }
        if (is_identifier(token_)) {
            out = Matcher{};
            out.kind = Matcher::Kind::Names;
            do {
                out.names.push_back(token_);
                next();
            } while (is_identifier(token_));
            return true;
        }
        return false;
    }

    Matcher conjunction() {
        Matcher all;
        all.kind = Matcher::Kind::All;
        Matcher m;
        while (operand(m)) all.children.push_back(std::move(m));
        return all;
    }

    Matcher inner_expression() {
        Matcher any;
        any.kind = Matcher::Kind::Any;
        for (;;) {
            any.children.push_back(conjunction());
            if (token_ == "|" || token_ == ",") {
                while (token_ == "|" || token_ == ",") next();
            } else {
                break;
            }
        }
        return any;
    }
};

struct Injection {
    Matcher matcher;
    int priority;
    int rule_id;
};

}  // namespace

class CompiledGrammar {
public:
    std::vector<std::unique_ptr<Rule>> rules{1};  // id 0 unused
    int root_id = 0;
    std::deque<Scope> scopes;
    std::unordered_map<std::string, const Scope*> scope_index;
    const Scope* root_scope = nullptr;
    int regex_count = 0;
    mutable int scanner_count = 0;  // guarded by lazy_mutex
    std::vector<std::unique_ptr<Regex>> regexes;
    std::unordered_map<std::string, const Regex*> regex_index;
    std::vector<Injection> injections;  // the root grammar's, by priority
    mutable std::mutex lazy_mutex;

    const Rule& rule(int id) const { return *rules[static_cast<std::size_t>(id)]; }

    const Scope* intern(std::string_view name) {
        auto it = scope_index.find(std::string(name));
        if (it != scope_index.end()) return it->second;
        scopes.push_back(Scope{std::string(name), make_open_tag(name)});
        scope_index.emplace(std::string(name), &scopes.back());
        return &scopes.back();
    }

    // Equal patterns share one regex, so a search done for one rule serves the others.
    const Regex* make_regex(std::string_view src) {
        auto it = regex_index.find(std::string(src));
        if (it != regex_index.end()) return it->second;
        regexes.push_back(std::make_unique<Regex>(src));
        Regex* r = regexes.back().get();
        r->slot = regex_count++;
        regex_index.emplace(std::string(src), r);
        return r;
    }

    // Scanner of a rule's patterns (plus its end pattern for begin/end rules).
    const Scanner& scanner_for(const Rule& r) const {
        Scanner* s = r.scanner.load(std::memory_order_acquire);
        if (s) return *s;
        std::lock_guard lock(lazy_mutex);
        s = r.scanner.load(std::memory_order_acquire);
        if (s) return *s;
        auto built = std::make_unique<Scanner>();
        if (r.kind == Kind::Match) {
            built->regexes.push_back(r.match);
            built->rule_ids.push_back(r.id);
        } else {
            std::vector<int> path;
            for (int p : r.patterns) collect(p, *built, path);
            if (r.kind == Kind::BeginEnd) {
                if (r.apply_end_pattern_last) {
                    built->regexes.push_back(r.end);
                    built->rule_ids.push_back(kEndRuleId);
                    if (r.end->has_backrefs) built->dynamic_index = static_cast<int>(built->regexes.size()) - 1;
                } else {
                    built->regexes.insert(built->regexes.begin(), r.end);
                    built->rule_ids.insert(built->rule_ids.begin(), kEndRuleId);
                    if (r.end->has_backrefs) built->dynamic_index = 0;
                }
            }
        }
        analyse_all(*built);
        built->id = scanner_count++;
        s = built.release();
        r.scanner.store(s, std::memory_order_release);
        return *s;
    }

    const Scanner& while_scanner_for(const Rule& r) const {
        Scanner* s = r.while_scanner.load(std::memory_order_acquire);
        if (s) return *s;
        std::lock_guard lock(lazy_mutex);
        s = r.while_scanner.load(std::memory_order_acquire);
        if (s) return *s;
        auto built = std::make_unique<Scanner>();
        built->regexes.push_back(r.end);
        built->rule_ids.push_back(kWhileRuleId);
        if (r.end->has_backrefs) built->dynamic_index = 0;
        analyse_all(*built);
        built->id = scanner_count++;
        s = built.release();
        r.while_scanner.store(s, std::memory_order_release);
        return *s;
    }

private:
    // Called with lazy_mutex held. The regexes are the grammar's own (owned non-const above).
    static void analyse_all(const Scanner& sc) {
        for (const Regex* r : sc.regexes) const_cast<Regex*>(r)->analyse();
    }

    void collect(int id, Scanner& out, std::vector<int>& path) const {
        const Rule& r = rule(id);
        switch (r.kind) {
            case Kind::Match:
            case Kind::BeginEnd:
            case Kind::BeginWhile:
                out.regexes.push_back(r.match);
                out.rule_ids.push_back(r.id);
                break;
            case Kind::IncludeOnly:
                // An include cycle (a rule that includes itself) would never end: cut it.
                for (int p : path) {
                    if (p == id) return;
                }
                if (path.size() > 200) return;
                path.push_back(id);
                for (int p : r.patterns) collect(p, out, path);
                path.pop_back();
                break;
            case Kind::Capture:
                break;
        }
    }
};

void CompiledGrammarDeleter::operator()(CompiledGrammar* g) const { delete g; }

namespace {

// ---------------------------------------------------------------------------------------------
// Building rules from grammar JSON

struct Repo {
    const json* object;  // a repository object, or nullptr
    const Repo* parent;
};

struct GrammarCtx {
    const json* self;  // the grammar's top-level object ($self)
    const json* base;  // the top-level grammar being built ($base)
    const json* grammar_json;
};

class Builder {
public:
    Builder(CompiledGrammar& g, const GrammarLookup& lookup) : g_(g), lookup_(lookup) {}

    int build_root(const json& grammar) {
        GrammarCtx ctx{&grammar, &grammar, &grammar};
        Repo top{repo_of(grammar), nullptr};
        int root = rule_for_grammar_self(ctx, top);
        auto inj = grammar.find("injections");
        if (inj != grammar.end() && inj->is_object()) {
            for (auto it = inj->begin(); it != inj->end(); ++it) {
                if (!it.value().is_object()) continue;
                int id = rule_id(it.value(), ctx, top);
                for (auto& [m, priority] : SelectorParser(it.key()).parse())
                    g_.injections.push_back(Injection{std::move(m), priority, id});
            }
            std::stable_sort(g_.injections.begin(), g_.injections.end(),
                             [](const Injection& a, const Injection& b) { return a.priority < b.priority; });
        }
        return root;
    }

private:
    CompiledGrammar& g_;
    const GrammarLookup& lookup_;
    std::unordered_map<const json*, int> ids_;
    // Rule ids of each grammar's $self (the grammar object stands for its own patterns).
    std::unordered_map<const json*, int> self_ids_;
    std::unordered_map<std::string, const json*> externals_;
    int depth_ = 0;

    static const json* repo_of(const json& j) {
        auto it = j.find("repository");
        if (it != j.end() && it->is_object()) return &*it;
        return nullptr;
    }

    static const json* lookup_repo(const Repo& repo, const std::string& key) {
        for (const Repo* r = &repo; r; r = r->parent) {
            if (!r->object) continue;
            auto it = r->object->find(key);
            if (it != r->object->end() && it->is_object()) return &*it;
        }
        return nullptr;
    }

    static std::string str(const json& j, const char* key) {
        auto it = j.find(key);
        if (it != j.end() && it->is_string()) return it->get<std::string>();
        return {};
    }
    static bool has_str(const json& j, const char* key) {
        auto it = j.find(key);
        return it != j.end() && it->is_string();
    }

    NameSpec name_spec(const json& j, const char* key) {
        NameSpec n;
        auto it = j.find(key);
        if (it == j.end() || !it->is_string()) return n;
        n.present = true;
        n.raw = it->get<std::string>();
        n.dynamic = has_capture_refs(n.raw);
        if (!n.dynamic) {
            std::size_t pos = 0;
            while (pos <= n.raw.size()) {
                std::size_t sp = n.raw.find(' ', pos);
                if (sp == std::string::npos) sp = n.raw.size();
                if (sp > pos) n.scopes.push_back(g_.intern(std::string_view(n.raw).substr(pos, sp - pos)));
                pos = sp + 1;
            }
        }
        return n;
    }

    int new_rule() {
        g_.rules.push_back(std::make_unique<Rule>());
        int id = static_cast<int>(g_.rules.size()) - 1;
        g_.rules.back()->id = id;
        return id;
    }

    const json* external(const std::string& scope) {
        auto it = externals_.find(scope);
        if (it != externals_.end()) return it->second;
        const json* j = lookup_ ? lookup_(scope) : nullptr;
        if (j && !j->is_object()) j = nullptr;
        externals_.emplace(scope, j);
        return j;
    }

    // The grammar object's own rule: include-only over its patterns, named by its scope.
    int rule_for_grammar_self(const GrammarCtx& ctx, const Repo& repo) {
        auto it = self_ids_.find(ctx.self);
        if (it != self_ids_.end()) return it->second;
        int id = new_rule();
        self_ids_.emplace(ctx.self, id);
        Rule* r = g_.rules[static_cast<std::size_t>(id)].get();
        r->kind = Kind::IncludeOnly;
        auto pats = ctx.self->find("patterns");
        ++depth_;
        compile_patterns(pats != ctx.self->end() && pats->is_array() ? &*pats : nullptr, ctx, repo, *g_.rules[static_cast<std::size_t>(id)]);
        --depth_;
        g_.rules[static_cast<std::size_t>(id)]->constructed = true;
        return id;
    }

    int rule_id(const json& desc, const GrammarCtx& ctx, const Repo& repo) {
        auto found = ids_.find(&desc);
        if (found != ids_.end()) return found->second;
        int id = new_rule();
        ids_.emplace(&desc, id);
        if (depth_ > 400) {  // absurdly deep grammar: leave the rule empty
            g_.rules[static_cast<std::size_t>(id)]->constructed = true;
            return id;
        }
        ++depth_;
        auto rule = [&]() -> Rule& { return *g_.rules[static_cast<std::size_t>(id)]; };
        if (has_str(desc, "match")) {
            rule().kind = Kind::Match;
            rule().name = name_spec(desc, "name");
            rule().match = g_.make_regex(str(desc, "match"));
            auto caps = compile_captures(desc, "captures", ctx, repo);
            rule().captures = std::move(caps);
        } else if (!has_str(desc, "begin")) {
            Repo local{repo_of(desc), &repo};
            const Repo& use = local.object ? local : repo;
            rule().kind = Kind::IncludeOnly;
            rule().name = name_spec(desc, "name");
            rule().content_name = name_spec(desc, "contentName");
            auto pats = desc.find("patterns");
            if (pats != desc.end() && pats->is_array()) {
                compile_patterns(&*pats, ctx, use, rule());
            } else if (has_str(desc, "include")) {
                json synthetic = json::array({json{{"include", str(desc, "include")}}});
                compile_patterns(&synthetic, ctx, use, rule());
            } else {
                compile_patterns(nullptr, ctx, use, rule());
            }
        } else {
            bool is_while = has_str(desc, "while");
            rule().kind = is_while ? Kind::BeginWhile : Kind::BeginEnd;
            rule().name = name_spec(desc, "name");
            rule().content_name = name_spec(desc, "contentName");
            rule().match = g_.make_regex(str(desc, "begin"));
            const char* begin_caps = desc.contains("beginCaptures") ? "beginCaptures" : "captures";
            auto bc = compile_captures(desc, begin_caps, ctx, repo);
            rule().captures = std::move(bc);
            rule().end = g_.make_regex(str(desc, is_while ? "while" : "end"));
            const char* end_key = is_while ? "whileCaptures" : "endCaptures";
            const char* end_caps = desc.contains(end_key) ? end_key : "captures";
            auto ec = compile_captures(desc, end_caps, ctx, repo);
            rule().end_captures = std::move(ec);
            auto ael = desc.find("applyEndPatternLast");
            rule().apply_end_pattern_last =
                ael != desc.end() && ((ael->is_boolean() && ael->get<bool>()) || (ael->is_number() && ael->get<double>() != 0));
            auto pats = desc.find("patterns");
            compile_patterns(pats != desc.end() && pats->is_array() ? &*pats : nullptr, ctx, repo, rule());
        }
        --depth_;
        rule().constructed = true;
        return id;
    }

    std::vector<int> compile_captures(const json& desc, const char* key, const GrammarCtx& ctx, const Repo& repo) {
        std::vector<int> out;
        auto it = desc.find(key);
        if (it == desc.end() || !it->is_object()) return out;
        int max_id = 0;
        auto index_of = [](const std::string& key) {
            int n = 0;
            std::size_t i = 0;
            while (i < key.size() && key[i] >= '0' && key[i] <= '9' && n < 100000) n = n * 10 + (key[i++] - '0');
            return i == 0 ? -1 : n;
        };
        for (auto c = it->begin(); c != it->end(); ++c) {
            int n = index_of(c.key());
            if (n > max_id && n < 1000) max_id = n;
        }
        out.assign(static_cast<std::size_t>(max_id) + 1, 0);
        for (auto c = it->begin(); c != it->end(); ++c) {
            int n = index_of(c.key());
            if (n < 0 || n > max_id || !c.value().is_object()) continue;
            const json& cap = c.value();
            int retok = 0;
            if (cap.contains("patterns")) retok = rule_id(cap, ctx, repo);
            int id = new_rule();
            Rule& r = *g_.rules[static_cast<std::size_t>(id)];
            r.kind = Kind::Capture;
            r.name = name_spec(cap, "name");
            r.content_name = name_spec(cap, "contentName");
            r.retokenize = retok;
            r.constructed = true;
            out[static_cast<std::size_t>(n)] = id;
        }
        return out;
    }

    void compile_patterns(const json* patterns, const GrammarCtx& ctx, const Repo& repo, Rule& target_ref) {
        int target = target_ref.id;
        std::vector<int> out;
        std::size_t total = 0;
        if (patterns) {
            for (const json& p : *patterns) {
                ++total;
                if (!p.is_object()) continue;
                int id = -1;
                if (has_str(p, "include")) {
                    std::string inc = str(p, "include");
                    if (inc == "$self") {
                        id = rule_for_grammar_self(ctx, Repo{repo_of(*ctx.self), nullptr});
                    } else if (inc == "$base") {
                        GrammarCtx base{ctx.base, ctx.base, ctx.base};
                        id = rule_for_grammar_self(base, Repo{repo_of(*ctx.base), nullptr});
                    } else if (!inc.empty() && inc[0] == '#') {
                        const json* local = lookup_repo(repo, inc.substr(1));
                        if (local) id = rule_id(*local, ctx, repo);
                    } else {
                        std::size_t hash = inc.find('#');
                        std::string scope = hash == std::string::npos ? inc : inc.substr(0, hash);
                        const json* ext = external(scope);
                        if (ext) {
                            GrammarCtx ectx{ext, ctx.base, ext};
                            Repo erepo{repo_of(*ext), nullptr};
                            if (hash == std::string::npos) {
                                id = rule_for_grammar_self(ectx, erepo);
                            } else {
                                const json* r = lookup_repo(erepo, inc.substr(hash + 1));
                                if (r) id = rule_id(*r, ectx, erepo);
                            }
                        }
                    }
                } else {
                    id = rule_id(p, ctx, repo);
                }
                if (id == -1) continue;
                const Rule& r = *g_.rules[static_cast<std::size_t>(id)];
                if (r.constructed && r.kind != Kind::Match && r.kind != Kind::Capture && r.has_missing_patterns &&
                    r.patterns.empty()) {
                    continue;
                }
                out.push_back(id);
            }
        }
        Rule& t = *g_.rules[static_cast<std::size_t>(target)];
        t.has_missing_patterns = total != out.size();
        t.patterns = std::move(out);
    }
};

// ---------------------------------------------------------------------------------------------
// Tokenizing

struct CaptureIndex {
    int start;
    int end;
};

struct Frame {
    int rule;
    int enter_pos;
    int anchor_pos;
    bool captured_eol;
    const Regex* end_rule;  // end/while resolved with back-references, or nullptr
    const ScopeNode* name_scopes;
    const ScopeNode* content_scopes;
};

using Stack = std::vector<Frame>;

struct CacheEntry {
    std::uint64_t serial = 0;
    int from = 0;
    int start = -1;
    OnigRegion* region = nullptr;
    // Where the regex's run of bytes last starts in line `run_line` (kept in the slot's first entry).
    std::uint64_t run_line = 0;
    int run_last = -1;
};

struct ThreadState {
    OnigMatchParam* mp = nullptr;
    std::unordered_map<const CompiledGrammar*, std::vector<CacheEntry>> caches;
    std::unordered_map<std::string, std::unique_ptr<Regex>> dynamic;
    OnigRegion* scratch = nullptr;
    std::uint64_t serial = 0;
    std::uint64_t lines = 0;  // lines tokenized by this thread, numbering them across calls

    ThreadState() {
        init_oniguruma();
        mp = onig_new_match_param();
        onig_initialize_match_param(mp);
        onig_set_retry_limit_in_match_of_match_param(mp, kRetryLimitInMatch);
        onig_set_retry_limit_in_search_of_match_param(mp, kRetryLimitInSearch);
        scratch = onig_region_new();
    }
    ~ThreadState() {
        for (auto& [g, v] : caches) {
            for (auto& e : v) {
                if (e.region) onig_region_free(e.region, 1);
            }
        }
        onig_region_free(scratch, 1);
        onig_free_match_param(mp);
    }
};

ThreadState& thread_state() {
    thread_local ThreadState state;
    return state;
}

std::string escape_regex_chars(std::string_view s) {
    std::string out;
    for (char c : s) {
        switch (c) {
            case '\\': case '|': case '(': case '[': case '{': case '}': case ']': case ')':
            case '.': case '?': case '*': case '+': case '^': case '$':
                out += '\\';
                break;
            default:
                break;
        }
        out += c;
    }
    return out;
}

class Writer {
public:
    virtual ~Writer() = default;
    virtual void produce(const ScopeNode* scopes, int end) = 0;
};

class Tokenizer {
public:
    Tokenizer(const CompiledGrammar& g, Writer& w) : g_(g), w_(w), ts_(thread_state()) {
        auto& cache = ts_.caches[&g];
        if (cache.size() < static_cast<std::size_t>(g.regex_count) * 4) cache.resize(static_cast<std::size_t>(g.regex_count) * 4);
        cache_ = cache.data();
        if (ts_.dynamic.size() > 2000) ts_.dynamic.clear();  // no frame of an earlier call survives
        root_ = node(nullptr, g.root_scope);
        stack_.push_back(Frame{g.root_id, -1, -1, false, nullptr, root_, root_});
    }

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
        bool memo = !first_line && len <= kMemoMaxLine;
        if (memo) {
            std::uint32_t state = current_state();
            memo = state != kNoState;
            if (memo) {
                key_.assign(reinterpret_cast<const char*>(&state), sizeof state);
                key_.append(text, static_cast<std::size_t>(len));
                if (const MemoTable::Slot* seen = memo_.find(key_)) {
                    const Token* tokens = seen->record->tokens();
                    for (std::uint32_t i = 0; i < seen->record->count; ++i) {
                        w_.produce(&nodes_[tokens[i].scopes], static_cast<int>(tokens[i].end));
                    }
                    stack_ = states_[seen->next_state];
                    state_ = seen->next_state;
                    return;
                }
                memo = memo_.size() < kMemoMaxEntries;
            }
        }
        state_ = kNoState;
        recording_ = memo;
        recorded_.clear();
        tokenize_string(text, len, first_line, 0, stack_, true, 0);
        recording_ = false;
        if (memo && scans_ <= kMaxScansPerLine) remember_line();
    }

    const ScopeNode* current() const { return stack_.back().content_scopes; }
    const ScopeNode* root() const { return root_; }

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

    // One search of a regex from `from`; the match's groups go to `region`.
    int search(const Regex& rx, int variant, const char* text, int len, int from, OnigRegion* region) {
        if (rx.native_words && line_ascii_) {
            int end = 0;
            int start = rx.words->search(text, from, len, end);
            if (start >= 0) {
                int groups = rx.words->groups() + 1;
                onig_region_resize(region, groups);
                for (int g = 0; g < groups; ++g) {
                    region->beg[g] = start;
                    region->end[g] = end;
                }
            }
            return start;
        }
        if (rx.literal && rx.literal->exact_for(line_ascii_)) {
            int end = 0;
            int start = rx.literal->search(text, from, len, end);
            if (start >= 0) {
                onig_region_resize(region, rx.literal->groups() + 1);
                region->beg[0] = start;
                region->end[0] = end;
                if (rx.literal->groups()) {
                    region->beg[1] = rx.literal->text_start(end);
                    region->end[1] = end;
                }
            }
            return start;
        }
        if (rx.veto_rest) {
            regex_t* rest = rx.veto_rest->get(0);
            regex_t* veto = rx.veto_body->get(0);
            if (rest && veto) return search_vetoed(rest, veto, text, len, from, region, ts_.mp);
        }
        regex_t* re = rx.get(variant);
        if (!re) return ONIG_MISMATCH;
        const auto* str = reinterpret_cast<const OnigUChar*>(text);
        if (rx.line_start) {
            // Only a match at the very start is possible: one attempt there, no scan.
            if (from != 0) return -1;
            int r = onig_match_with_param(re, str, str + len, str, region, ONIG_OPTION_NONE, ts_.mp);
            return r >= 0 ? 0 : r;
        }
        return onig_search_with_param(re, str, str + len, str + from, str + len, region, ONIG_OPTION_NONE, ts_.mp);
    }

    // The entries of a scanner that may match in this call (its serial) from `pos` on: a search
    // only moves forward, so what cannot match at the first look cannot match later either.
    struct Live {
        std::uint64_t serial = 0;
        std::vector<std::uint32_t> entries;
    };
    std::vector<Live> live_;

    const std::vector<std::uint32_t>& live_entries(const Scanner& sc, std::uint64_t serial, int pos) {
        if (static_cast<std::size_t>(sc.id) >= live_.size()) live_.resize(static_cast<std::size_t>(sc.id) + 16);
        Live& lv = live_[static_cast<std::size_t>(sc.id)];
        if (lv.serial == serial) return lv.entries;
        lv.serial = serial;
        lv.entries.clear();
        const std::size_t count = sc.regexes.size();
        for (std::size_t i = 0; i < count; ++i) {
            // A frame's own end pattern is checked when used.
            if (static_cast<int>(i) != sc.dynamic_index && cannot_match(*sc.regexes[i], pos)) continue;
            lv.entries.push_back(static_cast<std::uint32_t>(i));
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
    // Lines already tokenized, by the rule state they start in and their text. A rule state (the
    // stack without positions, which are reset between lines) is numbered once; an entry names
    // the state it leaves, and its key and tokens live in one arena record.
    static constexpr int kMemoMaxLine = 120;
    static constexpr std::size_t kMemoMaxEntries = 16384;
    static constexpr std::uint32_t kNoState = UINT32_MAX;
    struct Token {
        std::uint32_t end;
        std::uint32_t scopes;  // a node's index: half the size of a pointer
    };
    // A record: this header, the key's bytes, then (4-aligned) `count` tokens.
    struct MemoRecord {
        std::uint16_t key_length;
        std::uint16_t count;
        const char* key() const { return reinterpret_cast<const char*>(this + 1); }
        const Token* tokens() const {
            auto at = reinterpret_cast<std::uintptr_t>(key() + key_length);
            return reinterpret_cast<const Token*>((at + alignof(Token) - 1) & ~(alignof(Token) - 1));
        }
    };

    // The remembered lines: open addressing, so that a line's lookup also finds where it would
    // be added after tokenizing.
    class MemoTable {
    public:
        struct Slot {
            std::uint32_t hash = 0;  // 0: empty
            std::uint32_t next_state = 0;
            const MemoRecord* record = nullptr;
        };

        const Slot* find(std::string_view key) {
            if (slots_.empty()) slots_.resize(64);
            hash_ = static_cast<std::uint32_t>(std::hash<std::string_view>()(key)) | 1;
            const std::size_t mask = slots_.size() - 1;
            for (std::size_t i = hash_ & mask;; i = (i + 1) & mask) {
                const Slot& slot = slots_[i];
                if (slot.hash == 0) {
                    free_ = i;
                    return nullptr;
                }
                if (slot.hash == hash_ && slot.record->key_length == key.size() &&
                    std::memcmp(slot.record->key(), key.data(), key.size()) == 0)
                    return &slot;
            }
        }

        // Adds the key that find() just missed (nothing added in between).
        void add(const MemoRecord* record, std::uint32_t next_state) {
            slots_[free_] = Slot{hash_, next_state, record};
            if (++size_ * 4 > slots_.size() * 3) grow();
        }

        std::size_t size() const { return size_; }

    private:
        void grow() {
            std::vector<Slot> old(slots_.size() * 2);
            old.swap(slots_);
            const std::size_t mask = slots_.size() - 1;
            for (const Slot& slot : old) {
                if (slot.hash == 0) continue;
                std::size_t i = slot.hash & mask;
                while (slots_[i].hash != 0) i = (i + 1) & mask;
                slots_[i] = slot;
            }
        }

        std::vector<Slot> slots_;
        std::size_t size_ = 0;
        std::uint32_t hash_ = 0;
        std::size_t free_ = 0;
    };
    MemoTable memo_;
    std::vector<Stack> states_;
    std::unordered_map<std::string, std::uint32_t> state_index_;
    std::uint32_t state_ = kNoState;  // the number of stack_'s state, when known
    std::string key_, state_key_;
    bool recording_ = false;
    std::vector<Token> recorded_;

    class Arena {
    public:
        void* take(std::size_t n, std::size_t align) {
            used_ = (used_ + align - 1) & ~(align - 1);
            if (blocks_.empty() || used_ + n > size_) {
                // Blocks grow from small (most texts are a few lines) to kMaxBlock.
                size_ = std::max(n, blocks_.empty() ? kFirstBlock : std::min(size_ * 2, kMaxBlock));
                blocks_.push_back(std::make_unique_for_overwrite<std::byte[]>(size_));
                used_ = 0;
            }
            void* p = blocks_.back().get() + used_;
            used_ += n;
            return p;
        }

    private:
        static constexpr std::size_t kFirstBlock = 2 * 1024;
        static constexpr std::size_t kMaxBlock = 64 * 1024;
        std::vector<std::unique_ptr<std::byte[]>> blocks_;
        std::size_t size_ = 0;
        std::size_t used_ = 0;
    };
    Arena memo_arena_;

    // The number of stack_'s state, numbering it if it is new; kNoState once too many are known.
    std::uint32_t current_state() {
        if (state_ != kNoState) return state_;
        state_key_.clear();
        for (const Frame& f : stack_) {
            const void* parts[3] = {f.end_rule, f.name_scopes, f.content_scopes};
            int ints[2] = {f.rule, f.captured_eol ? 1 : 0};
            state_key_.append(reinterpret_cast<const char*>(parts), sizeof parts);
            state_key_.append(reinterpret_cast<const char*>(ints), sizeof ints);
        }
        auto it = state_index_.find(state_key_);
        if (it != state_index_.end()) return state_ = it->second;
        if (states_.size() >= kMemoMaxEntries) return kNoState;
        auto n = static_cast<std::uint32_t>(states_.size());
        states_.push_back(stack_);
        state_index_.emplace(state_key_, n);
        return state_ = n;
    }

    // Keeps the line just tokenized (key_ holds its start state and text) with its tokens.
    void remember_line() {
        std::uint32_t next = current_state();
        if (next == kNoState) return;
        if (recorded_.size() > UINT16_MAX) return;
        const std::size_t size = sizeof(MemoRecord) + key_.size() + alignof(Token) + sizeof(Token) * recorded_.size();
        auto* record = static_cast<MemoRecord*>(memo_arena_.take(size, alignof(MemoRecord)));
        record->key_length = static_cast<std::uint16_t>(key_.size());
        record->count = static_cast<std::uint16_t>(recorded_.size());
        std::memcpy(const_cast<char*>(record->key()), key_.data(), key_.size());
        std::copy(recorded_.begin(), recorded_.end(), const_cast<Token*>(record->tokens()));
        memo_.add(record, next);
    }
    std::vector<CaptureIndex> saved_caps_, injection_caps_;
    bool own_saved_ = false;
    std::vector<const std::string*> scope_names_;
    // Capture indices of the current match, one buffer per capture nesting depth.
    std::vector<std::vector<CaptureIndex>> caps_pool_ = std::vector<std::vector<CaptureIndex>>(kMaxCaptureDepth + 2);
    std::deque<ScopeNode> nodes_;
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
    std::unordered_map<NodeKey, const ScopeNode*, NodeKeyHash> node_index_;
    std::deque<Scope> dynamic_scopes_;
    std::unordered_map<std::string, const Scope*> dynamic_scope_index_;

    const ScopeNode* node(const ScopeNode* parent, const Scope* scope) {
        NodeKey key{parent, scope};
        auto it = node_index_.find(key);
        if (it != node_index_.end()) return it->second;
        nodes_.push_back(ScopeNode{parent, scope, parent ? parent->depth + 1 : 1, static_cast<std::uint32_t>(nodes_.size())});
        node_index_.emplace(key, &nodes_.back());
        return &nodes_.back();
    }

    const Scope* dynamic_scope(std::string_view name) {
        auto known = g_.scope_index.find(std::string(name));
        if (known != g_.scope_index.end()) return known->second;
        auto it = dynamic_scope_index_.find(std::string(name));
        if (it != dynamic_scope_index_.end()) return it->second;
        dynamic_scopes_.push_back(Scope{std::string(name), make_open_tag(name)});
        dynamic_scope_index_.emplace(std::string(name), &dynamic_scopes_.back());
        return &dynamic_scopes_.back();
    }

    static std::string replace_captures(const std::string& raw, const char* text, const std::vector<CaptureIndex>& caps) {
        std::string out;
        std::size_t i = 0;
        while (i < raw.size()) {
            if (raw[i] == '$' && i + 1 < raw.size()) {
                std::size_t j = i + 1;
                bool braced = false;
                std::string command;
                if (raw[j] == '{') {
                    braced = true;
                    ++j;
                }
                std::size_t digits = j;
                while (j < raw.size() && raw[j] >= '0' && raw[j] <= '9') ++j;
                if (j > digits) {
                    bool ok = true;
                    if (braced) {
                        std::string_view rest = std::string_view(raw).substr(j);
                        if (rest.starts_with(":/downcase}")) {
                            command = "downcase";
                            j += 11;
                        } else if (rest.starts_with(":/upcase}")) {
                            command = "upcase";
                            j += 9;
                        } else {
                            ok = false;
                        }
                    }
                    if (ok) {
                        long n = std::strtol(raw.c_str() + digits, nullptr, 10);
                        if (n >= 0 && static_cast<std::size_t>(n) < caps.size()) {
                            const CaptureIndex& c = caps[static_cast<std::size_t>(n)];
                            std::string v;
                            if (c.start >= 0 && c.end > c.start) v.assign(text + c.start, static_cast<std::size_t>(c.end - c.start));
                            std::size_t lead = 0;
                            while (lead < v.size() && v[lead] == '.') ++lead;
                            v.erase(0, lead);
                            if (command == "downcase") {
                                for (char& ch : v) if (ch >= 'A' && ch <= 'Z') ch = static_cast<char>(ch - 'A' + 'a');
                            } else if (command == "upcase") {
                                for (char& ch : v) if (ch >= 'a' && ch <= 'z') ch = static_cast<char>(ch - 'a' + 'A');
                            }
                            out += v;
                            i = j;
                            continue;
                        }
                        out.append(raw, i, j - i);
                        i = j;
                        continue;
                    }
                }
            }
            out += raw[i++];
        }
        return out;
    }

    const ScopeNode* push_name(const ScopeNode* base, const NameSpec& n, const char* text,
                               const std::vector<CaptureIndex>& caps) {
        if (!n.present) return base;
        if (!n.dynamic) {
            for (const Scope* s : n.scopes) base = node(base, s);
            return base;
        }
        std::string name = replace_captures(n.raw, text, caps);
        std::size_t pos = 0;
        while (pos <= name.size()) {
            std::size_t sp = name.find(' ', pos);
            if (sp == std::string::npos) sp = name.size();
            if (sp > pos) base = node(base, dynamic_scope(std::string_view(name).substr(pos, sp - pos)));
            pos = sp + 1;
        }
        return base;
    }

    const Regex* resolved_regex(const Regex& re, const char* text, const std::vector<CaptureIndex>& caps) {
        std::string out;
        const std::string& src = re.source;
        for (std::size_t i = 0; i < src.size(); ++i) {
            if (src[i] == '\\' && i + 1 < src.size() && src[i + 1] >= '0' && src[i + 1] <= '9') {
                std::size_t j = i + 1;
                while (j < src.size() && src[j] >= '0' && src[j] <= '9') ++j;
                long n = std::strtol(src.c_str() + i + 1, nullptr, 10);
                if (n >= 0 && static_cast<std::size_t>(n) < caps.size()) {
                    const CaptureIndex& c = caps[static_cast<std::size_t>(n)];
                    if (c.start >= 0 && c.end > c.start)
                        out += escape_regex_chars(std::string_view(text + c.start, static_cast<std::size_t>(c.end - c.start)));
                }
                i = j - 1;
                continue;
            }
            out += src[i];
        }
        auto it = ts_.dynamic.find(out);
        if (it != ts_.dynamic.end()) return it->second.get();
        auto r = std::make_unique<Regex>(out);
        // The source was already rewritten once; keep it as resolved.
        r->source = out;
        r->analyse();
        const Regex* p = r.get();
        ts_.dynamic.emplace(std::move(out), std::move(r));
        return p;
    }

    std::vector<std::uint32_t> unknown_;  // find_next's entries still to search (it never nests)

    // Earliest match of a scanner at or after pos; fills caps_.
    bool find_next(const Scanner& sc, const Regex* dynamic_end, const char* text, int len, std::uint64_t serial,
                   int pos, bool allow_a, bool allow_g, int& matched_rule) {
        ++scans_;
        const int variant = Regex::variant_index(allow_a, allow_g);
        int best = -1;  // entry index; an earlier entry wins a tie
        int best_start = 0;
        OnigRegion* best_region = nullptr;  // nullptr once the best's groups are in caps_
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
        auto known = [&](const CacheEntry& e) { return e.serial == serial && e.from <= pos && (e.start == -1 || e.start >= pos); };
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
        // Then the others, in order; one that cannot start before the best needs no search.
        for (std::uint32_t entry : unknown) {
            const int i = static_cast<int>(entry);
            if (best != -1 && best_start == pos && i > best) break;  // nothing later can win
            const Regex* rx = regex_of(entry);
            CacheEntry* e = memory_of(rx);
            // Positions whose byte cannot start a match are skipped without searching. (Going on to
            // the end of the line pays: when no match is possible at all, that is remembered.)
            int from = pos;
            if (rx->first_only >= 0) {
                const void* at = std::memchr(text + from, rx->first_only, static_cast<std::size_t>(len - from));
                from = at ? static_cast<int>(static_cast<const char*>(at) - text) : len;
            } else if (rx->first_known) {
                while (from < len && !rx->may_start_with(static_cast<unsigned char>(text[from]))) ++from;
            }
            bool possible = (from < len || !rx->first_known) && !lacks_required(*rx, from);
            if (possible && best != -1 && !(from < best_start || (from == best_start && i < best))) continue;
            int start = -1;
            OnigRegion* region = ts_.scratch;
            if (e) {
                if (!e->region) e->region = onig_region_new();
                region = e->region;
            }
            if (possible) {
                // A \G pattern must be tried from pos itself.
                int r = search(*rx, variant, text, len, e ? from : pos, region);
                start = r >= 0 ? r : -1;
            }
            if (e) {
                e->serial = serial;
                e->from = pos;
                e->start = start;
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
            if (!inj.matcher(scope_names_)) continue;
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

    void copy_region(const OnigRegion* r) {
        caps_.resize(static_cast<std::size_t>(r->num_regs));
        for (int i = 0; i < r->num_regs; ++i) caps_[static_cast<std::size_t>(i)] = CaptureIndex{r->beg[i], r->end[i]};
    }

    void produce(const Stack& st, int end) { emit(st.back().content_scopes, end); }

    void emit(const ScopeNode* scopes, int end) {
        // Writers skip a token that ends where the text written so far ends: so does the record.
        if (recording_ && end > 0 && (recorded_.empty() || static_cast<std::uint32_t>(end) > recorded_.back().end))
            recorded_.push_back(Token{static_cast<std::uint32_t>(end), scopes->index});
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
                    if (r.end->has_backrefs) st.back().end_rule = resolved_regex(*r.end, text, caps);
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

// ---------------------------------------------------------------------------------------------
// Output

void append_escaped(std::string& out, const char* p, std::size_t n) {
    const char* run = p;
    const char* end = p + n;
    for (; p < end; ++p) {
        const char* rep;
        switch (*p) {
            case '&': rep = "&amp;"; break;
            case '<': rep = "&lt;"; break;
            case '>': rep = "&gt;"; break;
            case '"': rep = "&quot;"; break;
            case '\'': rep = "&#039;"; break;
            default: continue;
        }
        out.append(run, static_cast<std::size_t>(p - run));
        out += rep;
        run = p + 1;
    }
    out.append(run, static_cast<std::size_t>(end - run));
}

// Grows the output string geometrically; large buffers are advised to use huge pages, which
// makes first-touch page faults (the main cost of writing tens of megabytes) much cheaper.
void reserve_output(std::string& out, std::size_t needed) {
    if (needed <= out.capacity()) return;
    std::size_t cap = std::max(needed, out.capacity() * 2);
    out.reserve(cap);
    constexpr std::size_t kHuge = std::size_t{2} << 20;
    if (cap >= 2 * kHuge) {
        auto p = reinterpret_cast<std::uintptr_t>(out.data());
        std::uintptr_t first = (p + kHuge - 1) & ~(kHuge - 1);
        std::uintptr_t last = (p + cap) & ~(kHuge - 1);
        if (last > first) madvise(reinterpret_cast<void*>(first), last - first, MADV_HUGEPAGE);
    }
}

class HtmlWriter : public Writer {
public:
    explicit HtmlWriter(std::string& out) : out_(out) {}

    void start_line(const char* text) {
        text_ = text;
        last_ = 0;
    }

    void produce(const ScopeNode* scopes, int end) override {
        if (end <= last_) return;
        switch_to(scopes);
        auto n = static_cast<std::size_t>(end - last_);
        reserve_output(out_, out_.size() + n * 6);
        append_escaped(out_, text_ + last_, n);
        last_ = end;
    }

    void switch_to(const ScopeNode* target) {
        if (target == open_) return;
        const ScopeNode* a = open_;
        const ScopeNode* b = target;
        int da = a ? a->depth : 0, db = b ? b->depth : 0;
        opening_.clear();
        std::size_t closes = 0;
        while (db > da) {
            opening_.push_back(b);
            b = b->parent;
            --db;
        }
        while (da > db) {
            ++closes;
            a = a->parent;
            --da;
        }
        while (a != b) {
            ++closes;
            a = a->parent;
            opening_.push_back(b);
            b = b->parent;
        }
        std::size_t need = closes * 7;
        for (const ScopeNode* n : opening_) need += n->scope->open_tag.size();
        reserve_output(out_, out_.size() + need);
        for (std::size_t i = 0; i < closes; ++i) out_.append("</span>", 7);
        for (std::size_t i = opening_.size(); i-- > 0;) out_ += opening_[i]->scope->open_tag;
        open_ = target;
    }

private:
    std::string& out_;
    const char* text_ = nullptr;
    int last_ = 0;
    const ScopeNode* open_ = nullptr;
    std::vector<const ScopeNode*> opening_;
};

class SinkWriter : public Writer {
public:
    explicit SinkWriter(TokenSink& sink) : sink_(sink) {}
    void start_line(int visible_len) {
        last_ = 0;
        visible_ = visible_len;
    }
    void produce(const ScopeNode* scopes, int end) override {
        if (end <= last_) return;
        int e = std::min(end, visible_);
        if (e > last_) {
            path_.clear();
            for (const ScopeNode* n = scopes; n; n = n->parent) path_.push_back(&n->scope->name);
            std::reverse(path_.begin(), path_.end());
            sink_.token(static_cast<std::size_t>(last_), static_cast<std::size_t>(e), path_);
        }
        last_ = end;
    }

private:
    TokenSink& sink_;
    int last_ = 0;
    int visible_ = 0;
    std::vector<const std::string*> path_;
};

// Replaces bytes that are not valid UTF-8 by U+FFFD so that the regex engine only sees valid text.
bool valid_utf8(std::string_view s) {
    std::size_t i = 0, n = s.size();
    while (i < n) {
        auto c = static_cast<unsigned char>(s[i]);
        if (c < 0x80) {
            ++i;
            continue;
        }
        std::size_t len;
        unsigned cp;
        if (c >= 0xC2 && c <= 0xDF) { len = 2; cp = c & 0x1F; }
        else if (c >= 0xE0 && c <= 0xEF) { len = 3; cp = c & 0x0F; }
        else if (c >= 0xF0 && c <= 0xF4) { len = 4; cp = c & 0x07; }
        else return false;
        if (i + len > n) return false;
        for (std::size_t k = 1; k < len; ++k) {
            auto cc = static_cast<unsigned char>(s[i + k]);
            if ((cc & 0xC0) != 0x80) return false;
            cp = (cp << 6) | (cc & 0x3F);
        }
        if ((len == 3 && (cp < 0x800 || (cp >= 0xD800 && cp <= 0xDFFF))) || (len == 4 && (cp < 0x10000 || cp > 0x10FFFF)))
            return false;
        i += len;
    }
    return true;
}

std::string sanitize_utf8(std::string_view s) {
    std::string out;
    out.reserve(s.size() + 16);
    std::size_t i = 0, n = s.size();
    while (i < n) {
        auto c = static_cast<unsigned char>(s[i]);
        if (c < 0x80) {
            out += s[i++];
            continue;
        }
        std::size_t len = 0;
        if (c >= 0xC2 && c <= 0xDF) len = 2;
        else if (c >= 0xE0 && c <= 0xEF) len = 3;
        else if (c >= 0xF0 && c <= 0xF4) len = 4;
        if (len && i + len <= n && valid_utf8(s.substr(i, len))) {
            out.append(s.substr(i, len));
            i += len;
        } else {
            out += "\xEF\xBF\xBD";
            ++i;
        }
    }
    return out;
}

template <typename OnLine>
void for_each_line(std::string_view text, OnLine&& on_line) {
    std::size_t pos = 0;
    while (pos < text.size()) {
        std::size_t nl = text.find('\n', pos);
        std::size_t end = nl == std::string_view::npos ? text.size() : nl;
        std::size_t line_end = end;
        if (nl != std::string_view::npos && line_end > pos && text[line_end - 1] == '\r') --line_end;
        on_line(text.substr(pos, line_end - pos));
        pos = nl == std::string_view::npos ? text.size() : nl + 1;
    }
}

}  // namespace

CompiledGrammarPtr compile_grammar(const nlohmann::json& grammar, const GrammarLookup& lookup) {
    CompiledGrammarPtr g(new CompiledGrammar);
    std::string scope = grammar.value("scopeName", std::string("unknown"));
    g->root_scope = g->intern(scope);
    Builder b(*g, lookup);
    g->root_id = b.build_root(grammar);
    return g;
}

namespace {

// Writes the classed HTML of text into out. With `pieces`, out is handed over and emptied between
// lines whenever it holds kPieceBytes or more (a span may stay open from one piece into the next);
// otherwise it grows to hold the whole result.
void html_lines(const CompiledGrammar& grammar, std::string_view text, std::string& out, const HtmlPieces* pieces) {
    constexpr std::size_t kPieceBytes = 64 * 1024;
    std::string sanitized;
    if (!valid_utf8(text)) {
        sanitized = sanitize_utf8(text);
        text = sanitized;
    }
    reserve_output(out, pieces ? kPieceBytes + 64 * 1024 : text.size() * 4 + 64);
    HtmlWriter writer(out);
    Tokenizer tok(grammar, writer);
    std::string buf;
    bool first = true;
    bool estimated = pieces != nullptr;
    const char* text_end = text.data() + text.size();
    const CpuBudget budget(kTextBudgetSeconds + kTextBudgetSecondsPerMB * static_cast<double>(text.size()) / 1e6);
    bool out_of_time = false;
    std::size_t line_number = 0;
    for_each_line(text, [&](std::string_view line) {
        if (pieces && out.size() >= kPieceBytes) {
            (*pieces)(out);
            out.clear();
        }
        if (!out_of_time && (++line_number & 15) == 0) out_of_time = budget.spent();
        if (line.size() > kMaxLineLength || out_of_time) {
            writer.switch_to(nullptr);
            reserve_output(out, out.size() + line.size() * 6 + 1);
            append_escaped(out, line.data(), line.size());
            out += '\n';
            first = false;
            return;
        }
        // Lines are tokenized with their line break; most can be used in place.
        const char* p = line.data();
        if (p + line.size() >= text_end || p[line.size()] != '\n') {
            buf.assign(line);
            buf += '\n';
            p = buf.data();
        }
        int len = static_cast<int>(line.size()) + 1;
        writer.start_line(p);
        tok.line(p, len, first);
        writer.produce(tok.current(), len);
        first = false;
        // Once a sample is done, size the output for the whole text to avoid repeated copies. The
        // margin is generous: pages reserved but never written cost no memory, while outgrowing
        // the estimate near the end copies everything written so far.
        auto done = static_cast<std::size_t>(line.data() + line.size() - text.data());
        if (!estimated && done >= 65536 && text.size() >= 4 * done) {
            estimated = true;
            reserve_output(out, static_cast<std::size_t>(static_cast<double>(out.size()) / static_cast<double>(done) *
                                                         static_cast<double>(text.size()) * 1.5));
        }
    });
    writer.switch_to(nullptr);
    if (pieces && !out.empty()) {
        (*pieces)(out);
        out.clear();
    }
}

}  // namespace

std::string to_html(const CompiledGrammar& grammar, std::string_view text) {
    std::string out;
    html_lines(grammar, text, out, nullptr);
    return out;
}

void write_html(const CompiledGrammar& grammar, std::string_view text, const HtmlPieces& pieces) {
    std::string out;
    html_lines(grammar, text, out, &pieces);
}

void tokenize(const CompiledGrammar& grammar, std::string_view text, TokenSink& sink) {
    std::string sanitized;
    if (!valid_utf8(text)) {
        sanitized = sanitize_utf8(text);
        text = sanitized;
    }
    SinkWriter writer(sink);
    Tokenizer tok(grammar, writer);
    std::string buf;
    bool first = true;
    const CpuBudget budget(kTextBudgetSeconds + kTextBudgetSecondsPerMB * static_cast<double>(text.size()) / 1e6);
    bool out_of_time = false;
    std::size_t line_number = 0;
    for_each_line(text, [&](std::string_view line) {
        sink.begin_line();
        if (!out_of_time && (++line_number & 15) == 0) out_of_time = budget.spent();
        if (line.size() > kMaxLineLength || out_of_time) {
            if (!line.empty()) sink.token(0, line.size(), {});
            first = false;
            return;
        }
        buf.assign(line);
        buf += '\n';
        writer.start_line(static_cast<int>(line.size()));
        tok.line(buf.data(), static_cast<int>(buf.size()), first);
        writer.produce(tok.current(), static_cast<int>(buf.size()));
        first = false;
    });
}

}  // namespace sablet::highlight::engine
