// The built-in grammar set: lookup by fence word, and lazy one-time loading of each grammar.
#include <zlib.h>

#include <atomic>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "highlight/engine.hpp"
#include "highlight/grammar_data.hpp"
#include "highlight/highlight.hpp"

namespace sablet::highlight {

// One built-in grammar with two lazy stages, each behind its own once_flag: raw() unpacks the
// JSON, compiled() builds rules from it. The flags must stay separate, because compiling one
// grammar calls raw() on others, and possibly on itself, while its own compiled_once_ is still
// running. The members are mutable so that both stages work through the const references handed
// out everywhere.
class Grammar {
public:
    const data::EmbeddedGrammar* source = nullptr;

    // The grammar's parsed JSON, decompressed on first use.
    const nlohmann::json* raw() const {
        std::call_once(raw_once_, [this] {
            std::string text(source->raw_size, '\0');
            // uncompress() reads len as the room available and overwrites it with the bytes
            // written, hence the resize after it. raw_size must therefore be at least the unpacked
            // size, or the call fails.
            uLongf len = static_cast<uLongf>(text.size());
            int rc = uncompress(reinterpret_cast<Bytef*>(text.data()), &len,
                                reinterpret_cast<const Bytef*>(source->data), static_cast<uLong>(source->size));
            // Returning normally still completes the call_once, so a failed load is not retried:
            // raw() gives nullptr from then on and parsed_ stays false.
            if (rc != Z_OK) return;
            text.resize(len);
            auto parsed = nlohmann::json::parse(text, nullptr, false);
            // The false argument turns parse exceptions off, so bad JSON comes back as a discarded
            // value and raw_ stays null.
            if (!parsed.is_discarded() && parsed.is_object()) raw_ = std::make_unique<nlohmann::json>(std::move(parsed));
            parsed_.store(true, std::memory_order_release);
        });
        return raw_.get();
    }

    // The compiled grammar, built on first use; concurrent first users wait for the one build.
    const engine::CompiledGrammar* compiled() const;

    // Tells whether raw() has got through decompression and parsing, without triggering either.
    // The acquire load pairs with the release store in raw().
    bool parsed() const { return parsed_.load(std::memory_order_acquire); }

private:
    mutable std::once_flag raw_once_;
    mutable std::atomic<bool> parsed_{false};
    mutable std::unique_ptr<nlohmann::json> raw_;
    mutable std::once_flag compiled_once_;
    mutable engine::CompiledGrammarPtr compiled_;
};

namespace {

// Kept for the life of the process and never destroyed: freeing the parsed grammars, their
// compiled rules and regexes at exit would only make every exit slower.
const std::vector<Grammar>& all_grammars() {
    static const std::vector<Grammar>& grammars = *[] {
        // The vector is built at its final size because a Grammar, holding once_flags and an
        // atomic, can be neither copied nor moved. It must not grow later, which also keeps the
        // Grammar pointers given to callers valid.
        auto* v = new std::vector<Grammar>(data::kGrammarCount);
        for (std::size_t i = 0; i < data::kGrammarCount; ++i) (*v)[i].source = &data::kGrammars[i];
        return v;
    }();
    return grammars;
}

const Grammar* by_scope(std::string_view scope) {
    for (const Grammar& g : all_grammars()) {
        if (scope == g.source->scope) return &g;
    }
    return nullptr;
}

// Folds only A-Z; other bytes, such as those of UTF-8 letters, must be equal.
bool ascii_iequals(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        char x = a[i], y = b[i];
        if (x >= 'A' && x <= 'Z') x = static_cast<char>(x - 'A' + 'a');
        if (y >= 'A' && y <= 'Z') y = static_cast<char>(y - 'A' + 'a');
        if (x != y) return false;
    }
    return true;
}

}  // namespace

const engine::CompiledGrammar* Grammar::compiled() const {
    std::call_once(compiled_once_, [this] {
        const nlohmann::json* j = raw();
        if (!j) return;
        // Includes of other grammars take only their raw JSON, never their compiled form. Two
        // grammars that include each other thus compile without waiting on each other's
        // compiled_once_.
        compiled_ = engine::compile_grammar(*j, [](std::string_view scope) -> const nlohmann::json* {
            const Grammar* g = by_scope(scope);
            return g ? g->raw() : nullptr;
        });
    });
    return compiled_.get();
}

