/*
 * Caps how many empty cells short table rows can add by standing in for the table extension's
 * block opener. The wrapper calls the saved opener to do the parsing. When a paragraph becomes a
 * table, the wrapper stores a starting allowance on that node, and later rows add to it by their
 * length and draw on it for missing cells. The saved opener is shared by the whole process, so the
 * guard must be installed before parsing starts.
 */
#include "markdown/table_guard.hpp"

#include <algorithm>
#include <cstdint>

// The extension record is the library's own; its opener is the one field the guard replaces.
extern "C" {
#include <syntax_extension.h>
#include <table.h>
}

namespace sablet::markdown {
namespace {

cmark_open_block_func original_opener = nullptr;

// A table's remaining allowance of filled-in cells lives in its node's user data.
std::size_t allowance(cmark_node* table) {
    return static_cast<std::size_t>(reinterpret_cast<std::uintptr_t>(cmark_node_get_user_data(table)));
}
// The count itself is stored in the pointer-sized slot, so there is nothing to free and the
// pointer must never be dereferenced.
void set_allowance(cmark_node* table, std::size_t cells) {
    cmark_node_set_user_data(table, reinterpret_cast<void*>(static_cast<std::uintptr_t>(cells)));
}

cmark_node* guarded_opener(cmark_syntax_extension* self, int indented, cmark_parser* parser, cmark_node* parent,
                           unsigned char* input, int len) {
    std::string_view line(reinterpret_cast<const char*>(input), static_cast<std::size_t>(std::max(len, 0)));
    // Read before the original opener runs, because that call can change the node's type in place.
    cmark_node_type parent_type = cmark_node_get_type(parent);
    if (parent_type == CMARK_NODE_TABLE && !indented) {
        std::size_t columns = cmark_gfm_extensions_get_table_columns(parent);
        // The min keeps the unsigned subtraction from wrapping when a row has more cells than the
        // table has columns.
        std::size_t filled = columns - std::min(columns, row_cells(line));
        // With 10 columns, a 2-byte row holding one cell fills 9 and earns 6, so the allowance
        // drops by 3.
        std::size_t budget = allowance(parent) + kFilledCellsPerByte * line.size();
        if (filled > budget) return nullptr;
        cmark_node* row = original_opener(self, indented, parser, parent, input, len);
        if (row != nullptr) set_allowance(parent, budget - filled);
        return row;
    }
    cmark_node* opened = original_opener(self, indented, parser, parent, input, len);
    // A delimiter row under a paragraph turns that paragraph into the table itself.
    if (parent_type == CMARK_NODE_PARAGRAPH && opened == parent && cmark_node_get_type(parent) == CMARK_NODE_TABLE) {
        set_allowance(parent, kFilledCellsFloor + kFilledCellsPerByte * line.size());
    }
    return opened;
}

}  // namespace

void guard_table_extension(cmark_syntax_extension* table) {
    // Wrapping twice would save the guard as its own original, and it would then call itself
    // without end.
    if (table == nullptr || table->try_opening_block == guarded_opener) return;
    original_opener = table->try_opening_block;
    table->try_opening_block = guarded_opener;
}

std::size_t row_cells(std::string_view line) {
    std::size_t begin = line.find_first_not_of(" \t");
    std::size_t end = line.find_last_not_of(" \t\r\n");
    if (begin == std::string_view::npos || end == std::string_view::npos) return 0;
    line = line.substr(begin, end - begin + 1);
    std::size_t pipes = 0;
    bool escaped = false, ends_with_pipe = false;
    for (char c : line) {
        ends_with_pipe = !escaped && c == '|';
        if (ends_with_pipe) ++pipes;
        // A backslash that is itself escaped does not escape what follows, so a pipe after two
        // backslashes still counts.
        escaped = !escaped && c == '\\';
    }
    // "| a | b |" has 3 pipes and 2 frames, giving 2 cells. The size check stops a lone "|" from
    // counting as both frames, so it gives 1.
    std::size_t frames = (line.front() == '|' ? 1 : 0) + (ends_with_pipe && line.size() > 1 ? 1 : 0);
    return pipes + 1 - frames;
}

}  // namespace sablet::markdown
