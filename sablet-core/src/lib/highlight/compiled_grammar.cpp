/*
 * Interns the scopes and regexes of a grammar and builds its rules' scanners on demand. The inline
 * accessors in the header try an atomic pointer first and come here only when it is null. A
 * builder then takes lazy_mutex, gathers the competing regexes, analyses them, and publishes the
 * finished scanner with a release store. After that the scanner is read without a lock, so it must
 * not change.
 */
#include "highlight/compiled_grammar.hpp"

#include <algorithm>

#include "highlight/engine.hpp"

namespace sablet::highlight::engine {
namespace {

// Analyses the scanner's regexes and orders its entries cheapest search first: a match found
// early bounds the searches of the costly ones after it. Called with lazy_mutex held; the
// regexes are the grammar's own (owned non-const).
void analyse_all(Scanner& sc) {
    for (const Regex* r : sc.regexes) const_cast<Regex*>(r)->analyse();
    sc.by_cost.resize(sc.regexes.size());
    for (std::size_t i = 0; i < sc.by_cost.size(); ++i) sc.by_cost[i] = static_cast<std::uint32_t>(i);
    // Only the index list is sorted; regexes and rule_ids keep pattern order, which decides ties
    // between matches. Costs 5, 1, 1 give by_cost 1, 2, 0, the stable sort leaving equal costs in
    // pattern order.
    std::stable_sort(sc.by_cost.begin(), sc.by_cost.end(),
                     [&](std::uint32_t a, std::uint32_t b) { return sc.regexes[a]->search_cost() < sc.regexes[b]->search_cost(); });
}

}  // namespace

std::uint64_t CompiledGrammar::next_id() {
    static std::atomic<std::uint64_t> last{0};
    return last.fetch_add(1, std::memory_order_relaxed) + 1;
}

void CompiledGrammarDeleter::operator()(CompiledGrammar* g) const { delete g; }

const Scope* CompiledGrammar::intern(std::string_view name) {
    auto it = scope_index.find(std::string(name));
    if (it != scope_index.end()) return it->second;
    // scopes is a deque, so adding at its end leaves the pointers already handed out valid.
    scopes.push_back(Scope{std::string(name), make_open_tag(name)});
    scope_index.emplace(std::string(name), &scopes.back());
    return &scopes.back();
}

const Regex* CompiledGrammar::make_regex(std::string_view src) {
    auto it = regex_index.find(std::string(src));
    if (it != regex_index.end()) return it->second;
    regexes.push_back(std::make_unique<Regex>(src));
    Regex* r = regexes.back().get();
    // Slots run from 0 without gaps, so regex_count is the size a per-slot table needs.
    r->slot = regex_count++;
    regex_index.emplace(std::string(src), r);
    return r;
}

const Scanner& CompiledGrammar::build_scanner(const Rule& r) const {
    std::lock_guard lock(lazy_mutex);
    // Looks again under the lock, since another thread may have built the scanner between the
    // caller's check and this point.
    Scanner* s = r.scanner.load(std::memory_order_acquire);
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
                // At the front, the end pattern wins a tie against nested patterns; in the branch
                // above it loses one. An end with back-references is only a placeholder, and
                // dynamic_index marks the entry to replace with the frame's resolved regex.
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

const Scanner& CompiledGrammar::build_while_scanner(const Rule& r) const {
    std::lock_guard lock(lazy_mutex);
    Scanner* s = r.while_scanner.load(std::memory_order_acquire);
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

// Flattens nested include-only rules depth first into one list. A begin/end or begin/while rule
// adds just its begin regex, as its inner patterns belong to its own scanner.
void CompiledGrammar::collect(int id, Scanner& out, std::vector<int>& path) const {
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
                // path holds only the rules currently being expanded, so a group included twice
                // side by side is still collected twice.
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

}  // namespace sablet::highlight::engine
