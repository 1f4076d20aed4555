// The reading of Oniguruma patterns (Oniguruma syntax, UTF-8) for their facts. Every construct it
// does not fully understand makes the result unusable, so each set is a superset of the truth.
#include "highlight/prefilter/regex_facts.hpp"

#include <bitset>
#include <cstdint>
#include <cstring>
#include <optional>
#include <vector>

#include "highlight/prefilter/pattern_syntax.hpp"

namespace sablet::highlight {
namespace {

using Set = std::bitset<256>;

// A byte set that every match holds one of, with its size (the analysis compares sizes often).
struct Required {
    Set set;
    std::size_t size;
};

using Run = std::vector<Set>;  // consecutive bytes, one from each set

struct Result {
    Set set;
    bool nullable = true;  // may match without consuming a byte at its start position
    // Sets of which every match holds a byte, somewhere at or after its start (what lookaheads
    // inspect counts: it lies ahead of the start too).
    std::vector<Required> req;
    // Runs of single ASCII bytes: `seq` when the element always matches exactly such a run,
    // `lead` when it always starts with one, and `runs` that every match holds at or after its
    // start.
    Run seq, lead;
    std::vector<Run> runs;
};

constexpr std::size_t kMaxRun = 8;

void add_run(std::vector<Run>& runs, Run run) {
    if (run.size() < 2) return;
    if (run.size() > kMaxRun) run.resize(kMaxRun);
    runs.push_back(std::move(run));
}

constexpr std::size_t kMaxRequired = 6;

// Adds a requirement, keeping the few smallest (the most selective).
void add_required(std::vector<Required>& req, const Set& s, std::size_t size) {
    if (size == 0 || size == s.size()) return;
    for (const Required& have : req) {
        if ((have.set & ~s).none()) return;  // an existing set already says as much or more
    }
    req.push_back(Required{s, size});
    if (req.size() > kMaxRequired) {
        auto largest = req.begin();
        for (auto it = req.begin(); it != req.end(); ++it) {
            if (it->size > largest->size) largest = it;
        }
        req.erase(largest);
    }
}
void add_required(std::vector<Required>& req, const Set& s) { add_required(req, s, s.count()); }

// The requirements of an element: its own, plus its first bytes when it always consumes one.
std::vector<Required> requirements_of(const Result& r) {
    std::vector<Required> out = r.req;
    if (!r.nullable) add_required(out, r.set);
    return out;
}

// The smallest of requirements_of(r), without building the list.
const Set* smallest_requirement(const Result& r) {
    const Required* best = nullptr;
    for (const Required& q : r.req) {
        if (!best || q.size < best->size) best = &q;
    }
    if (!r.nullable) {
        std::size_t size = r.set.count();
        if (size != 0 && size != r.set.size() && (!best || size < best->size)) return &r.set;
    }
    return best ? &best->set : nullptr;
}

// The named sets are built once: patterns use them at almost every escape.
const Set& all_bytes() {
    static const Set s = Set().set();
    return s;
}

Set range(int lo, int hi) {
    Set s;
    for (int b = lo; b <= hi; ++b) s.set(static_cast<std::size_t>(b));
    return s;
}

const Set& high_bytes() {
    static const Set s = range(0x80, 0xff);
    return s;
}

const Set& word_set() {
    static const Set s = range('a', 'z') | range('A', 'Z') | range('0', '9') | Set().set('_') | high_bytes();
    return s;
}
const Set& digit_set() {  // Unicode digits are not ASCII
    static const Set s = range('0', '9') | high_bytes();
    return s;
}
const Set& space_set() {
    static const Set s = [] {
        Set out;
        for (char c : std::string_view(" \t\n\v\f\r")) out.set(static_cast<unsigned char>(c));
        return out | high_bytes();
    }();
    return s;
}
const Set& hex_set() {
    static const Set s = range('0', '9') | range('a', 'f') | range('A', 'F');
    return s;
}
Set complement_ascii(const Set& s) {
    Set out = ~s;
    return out | high_bytes();
}

class Analyser {
public:
    explicit Analyser(std::string_view p) : p_(p) {
        // Extended syntax changes how the pattern reads; case folding may map ASCII to other bytes.
        for (std::size_t i = 0; i + 1 < p.size(); ++i) {
            if (p[i] == '\\') {
                ++i;
                continue;
            }
            if (p[i] == '(' && p[i + 1] == '?') {
                std::size_t j = i + 2;
                bool on = true;
                while (j < p.size() && is_option_char(p[j])) {
                    if (p[j] == '-') on = false;
                    if (p[j] == 'x' && on) bail_ = true;
                    if (p[j] == 'i' && on) ci_ = true;
                    ++j;
                }
            }
        }
    }

