// libFuzzer target: the bounded JSON reader that reads the preferences file. The first byte is the
// nesting bound, the rest the file's text. It must never crash (the values it accepts are copied,
// printed and compared, all of which recurse once per level), a value it accepts nests no deeper
// than the bound, and its printed form reads back as the same value.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

#include "core/support/json_reader.hpp"

namespace {

// Deepest nesting of a value, walked without recursion.
size_t depth_of(const quillora::Json& root) {
    size_t deepest = 0;
    std::vector<std::pair<const quillora::Json*, size_t>> stack{{&root, 0}};
    while (!stack.empty()) {
        auto [v, d] = stack.back();
        stack.pop_back();
        if (!v->is_structured()) continue;
        deepest = std::max(deepest, d + 1);
        for (const auto& child : *v) stack.emplace_back(&child, d + 1);
    }
    return deepest;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    const size_t bound = data[0];
    const std::string text(reinterpret_cast<const char*>(data) + 1, size - 1);
    std::string fault;
    std::optional<quillora::Json> value = quillora::json_reader::parse_bounded(text, bound, &fault);
    if (!value) {
        if (fault.empty()) std::abort();  // a refusal always says why
        return 0;
    }
    if (depth_of(*value) > bound) {
        std::fprintf(stderr, "accepted a value %zu deep under a bound of %zu\n", depth_of(*value), bound);
        std::abort();
    }
    quillora::Json copy = *value;
    const std::string printed = copy.dump(2, ' ', false, quillora::Json::error_handler_t::replace);
    std::optional<quillora::Json> again = quillora::json_reader::parse_bounded(printed, bound);
    // Text that is not UTF-8 is printed with replacement characters; everything else reads back.
    if (printed.find("\xEF\xBF\xBD") == std::string::npos && (!again || *again != copy)) {
        std::fprintf(stderr, "the printed value does not read back\n");
        std::abort();
    }
    // The checks the store runs on a record.
    static const std::vector<quillora::json_reader::FieldRule> fields = {
        {"theme", quillora::json_reader::check_string, false},
        {"window_width", quillora::json_reader::check_u32, false},
        {"font_size", quillora::json_reader::check_u16, true},
        {"word_wrap", quillora::json_reader::check_bool, true},
    };
    std::vector<quillora::Json> values;
    if (copy.is_object() && copy.contains("preferences"))
        (void)quillora::json_reader::read_record(copy["preferences"], "AppPreferences", fields, &values);
    (void)quillora::json_reader::read_record(copy, "AppPreferences", fields, &values);
    return 0;
}
