// libFuzzer targets for the JSON and YAML views (fuzz_json, fuzz_yaml; run by scripts/fuzz-views):
//   -DVIEWS_FUZZ_JSON  the JSON reader, canonical writer, layout writer and view
//   -DVIEWS_FUZZ_YAML  the YAML reader, canonical writer and view
// Any input must give a view or an error with the right prefix; canonical JSON text must read
// back to itself; the JSON layout must accept exactly what the reader accepts, with the same
// message, keep every token and give itself back when laid out again.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "sablet/views.hpp"
#include "../shared/json_tokens.hpp"

namespace {
void require(bool ok) {
    if (!ok) std::abort();
}
bool starts_with(const std::string& s, std::string_view prefix) { return s.compare(0, prefix.size(), prefix) == 0; }
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string_view text(reinterpret_cast<const char*>(data), size);
#if defined(VIEWS_FUZZ_JSON)
    sablet::Outcome pretty = sablet::format_json_pretty(text);
    if (pretty.ok()) {
        sablet::Outcome again = sablet::format_json_pretty(pretty.value());
        require(again.ok() && again.value() == pretty.value());
    } else {
        require(starts_with(pretty.value(), "Invalid JSON: "));
    }
    sablet::Outcome layout = sablet::layout_json(text);
    require(layout.ok() == pretty.ok());
    if (layout.ok()) {
        require(json_tokens_only(layout.value()) == json_tokens_only(text));
        sablet::Outcome again = sablet::layout_json(layout.value());
        require(again.ok() && again.value() == layout.value());
        require(sablet::format_json_pretty(layout.value()).value() == pretty.value());
    } else {
        require(layout.value() == pretty.value());
    }
    sablet::Outcome view = sablet::parse_json_with_theme(text, std::nullopt);
    require(view.ok() == pretty.ok());
    if (view.ok()) require(starts_with(view.value(), "<div class=\"highlight\"><pre><code class=\"language-json\">"));
#elif defined(VIEWS_FUZZ_YAML)
    sablet::Outcome view = sablet::parse_yaml_with_theme(text, std::nullopt);
    if (view.ok()) {
        require(starts_with(view.value(), "<div class=\"highlight\"><pre><code class=\"language-yaml\">"));
    } else {
        require(starts_with(view.value(), "Invalid YAML: "));
    }
#else
#error "define VIEWS_FUZZ_JSON or VIEWS_FUZZ_YAML"
#endif
    return 0;
}