    RegexFacts run() {
        RegexFacts out;
        if (bail_) return out;
        Result r = alternation();
        if (bail_ || i_ != p_.size()) return out;
        for (const Required& need : requirements_of(r)) {
            Set q = ci_ ? fold_case(need.set) : need.set;
            if ((q & high_bytes()).any() || q.count() > kMaxRequiredBytes) continue;
            std::vector<unsigned char> bytes;
            for (std::size_t b = 0; b < 128; ++b) {
                if (q.test(b)) bytes.push_back(static_cast<unsigned char>(b));
            }
            out.required.push_back(std::move(bytes));
        }
        // The longest run is the rarest; among equals, the one whose first byte is rarest.
        add_run(r.runs, std::move(r.lead));
        const Run* best = nullptr;
        for (const Run& run : r.runs) {
            if (!best || run.size() > best->size() || (run.size() == best->size() && run[0].count() < (*best)[0].count()))
                best = &run;
        }
        if (best) {
            for (const Set& at : *best) {
                std::array<std::uint64_t, 4> bits{};
                for (std::size_t b = 0; b < 128; ++b) {
                    if (at.test(b)) bits[b / 64] |= std::uint64_t{1} << (b % 64);
                }
                out.run.push_back(bits);
            }
        }
        if (r.nullable) return out;
        Set s = r.set;
        if (ci_) s = fold_case(s);
        for (std::size_t b = 0; b < 256; ++b) {
            out.allowed[b] = s.test(b);
            if (out.allowed[b]) out.mask[b / 64] |= std::uint64_t{1} << (b % 64);
        }
        out.usable = true;
        // "^..." or "\\A..." without a top-level alternative: only at the start of the line (after the
        // line's final break there is no byte left for a non-empty match).
        bool anchored = p_.starts_with("^") || p_.starts_with("\\A");
        std::size_t after = p_.starts_with("^") ? 1 : 2;
        bool quantified = after < p_.size() && (p_[after] == '*' || p_[after] == '+' || p_[after] == '?' || p_[after] == '{');
        out.line_start = anchored && !quantified && top_branches_ == 1;
        return out;
    }

private:
    static constexpr std::size_t kMaxRequiredBytes = 8;

    // Under case folding a letter matches both ASCII cases and some non-ASCII characters.
    static Set fold_case(Set s) {
        bool letters = false;
        for (int c = 'a'; c <= 'z'; ++c) {
            if (s.test(static_cast<std::size_t>(c)) || s.test(static_cast<std::size_t>(c - 32))) {
                s.set(static_cast<std::size_t>(c));
                s.set(static_cast<std::size_t>(c - 32));
                letters = true;
            }
        }
        if (letters) s |= high_bytes();
        return s;
    }

    std::string_view p_;
    std::size_t i_ = 0;
    bool bail_ = false;
    bool ci_ = false;
    int depth_ = 0;
    int top_branches_ = 0;

    bool at_end() const { return i_ >= p_.size(); }
    char peek() const { return p_[i_]; }

    Result alternation() {
        if (depth_ == 0) top_branches_ = 1;
        Result r = sequence();
        // Every branch needs one of its sets: the union of each branch's smallest set is needed.
        const Set* pick = smallest_requirement(r);
        bool have_req = pick != nullptr;
        Set either = have_req ? *pick : Set();
        bool branched = false;
        while (!bail_ && !at_end() && peek() == '|') {
            if (depth_ == 0) ++top_branches_;
            ++i_;
            Result alt = sequence();
            branched = true;
            r.set |= alt.set;
            r.nullable = r.nullable || alt.nullable;
            const Set* alt_pick = smallest_requirement(alt);
            if (alt_pick == nullptr) have_req = false;
            if (have_req) either |= *alt_pick;
        }
        if (branched) {
            r.req.clear();
            if (have_req) add_required(r.req, either);
            r.seq.clear();
            r.lead.clear();
            r.runs.clear();
        }
        return r;
    }

