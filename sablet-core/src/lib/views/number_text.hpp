#pragma once
// Number text shared by the canonical JSON and YAML writers.
#include <cstdint>
#include <string>
#include <string_view>

namespace sablet::views {

// Appends the shortest decimal that reads back as the same finite double: plain notation with at
// least one digit after the point when 1e-5 <= |d| < 1e16, otherwise scientific with a lower-case
// e and no plus sign. Zero is "0.0"; negative zero keeps its sign ("-0.0") so that it reads back
// as the same double.
void append_float(std::string& out, double d);

// Reads decimal text of the form [+-]digits[.digits][(e|E)[+-]digits] (either side of the point
// may be empty, not both) correctly rounded. A value too large for a double gives false (and
// sets `out` to the signed infinity); a value too small gives a signed zero.
bool read_decimal(std::string_view text, double& out);

void append_uint(std::string& out, std::uint64_t u);
void append_int(std::string& out, std::int64_t i);

}  // namespace sablet::views
