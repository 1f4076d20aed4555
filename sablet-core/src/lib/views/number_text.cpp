/*
 * Turns numbers into decimal text and back with the charconv functions, keeping no state between
 * calls. append_float splits the shortest scientific form into digits and an exponent, then lays
 * them out again in plain or scientific notation. read_decimal lets from_chars do the rounding and
 * works out the size of the number itself only when that fails. It expects text already checked
 * against the number grammar.
 */
#include "views/number_text.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <system_error>

namespace sablet::views {

void append_float(std::string& out, double d) {
    if (d == 0) {
        out += std::signbit(d) ? "-0.0" : "0.0";
        return;
    }
    // Shortest round-trip digits in the form "-d.ddde-XX".
    char buf[64];
    auto res = std::to_chars(buf, buf + sizeof buf, d, std::chars_format::scientific);
    const char* p = buf;
    const char* end = res.ptr;
    if (*p == '-') {
        out += '-';
        ++p;
    }
    char digits[32];
    int n = 0;
    while (p < end && *p != 'e') {
        if (*p != '.') digits[n++] = *p;
        ++p;
    }
    int exp = 0;
    if (p < end) {
        ++p;  // 'e'
        bool neg = *p == '-';
        if (*p == '-' || *p == '+') ++p;
        for (; p < end; ++p) exp = exp * 10 + (*p - '0');
        if (neg) exp = -exp;
    }
    // Here exp is the power of ten of the first digit. 1e15 gets zeros up to the point and then
    // .0, while 1.5e-5 gets four zeros after the point and becomes 0.000015.
    if (exp >= -5 && exp < 16) {
        if (exp >= 0) {
            int int_len = exp + 1;
            for (int i = 0; i < int_len; ++i) out += i < n ? digits[i] : '0';
            out += '.';
            if (n > int_len) {
                out.append(digits + int_len, static_cast<size_t>(n - int_len));
            } else {
                out += '0';
            }
        } else {
            out += "0.";
            out.append(static_cast<size_t>(-exp - 1), '0');
            out.append(digits, static_cast<size_t>(n));
        }
        return;
    }
    out += digits[0];
    if (n > 1) {
        out += '.';
        out.append(digits + 1, static_cast<size_t>(n - 1));
    }
    out += 'e';
    if (exp < 0) out += '-';
    append_uint(out, static_cast<std::uint64_t>(std::abs(exp)));
}

bool read_decimal(std::string_view text, double& out) {
    const char* p = text.data();
    const char* end = p + text.size();
    bool negative = false;
    // from_chars does not accept a plus sign, so the sign is taken off here and applied to the
    // result.
    if (p < end && (*p == '+' || *p == '-')) {
        negative = *p == '-';
        ++p;
    }
    auto res = std::from_chars(p, end, out);
    if (res.ec == std::errc() && res.ptr == end) {
        if (negative) out = -out;
        return true;
    }
    // Out of range: the decimal exponent of the leading digit tells overflow from underflow.
    long long magnitude = 0;
    const char* q = p;
    while (q < end && *q == '0') ++q;
    const char* int_end = q;
    while (int_end < end && *int_end >= '0' && *int_end <= '9') ++int_end;
    const char* e = int_end;
    if (int_end > q) {
        // Counts digits before the point, or as a negative number the zeros right after it. With
        // the exponent added, 1e400 gives 401 and counts as too large; 0.001e-400 gives -402 and
        // becomes zero.
        magnitude = int_end - q;
    } else if (int_end < end && *int_end == '.') {
        const char* f = int_end + 1;
        while (f < end && *f == '0') ++f;
        magnitude = -(f - (int_end + 1));
    }
    while (e < end && *e != 'e' && *e != 'E') ++e;
    if (e < end) {
        ++e;
        bool exp_negative = e < end && *e == '-';
        if (e < end && (*e == '-' || *e == '+')) ++e;
        long long exp = 0;
        // The cap keeps a very long exponent from overflowing exp.
        for (; e < end; ++e) exp = std::min(exp * 10 + (*e - '0'), 1000000000LL);
        magnitude += exp_negative ? -exp : exp;
    }
    if (magnitude > 0) {
        out = negative ? -HUGE_VAL : HUGE_VAL;
        return false;
    }
    out = negative ? -0.0 : 0.0;
    return true;
}

void append_uint(std::string& out, std::uint64_t u) {
    // Room enough for the 20 digits of the largest value.
    char buf[24];
    auto res = std::to_chars(buf, buf + sizeof buf, u);
    out.append(buf, res.ptr);
}

void append_int(std::string& out, std::int64_t i) {
    char buf[24];
    auto res = std::to_chars(buf, buf + sizeof buf, i);
    out.append(buf, res.ptr);
}

}  // namespace sablet::views