    Result sequence() {
        Result r;
        Run run;  // the run of single bytes being read
        bool fixed = true, leading = true;
        auto end_run = [&] {
            if (leading) r.lead = run;
            leading = false;
            add_run(r.runs, std::move(run));
            run.clear();
        };
        while (!bail_ && !at_end() && peek() != '|' && peek() != ')') {
            Result a = atom();
            if (bail_) break;
            quantifier(a);
            for (const Required& q : a.req) add_required(r.req, q.set, q.size);
            if (!a.nullable) add_required(r.req, a.set);
            if (r.nullable) {
                r.set |= a.set;
                r.nullable = a.nullable;
            }
            if (!a.seq.empty()) {
                run.insert(run.end(), a.seq.begin(), a.seq.end());
                continue;
            }
            // Anything else ends the run, after the bytes it surely starts with.
            fixed = false;
            run.insert(run.end(), a.lead.begin(), a.lead.end());
            end_run();
            for (Run& inner : a.runs) add_run(r.runs, std::move(inner));
        }
        if (fixed) {
            r.seq = run;
            r.lead = run;
            add_run(r.runs, std::move(run));
        } else if (!run.empty()) {
            add_run(r.runs, std::move(run));
        }
        return r;
    }

    // An element that may be absent needs nothing and starts with nothing.
    static void optional(Result& a) {
        a.nullable = true;
        a.req.clear();
        a.seq.clear();
        a.lead.clear();
        a.runs.clear();
    }

    // A repeated element no longer has a fixed length; its first copy still starts it.
    static void repeated(Result& a) {
        if (!a.seq.empty()) a.lead = std::move(a.seq);
        a.seq.clear();
    }

    // Applies a following quantifier: anything that may repeat zero times becomes nullable.
    void quantifier(Result& a) {
        while (!at_end()) {
            char c = peek();
            if (c == '*' || c == '?') {
                optional(a);
                ++i_;
            } else if (c == '+') {
                repeated(a);
                ++i_;
            } else if (c == '{') {
                // {n}, {n,}, {,m}, {n,m}; Oniguruma reads {n,m} with n > m as a lazy {m,n}.
                std::size_t j = i_ + 1;
                auto number = [&](long& v) {
                    std::size_t start = j;
                    v = 0;
                    while (j < p_.size() && p_[j] >= '0' && p_[j] <= '9') {
                        if (v < 100000) v = v * 10 + (p_[j] - '0');
                        ++j;
                    }
                    return j > start;
                };
                long lo = 0, hi = 0;
                bool has_lo = number(lo);
                bool has_comma = j < p_.size() && p_[j] == ',';
                bool has_hi = false;
                if (has_comma) {
                    ++j;
                    has_hi = number(hi);
                }
                if (j < p_.size() && p_[j] == '}' && (has_lo || has_hi)) {
                    long min = has_lo ? lo : 0;
                    if (has_hi && hi < min) min = hi;
                    if (!has_comma) min = lo;
                    if (min == 0) {
                        optional(a);
                    } else {
                        repeated(a);
                    }
                    i_ = j + 1;
                } else {
                    return;  // a literal brace: the caller reads it as an atom
                }
            } else {
                return;
            }
        }
    }

    static Result literal(unsigned char b) {
        Result r;
        r.set.set(b);
        r.nullable = false;
        return r;
    }
    static Result of(const Set& s) {
        Result r;
        r.set = s;
        r.nullable = false;
        return r;
    }
    static Result transparent() { return Result{}; }

