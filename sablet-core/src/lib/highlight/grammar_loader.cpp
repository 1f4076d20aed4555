// Grammar loading: rules from a grammar's JSON, following includes ($self, $base, #name in the
// repositories in scope, other grammars by scope name) and the root grammar's injections.
#include <algorithm>
#include <nlohmann/json.hpp>
#include <string>
#include <unordered_map>
#include <vector>

#include "highlight/compiled_grammar.hpp"
#include "highlight/engine.hpp"

namespace sablet::highlight::engine {
namespace {

using json = nlohmann::json;

// One link in a chain of repositories, innermost first. Links live on the stack of the calls that
// build the rules and point at the caller's link, so a Repo must not be kept once the call that
// was given it returns.
struct Repo {
    const json* object;  // a repository object, or nullptr
    const Repo* parent;
};

// Decides what $self and $base mean for the rule being compiled. Entering another grammar replaces
// self but hands base on, so base stays the root grammar throughout a build.
struct GrammarCtx {
    const json* self;  // the grammar's top-level object ($self)
    const json* base;  // the top-level grammar being built ($base)
    const json* grammar_json;
};

// Turns JSON whose includes may form cycles into rules that refer to each other by id. A rule's id
// is recorded under the address of its JSON object before its contents are compiled, so a cycle
// ends at the recorded id. Those addresses must stay valid while the Builder lives: neither the
// root grammar nor one returned by the lookup may be moved or freed meanwhile.
class Builder {
public:
    Builder(CompiledGrammar& g, const GrammarLookup& lookup) : g_(g), lookup_(lookup) {}

