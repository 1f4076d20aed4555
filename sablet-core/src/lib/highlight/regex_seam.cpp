// Oniguruma behind the seam: the only file of the library that includes it.
#include "highlight/regex_seam.hpp"

#include <oniguruma.h>

#include <mutex>

namespace sablet::highlight::seam {
namespace {

// Results of the library are passed on unchanged, so callers can compare them with kMismatch only
// while the two values agree.
static_assert(kMismatch == ONIG_MISMATCH);

// Both compile() and new_limits() come through here, as either may be the first use of the
// library. A thread that arrives during the first call waits until it is done.
void init_oniguruma() {
    static std::once_flag once;
    std::call_once(once, [] {
        OnigEncoding encs[] = {ONIG_ENCODING_UTF8};
        onig_initialize(encs, 1);
    });
}

// The handle types are never defined: a handle is the library's own pointer under another type.
// Const is cast away because the library takes a plain regex_t*.
regex_t* regex(const Pattern* p) { return reinterpret_cast<regex_t*>(const_cast<Pattern*>(p)); }
OnigRegion* region(Groups* g) { return reinterpret_cast<OnigRegion*>(g); }
const OnigRegion* region(const Groups* g) { return reinterpret_cast<const OnigRegion*>(g); }
OnigMatchParam* param(Limits* l) { return reinterpret_cast<OnigMatchParam*>(l); }

}  // namespace

Pattern* compile(std::string_view source) {
    init_oniguruma();
    static std::mutex compile_mutex;
    // Compilation runs one pattern at a time across all threads; searches do not take this lock.
    std::lock_guard lock(compile_mutex);
    regex_t* reg = nullptr;
    OnigErrorInfo einfo;
    const auto* p = reinterpret_cast<const OnigUChar*>(source.data());
    // Without the capture option, plain (...) groups would stop capturing as soon as a pattern
    // also has a named group.
    int r = onig_new(&reg, p, p + source.size(), ONIG_OPTION_CAPTURE_GROUP, ONIG_ENCODING_UTF8, ONIG_SYNTAX_DEFAULT,
                     &einfo);
    if (r != ONIG_NORMAL) {
        if (reg) onig_free(reg);
        return nullptr;
    }
    return reinterpret_cast<Pattern*>(reg);
}

void release(Pattern* pattern) {
    if (pattern) onig_free(regex(pattern));
}

Groups* new_groups() { return reinterpret_cast<Groups*>(onig_region_new()); }

void release(Groups* groups) {
    // The 1 frees the region itself along with its offset arrays.
    if (groups) onig_region_free(region(groups), 1);
}

int read(const Groups* groups, const int*& begins, const int*& ends) {
    const OnigRegion* r = region(groups);
    begins = r->beg;
    ends = r->end;
    return r->num_regs;
}

void resize(Groups* groups, int count, int*& begins, int*& ends) {
    OnigRegion* r = region(groups);
    onig_region_resize(r, count);
    // Read only after the resize, which may have moved the arrays.
    begins = r->beg;
    ends = r->end;
}

Limits* new_limits(unsigned long retries_in_match, unsigned long retries_in_search) {
    init_oniguruma();
    OnigMatchParam* mp = onig_new_match_param();
    onig_initialize_match_param(mp);
    onig_set_retry_limit_in_match_of_match_param(mp, retries_in_match);
    onig_set_retry_limit_in_search_of_match_param(mp, retries_in_search);
    return reinterpret_cast<Limits*>(mp);
}

void release(Limits* limits) {
    if (limits) onig_free_match_param(param(limits));
}

int search(const Pattern* pattern, const char* text, int len, int from, Groups* groups, Limits* limits) {
    const auto* s = reinterpret_cast<const OnigUChar*>(text);
    // The text is passed from its beginning, not from `from`, so lookbehinds see what precedes the
    // start and the result is an offset into the whole text.
    return onig_search_with_param(regex(pattern), s, s + len, s + from, s + len, region(groups), ONIG_OPTION_NONE,
                                  param(limits));
}

int match_at(const Pattern* pattern, const char* text, int len, int at, Groups* groups, Limits* limits) {
    const auto* s = reinterpret_cast<const OnigUChar*>(text);
    // The result is a length, so 0 is a successful empty match and only negative values mean
    // failure.
    return onig_match_with_param(regex(pattern), s, s + len, s + at, groups ? region(groups) : nullptr, ONIG_OPTION_NONE,
                                 param(limits));
}

int search_vetoed(const Pattern* rest, const Pattern* veto, const char* text, int len, int from, Groups* groups,
                  Limits* limits) {
    const auto* s = reinterpret_cast<const OnigUChar*>(text);
    for (int at = from;;) {
        int r = search(rest, text, len, at, groups, limits);
        if (r < 0) return r;
        // The null groups leave those of the rest's match in `groups` untouched, ready to be
        // returned.
        int v = match_at(veto, text, len, r, nullptr, limits);
        if (v == ONIG_MISMATCH) return r;
        if (v < 0) return v;  // a retry limit ends the search as it would have ended the whole pattern's
        // Vetoed here: the next candidate starts at the following character.
        at = r + 1;
        while (at < len && (s[at] & 0xC0) == 0x80) ++at;
        // Position len is still tried, because the rest may match empty there. After a veto at
        // len, `at` is len + 1 and the loop ends.
        if (at > len) return ONIG_MISMATCH;
    }
}

}  // namespace sablet::highlight::seam