    Result atom() {
        char c = peek();
        switch (c) {
            case '(':
                return group();
            case '[': {
                Set s = char_class();
                return ascii_byte(of(s));
            }
            case '\\':
                return escape_atom();
            case '.':
                ++i_;
                return of(all_bytes());
            case '^':
            case '$':
                ++i_;
                return transparent();
            case '*':
            case '+':
            case '?':
                bail_ = true;  // a quantifier with nothing before it
                return {};
            default:
                ++i_;
                skip_continuation();
                return ascii_byte(literal(static_cast<unsigned char>(c)));
        }
    }
    // A class or character that can only match one ASCII byte is a run of one. (Under case
    // folding an ASCII letter may match a longer character: no runs are read then.)
    Result ascii_byte(Result r) const {
        if (!ci_ && !r.nullable && (r.set & high_bytes()).none()) r.seq = Run{r.set};
        return r;
    }

    // A multi-byte character is one atom: a quantifier after it applies to all of its bytes.
    void skip_continuation() {
        while (!at_end() && (static_cast<unsigned char>(peek()) & 0xC0) == 0x80) ++i_;
    }

    Result group() {
        if (++depth_ > 200) {
            bail_ = true;
            return {};
        }
        const GroupOpening opening = read_group_opening(p_, i_);
        enum class Kind { Normal, LookAhead, Transparent } kind = Kind::Normal;
        switch (opening.kind) {
            case GroupKind::Unknown:
                bail_ = true;
                return {};
            case GroupKind::Comment:
            case GroupKind::OptionsToEnd:
                i_ = opening.end;
                --depth_;
                return transparent();
            case GroupKind::LookAhead:
                kind = Kind::LookAhead;
                break;
            case GroupKind::NegativeLookAhead:
            case GroupKind::LookBehind:
            case GroupKind::NegativeLookBehind:
                kind = Kind::Transparent;
                break;
            case GroupKind::Capturing:
            case GroupKind::NonCapturing:
            case GroupKind::Atomic:
            case GroupKind::Named:
            case GroupKind::Options:
                break;
        }
        i_ = opening.end;
        Result inner = alternation();
        if (bail_ || at_end() || peek() != ')') {
            bail_ = true;
            return {};
        }
        ++i_;
        --depth_;
        switch (kind) {
            case Kind::Normal:
                return inner;
            case Kind::LookAhead: {
                // The position must start what the lookahead sees, unless that may be empty; what
                // the lookahead needs lies ahead and is needed by the whole match.
                Result look = inner.nullable ? transparent() : of(inner.set);
                look.req = inner.req;
                look.runs = std::move(inner.runs);
                add_run(look.runs, std::move(inner.lead));
                return look;
            }
            case Kind::Transparent:
                return transparent();
        }
        return inner;
    }

    // A code point written as an escape: its UTF-8 lead byte, or every high byte.
    static Set code_point(std::uint32_t cp) {
        if (cp < 0x80) return Set().set(cp);
        return high_bytes();
    }

    bool hex_escape(std::uint32_t& cp) {
        // after \x or \u
        cp = 0;
        if (!at_end() && peek() == '{') {
            ++i_;
            int n = 0;
            while (!at_end() && peek() != '}') {
                char h = peek();
                if (!hex_set().test(static_cast<unsigned char>(h))) return false;
                cp = cp * 16 + static_cast<std::uint32_t>(h <= '9' ? h - '0' : (h | 0x20) - 'a' + 10);
                ++i_;
                if (++n > 8) return false;
            }
            if (at_end()) return false;
            ++i_;
            return n > 0;
        }
        int n = 0;
        while (!at_end() && n < 4 && hex_set().test(static_cast<unsigned char>(peek()))) {
            char h = peek();
            cp = cp * 16 + static_cast<std::uint32_t>(h <= '9' ? h - '0' : (h | 0x20) - 'a' + 10);
            ++i_;
            ++n;
        }
        return n > 0;
    }

