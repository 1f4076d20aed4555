#pragma once
// The one place that knows the regex library (Oniguruma, UTF-8, its default syntax): compiling a
// pattern, searching and matching within the highlighter's backtracking bounds, and the groups of
// a match. Everything else holds the opaque handles declared here, so that the library, its
// headers and its names stay behind this seam.
#include <string_view>

namespace sablet::highlight::seam {

struct Pattern;  // a compiled pattern
struct Groups;   // where a search leaves its match's groups
struct Limits;   // the backtracking bounds of one thread's searches

// No match (every other negative result is the library's error, such as a bound being reached).
inline constexpr int kMismatch = -1;

// nullptr when the pattern does not compile. Safe to call from any thread.
Pattern* compile(std::string_view source);
void release(Pattern* pattern);

Groups* new_groups();
void release(Groups* groups);
// The number of groups, with the start and end offsets of each (-1 for a group that took no part
// in the match).
int read(const Groups* groups, const int*& begins, const int*& ends);
// Makes room for `count` groups whose offsets the caller then writes, for matches found without
// the library. The arrays are valid until the next search or resize.
void resize(Groups* groups, int count, int*& begins, int*& ends);

// Bounds of a single match attempt and of one whole search.
Limits* new_limits(unsigned long retries_in_match, unsigned long retries_in_search);
void release(Limits* limits);

// The leftmost match in text[0, len) starting at or after `from`: its start, with its groups in
// `groups`; kMismatch, or the library's error.
int search(const Pattern* pattern, const char* text, int len, int from, Groups* groups, Limits* limits);
// A match that starts exactly at `at`: its length (groups in `groups`, which may be nullptr),
// kMismatch, or the library's error.
int match_at(const Pattern* pattern, const char* text, int len, int at, Groups* groups, Limits* limits);

// The leftmost match of a pattern split by split_leading_veto, searched as its rest with the veto
// tried only where the rest matches: the same result search() gives for the whole pattern.
int search_vetoed(const Pattern* rest, const Pattern* veto, const char* text, int len, int from, Groups* groups,
                  Limits* limits);

}  // namespace sablet::highlight::seam
