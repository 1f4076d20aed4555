#pragma once
// From a document file to the HTML a viewer shows, with the shared render cache; and the
// rendering library's functions as plain commands.
#include <cstdint>
#include <memory>
#include <string>
#include <variant>

#include "core/app/commands.hpp"
#include "sablet/outcome.hpp"

namespace quillora {

// Reads the file as UTF-8 and renders it; errors carry their prefixes. for_viewer asks for
// Markdown as the viewer shows it (sablet::viewer_markdown_options: kept local targets and
// GitHub's rendering), `canonical` a JSON or YAML one to show the document's canonical form.
sablet::Outcome render_job(const std::string& path, const std::string& theme, bool for_viewer = false,
                           bool canonical = false);

// Requests for a rendering that is being made wait for it rather than making it again.
void render_file_to_html_command(AppContext& ctx, Invocation inv, Reply reply);

// Starts making the rendering a viewer window opening `path` is about to ask for (with `theme`,
// targets kept, in the form the reader chose for its kind), so that the page's request, made once the page has loaded, finds it made or
// under way. Nothing is answered; a document that cannot be rendered is left to that request.
void render_ahead(AppContext& ctx, const std::string& path, const std::string& theme);

// The HTML a viewer asking with `theme` and kept targets is given for the document: the render
// cache's, or made and kept now on the calling (blocking) thread; empty for a windowed view. The
// answer's error text when the file cannot be rendered.
std::variant<std::shared_ptr<const std::string>, std::string> viewer_rendering(AppContext& ctx, const std::string& path,
                                                                               const std::string& theme);

// Lines of a JSON, YAML or text document's current rendering, and its whole text (to be run on
// the blocking pool), from the rendering's line view, made and kept on first use.
inline constexpr uint32_t kMaxViewLines = 20000;  // lines answered at most per request
void get_view_lines_command(AppContext& ctx, Invocation inv, Reply reply);
CommandResult get_view_text_command(AppContext& ctx, const Invocation& inv);

// The path of the value on a line (0-based) of a JSON document's view, and that value's text, as
// the view shows the document ({path, theme, canonical, line}; to be run on the blocking pool).
// Null past the view's last line.
CommandResult get_data_path_command(AppContext& ctx, const Invocation& inv);
CommandResult get_data_value_command(AppContext& ctx, const Invocation& inv);
CommandResult get_data_folds_command(AppContext& ctx, const Invocation& inv);

// Drops every cached rendering, and line view, of exactly this path text.
void invalidate_cache_for_path(AppContext& ctx, const std::string& path);

CommandResult parse_markdown_command(AppContext& ctx, const Invocation& inv);
CommandResult parse_markdown_with_theme_command(AppContext& ctx, const Invocation& inv);
CommandResult parse_json_with_theme_command(AppContext& ctx, const Invocation& inv);
CommandResult parse_yaml_with_theme_command(AppContext& ctx, const Invocation& inv);
CommandResult format_json_pretty_command(AppContext& ctx, const Invocation& inv);
CommandResult layout_json_command(AppContext& ctx, const Invocation& inv);
CommandResult get_syntax_css_command(AppContext& ctx, const Invocation& inv);

}  // namespace quillora