    // Reads an escape (after the backslash) that stands for a set of characters. Returns false for
    // escapes that are not character sets.
    bool escape_set(char e, Set& out, bool in_class) {
        switch (e) {
            case 'w': out = word_set(); return true;
            case 'W': out = complement_ascii(range('a', 'z') | range('A', 'Z') | range('0', '9') | Set().set('_')); return true;
            case 'd': out = digit_set(); return true;
            case 'D': out = complement_ascii(range('0', '9')); return true;
            case 's': out = space_set(); return true;
            case 'S': out = complement_ascii(space_set() & range(0, 0x7f)); return true;
            case 'h': out = hex_set(); return true;
            case 'H': out = complement_ascii(hex_set()); return true;
            case 't': out = Set().set('\t'); return true;
            case 'n': out = Set().set('\n'); return true;
            case 'r': out = Set().set('\r'); return true;
            case 'f': out = Set().set('\f'); return true;
            case 'v': out = Set().set('\v'); return true;
            case 'a': out = Set().set(7); return true;
            case 'e': out = Set().set(27); return true;
            case 'b':
                if (in_class) {
                    out = Set().set(8);
                    return true;
                }
                return false;
            default:
                return false;
        }
    }

    Result escape_atom() {
        ++i_;  // backslash
        if (at_end()) {
            bail_ = true;
            return {};
        }
        char e = peek();
        ++i_;
        Set s;
        if (escape_set(e, s, false)) {
            // \w, \d, \s and their opposites may match longer characters; the others are one byte.
            return std::strchr("tnrfvaeh", e) ? ascii_byte(of(s)) : of(s);
        }
        if (e == 'p' || e == 'P') {
            if (!property(e == 'P', s)) {
                bail_ = true;
                return {};
            }
            return of(s);
        }
        switch (e) {
            case 'b': case 'B': case 'A': case 'z': case 'Z': case 'G':
                return transparent();
            case 'x':
            case 'u': {
                std::uint32_t cp;
                if (!hex_escape(cp)) {
                    bail_ = true;
                    return {};
                }
                return of(code_point(cp));
            }
            default:
                break;
        }
        if (escape_has_meaning(e)) {
            bail_ = true;  // back-references, properties, calls, \K, \R, \X and the like
            return {};
        }
        skip_continuation();
        return ascii_byte(literal(static_cast<unsigned char>(e)));  // escaped punctuation, or a UTF-8 lead byte
    }

    // One item of a character class: a character (its byte, or 0x100 for any non-ASCII one) or a
    // set (\\w and the like, returned in `set` with -1). Sets bail_ for what is not understood.
    int class_item(Set& set) {
        char c = peek();
        if (c == '\\') {
            ++i_;
            if (at_end()) {
                bail_ = true;
                return -1;
            }
            char e = peek();
            ++i_;
            Set es;
            if (e == 'p' || e == 'P') {
                if (!property(e == 'P', set)) bail_ = true;
                return -1;
            }
            if (escape_set(e, es, true)) {
                if (es.count() == 1 && es._Find_first() < 0x80) return static_cast<int>(es._Find_first());
                set = es;
                return -1;
            }
            if (e == 'x' || e == 'u') {
                std::uint32_t cp;
                if (!hex_escape(cp)) {
                    bail_ = true;
                    return -1;
                }
                return cp < 0x80 ? static_cast<int>(cp) : 0x100;
            }
            if (escape_has_meaning(e)) {
                bail_ = true;
                return -1;
            }
            auto b = static_cast<unsigned char>(e);
            skip_continuation();
            return b < 0x80 ? b : 0x100;
        }
        auto b = static_cast<unsigned char>(c);
        ++i_;
        if (b >= 0x80) {
            skip_continuation();
            return 0x100;
        }
        return b;
    }

    // The ASCII members of a named class ([:name:] or a property); nullopt for other names.
    static std::optional<Set> ascii_class(std::string_view name) {
        if (name == "alpha") return range('a', 'z') | range('A', 'Z');
        if (name == "alnum") return range('a', 'z') | range('A', 'Z') | range('0', '9');
        if (name == "digit") return range('0', '9');
        if (name == "upper") return range('A', 'Z');
        if (name == "lower") return range('a', 'z');
        if (name == "xdigit") return hex_set();
        if (name == "word") return range('a', 'z') | range('A', 'Z') | range('0', '9') | Set().set('_');
        if (name == "space") return space_set() & range(0, 0x7f);
        if (name == "blank") return Set().set(' ').set('\t');
        return std::nullopt;
    }