    // The root's own rule is made first, so no capture rule can get id 0, which compile_captures
    // uses for "none".
    int build_root(const json& grammar) {
        GrammarCtx ctx{&grammar, &grammar, &grammar};
        Repo top{repo_of(grammar), nullptr};
        int root = rule_for_grammar_self(ctx, top);
        auto inj = grammar.find("injections");
        if (inj != grammar.end() && inj->is_object()) {
            for (auto it = inj->begin(); it != inj->end(); ++it) {
                if (!it.value().is_object()) continue;
                int id = rule_id(it.value(), ctx, top);
                for (auto& [selector, priority] : parse_scope_selectors(it.key()))
                    g_.injections.push_back(Injection{std::move(selector), priority, id});
            }
            // Lowest priority first. The stable sort keeps equals as they were read: 0, -1, 0
            // becomes -1, 0, 0 with the two zeros in their old order.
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
    // Also holds nullptr for scopes that could not be found, so the lookup is asked once per
    // scope.
    std::unordered_map<std::string, const json*> externals_;
    // Nesting of the rule_id and rule_for_grammar_self calls under way. Both raise it, and rule_id
    // stops descending past 400, which bounds the recursion.
    int depth_ = 0;

    static const json* repo_of(const json& j) {
        auto it = j.find("repository");
        if (it != j.end() && it->is_object()) return &*it;
        return nullptr;
    }

    // Searches outwards, so an inner name hides an outer one. An entry that is not an object hides
    // nothing: the search goes on to the parent.
    static const json* lookup_repo(const Repo& repo, const std::string& key) {
        for (const Repo* r = &repo; r; r = r->parent) {
            if (!r->object) continue;
            auto it = r->object->find(key);
            if (it != r->object->end() && it->is_object()) return &*it;
        }
        return nullptr;
    }

    // A missing key and a value of another type both give an empty text; has_str tells them from a
    // string that is really empty.
    static std::string str(const json& j, const char* key) {
        auto it = j.find(key);
        if (it != j.end() && it->is_string()) return it->get<std::string>();
        return {};
    }
    static bool has_str(const json& j, const char* key) {
        auto it = j.find(key);
        return it != j.end() && it->is_string();
    }

    // Fixed names are split and interned here. A name with capture references keeps only raw, as
    // its scopes depend on the matched text.
    NameSpec name_spec(const json& j, const char* key) {
        NameSpec n;
        auto it = j.find(key);
        if (it == j.end() || !it->is_string()) return n;
        n.present = true;
        n.raw = it->get<std::string>();
        n.dynamic = has_capture_refs(n.raw);
        if (!n.dynamic) {
            std::size_t pos = 0;
            // Repeated spaces give no empty scopes: for "a  b" pos goes 0, 2, 3, 5, and at 2 sp
            // equals pos, so nothing is added.
            while (pos <= n.raw.size()) {
                std::size_t sp = n.raw.find(' ', pos);
                if (sp == std::string::npos) sp = n.raw.size();
                if (sp > pos) n.scopes.push_back(g_.intern(std::string_view(n.raw).substr(pos, sp - pos)));
                pos = sp + 1;
            }
        }
        return n;
    }

    // The id is the rule's index in g_.rules. Rules are held by pointer, so a Rule& stays valid
    // when nested calls grow the vector.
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
        // Recorded before the patterns are compiled, since a $self among them comes back here and
        // must find the id.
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

    // The first reference fixes the ctx and repo a rule is compiled with; later ones get the same
    // id whatever theirs are. "match" wins over "begin", and a rule with neither only groups
    // patterns.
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
            // Only a grouping rule puts its own repository in front of the caller's chain; match
            // and begin rules go on with the chain they were given.
            Repo local{repo_of(desc), &repo};
            const Repo& use = local.object ? local : repo;
            rule().kind = Kind::IncludeOnly;
            rule().name = name_spec(desc, "name");
            rule().content_name = name_spec(desc, "contentName");
            auto pats = desc.find("patterns");
            if (pats != desc.end() && pats->is_array()) {
                compile_patterns(&*pats, ctx, use, rule());
            } else if (has_str(desc, "include")) {
                // Handles a bare include as a list of one. The list is temporary, but its
                // addresses never reach ids_, because compile_patterns passes only entries without
                // an include to rule_id.
                json synthetic = json::array({json{{"include", str(desc, "include")}}});
                compile_patterns(&synthetic, ctx, use, rule());
            } else {
                compile_patterns(nullptr, ctx, use, rule());
            }
        } else {
            // "while" shares the end and end_captures fields, so kind tells how to read them. If
            // both keys are present, "end" is ignored.
            bool is_while = has_str(desc, "while");
            rule().kind = is_while ? Kind::BeginWhile : Kind::BeginEnd;
            rule().name = name_spec(desc, "name");
            rule().content_name = name_spec(desc, "contentName");
            rule().match = g_.make_regex(str(desc, "begin"));
            // Only the key's presence counts, so an empty beginCaptures object switches off the
            // fallback to captures.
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

    // The result is indexed by group number: keys "0" and "2" give three elements, with 0 in the
    // middle for no rule. Without a captures object it is empty.
    std::vector<int> compile_captures(const json& desc, const char* key, const GrammarCtx& ctx, const Repo& repo) {
        std::vector<int> out;
        auto it = desc.find(key);
        if (it == desc.end() || !it->is_object()) return out;
        int max_id = 0;
        // Reads leading digits: "12" gives 12, "x" gives -1. The bound stops "1234567" at 123456,
        // so n cannot overflow.
        auto index_of = [](const std::string& key) {
            int n = 0;
            std::size_t i = 0;
            while (i < key.size() && key[i] >= '0' && key[i] <= '9' && n < 100000) n = n * 10 + (key[i++] - '0');
            return i == 0 ? -1 : n;
        };
        for (auto c = it->begin(); c != it->end(); ++c) {
            int n = index_of(c.key());
            // Groups from 1000 up do not size the vector and are skipped below, so a huge key
            // cannot cause a huge allocation.
            if (n > max_id && n < 1000) max_id = n;
        }
        out.assign(static_cast<std::size_t>(max_id) + 1, 0);
        for (auto c = it->begin(); c != it->end(); ++c) {
            int n = index_of(c.key());
            if (n < 0 || n > max_id || !c.value().is_object()) continue;
            const json& cap = c.value();
            int retok = 0;
            // One JSON object can yield two rules: this one, cached by address, to retokenize the
            // captured text, and the Capture rule below, which holds the names and points to it.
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

    // Resolves the entries to rule ids, keeping their order. Those that resolve to nothing are
    // left out, and has_missing_patterns records that.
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
                        // "source.a#b" asks for b in the repository of source.a; without '#' the
                        // whole grammar is included. The includer's own repositories are not
                        // searched.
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
                // Drops a rule whose patterns were all lost. This spreads upwards: if A includes
                // only B, and B only an unknown grammar, B is dropped from A and then A from its
                // includers. A rule still under construction, met through a cycle, is kept because
                // its patterns are not known yet.
                if (r.constructed && r.kind != Kind::Match && r.kind != Kind::Capture && r.has_missing_patterns &&
                    r.patterns.empty()) {
                    continue;
                }
                out.push_back(id);
            }
        }
        // Stored only once the list is done, so until then empty patterns say nothing about a rule
        // and constructed has to be checked.
        Rule& t = *g_.rules[static_cast<std::size_t>(target)];
        t.has_missing_patterns = total != out.size();
        t.patterns = std::move(out);
    }
};

}  // namespace

// An absent scopeName becomes "unknown"; value() throws if it has another type or the grammar is
// not an object. If building throws, the unique_ptr frees the partly built grammar.
CompiledGrammarPtr compile_grammar(const nlohmann::json& grammar, const GrammarLookup& lookup) {
    CompiledGrammarPtr g(new CompiledGrammar);
    std::string scope = grammar.value("scopeName", std::string("unknown"));
    g->root_scope = g->intern(scope);
    Builder b(*g, lookup);
    g->root_id = b.build_root(grammar);
    return g;
}

}  // namespace sablet::highlight::engine
