#pragma once
// The tokenizer's state between and within lines: a stack of frames, one per open rule, the root
// grammar's at the bottom. Positions in a frame are those of the current line and are forgotten
// between lines; the rest of the stack (rule, resolved end pattern, scopes) is the state a line
// starts in.
#include <vector>

#include "highlight/regex.hpp"
#include "highlight/scope.hpp"

namespace sablet::highlight::engine {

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

}  // namespace sablet::highlight::engine
