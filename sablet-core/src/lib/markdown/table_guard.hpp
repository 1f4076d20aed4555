#pragma once
// Bounds the cells a Markdown table may invent. A table row shorter than its header is filled up
// with empty cells, so a wide header over many one-cell rows turns a few kilobytes into millions
// of cells. The guard lets a table fill in at most kFilledCellsPerByte cells for every byte of its
// delimiter row and body rows, plus kFilledCellsFloor; a row that would go past that is not taken
// into the table, and it and the lines after it read as an ordinary paragraph. Cells written in
// the source are not limited here; how many of them a table shows is bounded in limits.hpp.
// Together with the parser's linear row scanning, rendering stays linear in the input: a table
// holds at most (1 + kFilledCellsPerByte) cells per input byte plus kFilledCellsFloor.
#include <cmark-gfm-core-extensions.h>
#include <cmark-gfm-extension_api.h>

#include <cstddef>
#include <string_view>

namespace sablet::markdown {

inline constexpr std::size_t kFilledCellsPerByte = 3;
inline constexpr std::size_t kFilledCellsFloor = 256;

// Wraps the table extension's block opener with the guard. Call once, before any parse.
void guard_table_extension(cmark_syntax_extension* table);

// The cells a table row line holds: pipes that no backslash escapes separate cells, and a leading
// or a trailing pipe only frames the row.
std::size_t row_cells(std::string_view line);

}  // namespace sablet::markdown
