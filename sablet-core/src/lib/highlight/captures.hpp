#pragma once
// What the captures of a match put into the text of a rule that refers to them. A scope name
// takes `$n`, `${n:/downcase}` or `${n:/upcase}` as the text of group n, its leading dots
// dropped; a reference to a group the match does not have stays as written. An end or while
// pattern takes a back-reference `\n` as the text of group n with its special characters
// escaped, so that it matches that text literally, and nothing for a group the match does not
// have. A group that took no part gives nothing to either. Both read the line only where the
// capture positions point.
#include <string>
#include <vector>

#include "highlight/regex.hpp"

namespace sablet::highlight::engine {

// A scope name (as the rule spells it, before it is split into scopes) with its captures filled in.
std::string name_with_captures(const std::string& raw, const char* text, const std::vector<CaptureIndex>& caps);

// An end or while pattern's source with its back-references filled in.
std::string pattern_with_captures(const std::string& source, const char* text, const std::vector<CaptureIndex>& caps);

}  // namespace sablet::highlight::engine