// Resolves a word in three passes: extensions, then names, then aliases. An extension match on any
// visible grammar therefore beats a name match on another one.
const Grammar* find_grammar(std::string_view word) {
    const auto& grammars = all_grammars();
    const Grammar* found = nullptr;
    for (const Grammar& g : grammars) {
        if (g.source->hidden) continue;
        for (const char* const* e = g.source->extensions; *e; ++e) {
            // There is no break, so the last match wins: if entries 3 and 7 both list the word, 7
            // is returned. The order of kGrammars matters here and in the name pass.
            if (ascii_iequals(word, *e)) found = &g;
        }
    }
    if (found) return found;
    for (const Grammar& g : grammars) {
        if (!g.source->hidden && ascii_iequals(word, g.source->name)) found = &g;
    }
    if (found) return found;
    // Only words the catalogue itself does not know reach the package's aliases, so that every
    // match above stays what it is.
    for (const Grammar& g : grammars) {
        // Unlike the passes above, this one returns the first match and doesn't skip hidden
        // grammars, which can be found by alias only.
        for (const char* const* a = g.source->aliases; *a; ++a) {
            if (ascii_iequals(word, *a)) return &g;
        }
    }
    return nullptr;
}

std::vector<CatalogueEntry> catalogue() {
    std::vector<CatalogueEntry> out;
    for (const Grammar& g : all_grammars()) {
        // Hidden grammars are listed too, but with their aliases alone, mirroring what
        // find_grammar() accepts for them. A word shared by two grammars appears under both,
        // though a lookup gives just one.
        CatalogueEntry entry{&g, {}};
        if (!g.source->hidden) {
            for (const char* const* e = g.source->extensions; *e; ++e) entry.words.emplace_back(*e);
            entry.words.emplace_back(g.source->name);
        }
        for (const char* const* a = g.source->aliases; *a; ++a) entry.words.emplace_back(*a);
        out.push_back(std::move(entry));
    }
    return out;
}

const Grammar* find_grammar_by_scope(std::string_view scope) { return by_scope(scope); }

std::string_view grammar_name(const Grammar& grammar) { return grammar.source->name; }

std::string_view grammar_scope(const Grammar& grammar) { return grammar.source->scope; }

namespace {

const engine::CompiledGrammar& compiled_or_plain(const Grammar& grammar) {
    const engine::CompiledGrammar* g = grammar.compiled();
    if (g) return *g;
    // Cannot happen with the built-in set; keep the line structure and escape the text.
    static const nlohmann::json empty = {{"scopeName", "text.plain"}, {"patterns", nlohmann::json::array()}};
    // Built once and shared by all grammars that fail to load. With no patterns nothing can match,
    // so each line comes out as one piece under the root scope.
    static const engine::CompiledGrammarPtr fallback = engine::compile_grammar(empty, nullptr);
    return *fallback;
}

}  // namespace

const engine::CompiledGrammar& compiled_grammar(const Grammar& grammar) { return compiled_or_plain(grammar); }

std::string highlight_to_html(std::string_view text, const Grammar& grammar) {
    return engine::to_html(compiled_or_plain(grammar), text);
}

void highlight_to_html(std::string_view text, const Grammar& grammar,
                       const std::function<void(std::string_view)>& write) {
    engine::write_html(compiled_or_plain(grammar), text, write);
}

std::vector<std::string_view> parsed_grammar_scopes() {
    std::vector<std::string_view> out;
    for (const Grammar& g : all_grammars()) {
        // Reading the flag rather than calling raw() keeps this query from loading the whole set.
        if (g.parsed()) out.emplace_back(g.source->scope);
    }
    return out;
}

void tokenize(std::string_view text, const Grammar& grammar, engine::TokenSink& sink) {
    const engine::CompiledGrammar* g = grammar.compiled();
    // There is no plain fallback here: without a compiled grammar the sink gets no calls at all,
    // not even for line starts.
    if (g) engine::tokenize(*g, text, sink);
}

}  // namespace sablet::highlight