    // \p{Name}, \p{^Name} or \P{Name} (after the letter): the ASCII bytes of the few common
    // properties plus every high byte; any other property may be any byte.
    bool property(bool negated, Set& out) {
        if (at_end() || peek() != '{') return false;
        std::size_t close = p_.find('}', i_);
        if (close == std::string_view::npos) return false;
        std::string_view name = p_.substr(i_ + 1, close - i_ - 1);
        i_ = close + 1;
        if (name.starts_with("^")) {
            negated = !negated;
            name.remove_prefix(1);
        }
        std::string lower;
        for (char c : name) {
            if (c != '_' && c != ' ') lower += static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
        }
        // Property spellings of the classes read here.
        std::string_view canonical;
        if (lower == "upper" || lower == "lu" || lower == "uppercase" || lower == "uppercaseletter") canonical = "upper";
        else if (lower == "lower" || lower == "ll" || lower == "lowercase" || lower == "lowercaseletter") canonical = "lower";
        else if (lower == "alpha" || lower == "l" || lower == "letter" || lower == "alphabetic") canonical = "alpha";
        else if (lower == "digit" || lower == "nd") canonical = "digit";
        else if (lower == "space" || lower == "whitespace") canonical = "space";
        else if (lower == "alnum" || lower == "word" || lower == "xdigit") canonical = lower;
        std::optional<Set> known = ascii_class(canonical);
        if (!known) {
            out = all_bytes();  // a property this reading does not know: any byte may belong, or not
            return true;
        }
        Set ascii = *known;
        if (ci_) ascii |= fold_case(ascii) & range(0, 0x7f);
        out = negated ? complement_ascii(ascii) : (ascii | high_bytes());
        return true;
    }

    // [:name:] inside a class; these are Unicode-aware, so every high byte is included.
    bool posix_class(Set& out) {
        std::size_t close = p_.find(":]", i_ + 2);
        if (close == std::string_view::npos) return false;
        std::optional<Set> known = ascii_class(p_.substr(i_ + 2, close - i_ - 2));
        if (!known) return false;
        out = *known;
        if (ci_) out |= range('a', 'z') | range('A', 'Z');
        out |= high_bytes();
        i_ = close + 2;
        return true;
    }

    Set char_class() {
        ++i_;  // '['
        bool negate = false;
        if (!at_end() && peek() == '^') {
            negate = true;
            ++i_;
        }
        Set s;
        bool first = true;
        while (!bail_) {
            if (at_end()) {
                bail_ = true;
                break;
            }
            char c = peek();
            if (c == ']' && !first) {
                ++i_;
                break;
            }
            first = false;
            if (c == '[' && i_ + 1 < p_.size() && p_[i_ + 1] == ':') {
                Set posix;
                if (!posix_class(posix)) {
                    bail_ = true;
                    break;
                }
                s |= posix;
                continue;
            }
            if (c == '[' || (c == '&' && i_ + 1 < p_.size() && p_[i_ + 1] == '&')) {
                bail_ = true;  // nested classes and intersections
                break;
            }
            Set item_set;
            int lo = class_item(item_set);
            if (bail_) break;
            if (lo < 0) {
                s |= item_set;
                continue;
            }
            // A range "lo-hi" (a '-' before the closing bracket is a literal).
            if (!at_end() && peek() == '-' && i_ + 1 < p_.size() && p_[i_ + 1] != ']') {
                ++i_;
                Set hi_set;
                int hi = class_item(hi_set);
                if (bail_ || hi < 0) {
                    bail_ = true;
                    break;
                }
                if (hi >= 0x80) {
                    s |= high_bytes();
                    hi = 0x7f;
                }
                if (lo >= 0x80) {
                    s |= high_bytes();
                } else if (hi >= lo) {
                    s |= range(lo, hi);
                }
                continue;
            }
            if (lo >= 0x80) {
                s |= high_bytes();
            } else {
                s.set(static_cast<std::size_t>(lo));
            }
        }
        if (negate) s = complement_ascii(s & range(0, 0x7f));
        return s;
    }
};

}  // namespace

RegexFacts read_regex_facts(std::string_view pattern) { return Analyser(pattern).run(); }

}  // namespace sablet::highlight
