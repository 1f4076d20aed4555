#pragma once
// Rules and the compiled grammar that owns them. Rules are built the way TextMate editors build
// them (match, begin/end, begin/while, include-only, captures with nested patterns) and numbered
// from 1; equal patterns share one Regex. A rule's scanner, the regexes of everything it can match
// next in the order they compete, is built the first time a rule is used, under the grammar's
// lazy mutex, and then read without locking from any thread.
#include <atomic>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "highlight/regex.hpp"
#include "highlight/scope.hpp"
#include "highlight/scope_selector.hpp"

namespace sablet::highlight::engine {

// Scanner rule ids that are not rules: a frame's end pattern and its while pattern.
inline constexpr int kEndRuleId = -1;
inline constexpr int kWhileRuleId = -2;

enum class Kind { Match, IncludeOnly, BeginEnd, BeginWhile, Capture };

struct Scanner {
    std::vector<const Regex*> regexes;
    std::vector<int> rule_ids;
    int dynamic_index = -1;  // entry replaced by a frame's resolved end/while regex
    std::vector<std::uint32_t> by_cost;  // the entries, cheapest search first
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

struct Injection {
    ScopeSelector selector;
    int priority;
    int rule_id;
};

class CompiledGrammar {
public:
    // Unique among all grammars of the process, unlike an address, which a later one may reuse.
    const std::uint64_t id = next_id();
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

    const Scope* intern(std::string_view name);

    // Equal patterns share one regex, so a search done for one rule serves the others.
    const Regex* make_regex(std::string_view src);

    // Scanner of a rule's patterns (plus its end pattern for begin/end rules).
    const Scanner& scanner_for(const Rule& r) const {
        Scanner* s = r.scanner.load(std::memory_order_acquire);
        return s ? *s : build_scanner(r);
    }

    // Scanner of a begin/while rule's while pattern.
    const Scanner& while_scanner_for(const Rule& r) const {
        Scanner* s = r.while_scanner.load(std::memory_order_acquire);
        return s ? *s : build_while_scanner(r);
    }

private:
    static std::uint64_t next_id();
    const Scanner& build_scanner(const Rule& r) const;
    const Scanner& build_while_scanner(const Rule& r) const;
    void collect(int id, Scanner& out, std::vector<int>& path) const;
};

}  // namespace sablet::highlight::engine
