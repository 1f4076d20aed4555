#include "core/documents/render_service.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#if defined(__GLIBC__)
#include <malloc.h>
#endif

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <optional>
#include <vector>

#include "core/documents/document_file.hpp"
#include "core/documents/line_view.hpp"
#include "core/preferences/viewer_choices.hpp"
#include "core/support/os_error.hpp"
#include "core/support/text.hpp"
#include "sablet/json_paths.hpp"
#include "sablet/sablet.hpp"

namespace quillora {
namespace {

// The file's text, read as UTF-8; nullopt (and the answer's text in `error`) when it cannot.
std::optional<std::string> read_text(const std::string& path, std::string& error) {
    std::string text;
    if (auto fault = read_document(path, text)) {
        error = "Failed to read file: " + fault->text;
        return std::nullopt;
    }
    if (!is_valid_utf8(text)) {
        error = std::string("Failed to read file: ") + kNotUtf8Text;
        return std::nullopt;
    }
    return text;
}

}  // namespace

sablet::Outcome render_job(const std::string& path, const std::string& theme, bool for_viewer, bool canonical) {
    std::string error;
    std::optional<std::string> text = read_text(path, error);
    if (!text) return sablet::Outcome::failure(error);
    return sablet::render_document(path, *text, theme,
                                   for_viewer ? sablet::viewer_markdown_options() : sablet::MarkdownOptions{},
                                   canonical ? sablet::DataForm::Canonical : sablet::DataForm::AsWritten);
}

namespace {

// Answers once. A job that is dropped before it runs (the pool shutting down) answers with the
// cancellation; one that fails inside answers with its fault.
class JobReply {
public:
    explicit JobReply(Reply reply) : reply_(std::move(reply)) {}
    ~JobReply() {
        if (!done_) reply_(CommandResult::error("Join error: task was cancelled"));
    }
    JobReply(const JobReply&) = delete;
    JobReply& operator=(const JobReply&) = delete;
    void operator()(CommandResult r) {
        done_ = true;
        reply_(std::move(r));
    }

private:
    Reply reply_;
    bool done_ = false;
};

}  // namespace

namespace {

// Identities of the texts answered from renderings: renderings, their frames, their views' text.
uint64_t next_identity() {
    static std::atomic<uint64_t> made{0};
    return ++made;
}

bool has_canonical_form(const std::string& path) {
    const sablet::DocumentKind kind = sablet::document_kind(path);
    return kind == sablet::DocumentKind::Json || kind == sablet::DocumentKind::Yaml;
}

// The render cache's key for the file as it is now; nullopt (and the answer's text in `error`)
// when it cannot be examined. The viewer's options change only Markdown, so other documents' keys
// never carry them and the line views find their renderings whoever asked first.
std::optional<CacheKey> current_key(const std::string& path, const std::string& theme, std::string& error,
                                    bool for_viewer = false, bool canonical = false) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) {
        error = "Failed to stat file: " + os_error_text(errno);
        return std::nullopt;
    }
    if (static_cast<uint64_t>(st.st_size) > kMaxDocumentBytes) {
        const uint64_t mib = (static_cast<uint64_t>(st.st_size) + (1u << 20) - 1) >> 20;
        error = "This document is too large to show: " + std::to_string(mib) + " MB (documents up to " +
                std::to_string(kMaxDocumentBytes >> 20) + " MB are shown)";
        return std::nullopt;
    }
    return CacheKey{path, theme, static_cast<uint64_t>(st.st_size),
                    st.st_mtim.tv_sec > 0 ? static_cast<uint64_t>(st.st_mtim.tv_sec) : 0,
                    for_viewer && sablet::renders_as_markdown(sablet::document_kind(path)),
                    canonical && has_canonical_form(path)};
}

// The key of what a viewer window asks for: a viewer always asks for the viewer's rendering, so that a
// rendering made ahead of its page is the one the page's request finds.
std::optional<CacheKey> viewer_key(const std::string& path, const std::string& theme, std::string& error,
                                   bool canonical = false) {
    return current_key(path, theme, error, /*for_viewer=*/true, canonical);
}

std::optional<RenderedHtml> cached_rendering(AppContext& ctx, const CacheKey& key) {
    if (auto cache = ctx.state.render_cache->lock()) return (*cache)->get(key);
    return std::nullopt;
}

// Line-structured renderings: one `<pre>` body, nothing else that the page lays out.
bool has_line_view(const std::string& path) { return !sablet::renders_as_markdown(sablet::document_kind(path)); }

struct Made {
    RenderedHtml rendered;
    std::shared_ptr<const LineView> view;  // made with a windowed rendering
};

// The document's line view, made from its text; null (with `error` empty) when the document has
// no line view to make (its canonical text holds a carriage return), null with `error` set when it
// cannot be read.
std::shared_ptr<const LineView> view_from_file(const CacheKey& key, std::string& error) {
    std::optional<std::string> text = read_text(key.path, error);
    if (!text) return nullptr;
    return LineView::build(sablet::LineRanges::make(key.path, *text, error,
                                                    key.canonical ? sablet::DataForm::Canonical : sablet::DataForm::AsWritten));
}

Made windowed(std::shared_ptr<const LineView> view) {
    Made made;
    made.rendered.identity = next_identity();
    made.rendered.frame = std::make_shared<const std::string>(view->frame());
    made.rendered.frame_identity = next_identity();
    made.view = std::move(view);
    return made;
}

// Renders the file, or makes its line view when its rendering would be long (which then is never
// made whole), on the calling (blocking) thread. A file of at least the threshold's size is made
// into a view first: its rendering is at least as long as its canonical text. On failure `error`
// holds the answer's text; a job that throws is reported as a panicked task.
std::optional<Made> make_rendering(AppContext& ctx, const CacheKey& key, std::string& error) {
    try {
        const bool lines = has_line_view(key.path);
        if (lines && key.size >= ctx.line_view_threshold) {
            std::shared_ptr<const LineView> view = view_from_file(key, error);
            if (!error.empty()) return std::nullopt;
            if (view && view->html_bytes() >= ctx.line_view_threshold) return windowed(std::move(view));
        }
        sablet::Outcome outcome = ctx.render_job ? ctx.render_job(key.path, key.theme)
                                                      : render_job(key.path, key.theme, key.for_viewer, key.canonical);
        if (!outcome.ok()) {
            error = outcome.value();
            return std::nullopt;
        }
        if (lines && outcome.value().size() >= ctx.line_view_threshold) {
            outcome = sablet::Outcome::success(std::string());  // not kept while the view is made
            std::shared_ptr<const LineView> view = view_from_file(key, error);
            if (!error.empty()) return std::nullopt;
            if (view) return windowed(std::move(view));
            outcome = ctx.render_job ? ctx.render_job(key.path, key.theme)
                                     : render_job(key.path, key.theme, false, key.canonical);
            if (!outcome.ok()) {
                error = outcome.value();
                return std::nullopt;
            }
        }
        Made made;
        made.rendered.html = std::make_shared<const std::string>(std::move(outcome).value());
        made.rendered.identity = next_identity();
        return made;
    } catch (const std::exception& e) {
        error = std::string("Join error: task panicked: ") + e.what();
    } catch (...) {
        error = "Join error: task panicked: unknown fault";
    }
    return std::nullopt;
}

// Files from this size on leave enough freed working memory behind to be worth handing back.
constexpr uint64_t kHandBackAfterBytes = 1u << 20;

// A rendering's working memory is freed into the malloc arenas of the threads that made it, where
// glibc keeps it for them: after a 3 MB Markdown document that is about 40 MB the program holds
// for nothing. It is handed back to the system once the rendering is made.
void hand_back_free_memory() {
#if defined(__GLIBC__)
    malloc_trim(0);
#endif
}

std::optional<Made> render_now(AppContext& ctx, const CacheKey& key, std::string& error) {
    std::optional<Made> made = make_rendering(ctx, key, error);
    if (key.size >= kHandBackAfterBytes) hand_back_free_memory();
    return made;
}

KeptView keep_view(AppContext& ctx, const std::string& path, uint64_t rendering, std::shared_ptr<const LineView> view) {
    KeptView kept{std::move(view), next_identity()};
    if (auto views = ctx.state.line_views->lock()) (*views)->put(ViewKey{path, rendering}, kept);
    return kept;
}

// Stores a new rendering, and its view when it has one (which is then returned).
std::optional<KeptView> keep_rendering(AppContext& ctx, const CacheKey& key, const Made& made) {
    if (auto cache = ctx.state.render_cache->lock()) (*cache)->put(key, made.rendered);
    if (!made.view) return std::nullopt;
    return keep_view(ctx, key.path, made.rendered.identity, made.view);
}

CommandResult answer_with(const RenderedHtml& rendered) {
    if (rendered.frame) return CommandResult::success_text(rendered.frame, rendered.frame_identity);
    return CommandResult::success_text(rendered.html, rendered.identity);
}

}  // namespace

std::variant<std::shared_ptr<const std::string>, std::string> viewer_rendering(AppContext& ctx, const std::string& path,
                                                                               const std::string& theme) {
    std::string error;
    std::optional<CacheKey> key = viewer_key(path, theme, error);
    if (!key) return error;
    std::optional<RenderedHtml> rendered = cached_rendering(ctx, *key);
    if (!rendered) {
        std::optional<Made> made = render_now(ctx, *key, error);
        if (!made) return error;
        keep_rendering(ctx, *key, *made);
        rendered = made->rendered;
    }
    if (!rendered->html) return std::make_shared<const std::string>();
    return rendered->html;
}

struct RenderUnderWay {
    std::vector<std::shared_ptr<JobReply>> waiting;
};

namespace {

// Makes the rendering of `key` on the blocking pool, keeps it and answers everyone waiting for it.
void start_render(AppContext& ctx, const CacheKey& key) {
    ctx.runtime.spawn_blocking([&ctx, key] {
        std::string error;
        std::optional<Made> made = render_now(ctx, key, error);
        ctx.runtime.spawn([&ctx, key, error, made = std::move(made)] {
            if (made) keep_rendering(ctx, key, *made);
            std::shared_ptr<RenderUnderWay> done;
            if (auto under_way = ctx.state.renders_under_way->lock()) {
                if (auto it = (*under_way)->find(key); it != (*under_way)->end()) {
                    done = std::move(it->second);
                    (*under_way)->erase(it);
                }
            }
            if (!done) return;
            for (const auto& answer : done->waiting) (*answer)(made ? answer_with(made->rendered) : CommandResult::error(error));
        });
    });
}

// Answers from the cache, joins the rendering of `key` under way, or starts it. `answer` may be
// null (a rendering made ahead of its request).
void render_once(AppContext& ctx, const CacheKey& key, std::shared_ptr<JobReply> answer) {
    {
        auto under_way = ctx.state.renders_under_way->lock();
        if (!under_way) {
            if (answer) (*answer)(CommandResult::error(kPoisonedLock));
            return;
        }
        if (auto it = (*under_way)->find(key); it != (*under_way)->end()) {
            if (answer) it->second->waiting.push_back(std::move(answer));
            return;
        }
        // Looked up again with the list held: a rendering finished since the first look is kept
        // before it leaves the list.
        if (auto hit = cached_rendering(ctx, key)) {
            if (answer) (*answer)(answer_with(*hit));
            return;
        }
        auto entry = std::make_shared<RenderUnderWay>();
        if (answer) entry->waiting.push_back(std::move(answer));
        (**under_way)[key] = std::move(entry);
    }
    start_render(ctx, key);
}

}  // namespace

void render_file_to_html_command(AppContext& ctx, Invocation inv, Reply reply) {
    const bool for_viewer = inv.optional_boolean("targets", false);
    const bool canonical = inv.optional_boolean("canonical", false);
    ctx.runtime.spawn([&ctx, path = inv.text("path"), theme = inv.text("theme"), for_viewer, canonical, reply] {
        std::string error;
        std::optional<CacheKey> key = current_key(path, theme, error, for_viewer, canonical);
        if (!key) {
            reply(CommandResult::error(error));
            return;
        }
        if (auto hit = cached_rendering(ctx, *key)) {
            reply(answer_with(*hit));
            return;
        }
        render_once(ctx, *key, std::make_shared<JobReply>(reply));
    });
}

void render_ahead(AppContext& ctx, const std::string& path, const std::string& theme) {
    // A viewer reads a PDF as bytes; it renders every other document it shows.
    if (sablet::document_kind(path) == sablet::DocumentKind::Pdf) return;
    ctx.runtime.spawn([&ctx, path, theme] {
        std::string error;
        std::optional<CacheKey> key = viewer_key(path, theme, error, canonical_view_chosen(ctx, path));
        if (!key || cached_rendering(ctx, *key)) return;
        render_once(ctx, *key, nullptr);
    });
}

void invalidate_cache_for_path(AppContext& ctx, const std::string& path) {
    if (auto cache = ctx.state.render_cache->lock()) {
        (*cache)->remove_if([&](const CacheKey& k) { return k.path == path; });
    }
    if (auto views = ctx.state.line_views->lock()) {
        (*views)->remove_if([&](const ViewKey& k) { return k.path == path; });
    }
}

namespace {

// What a view request finds without rendering or indexing: the kept view, or what making one
// starts from.
struct FoundView {
    CacheKey key;
    std::optional<RenderedHtml> rendered;
    std::optional<KeptView> kept;
};

// nullopt (and the answer's text in `error`) when the document has no line view or no file.
std::optional<FoundView> find_view(AppContext& ctx, const Invocation& inv, std::string& error) {
    const std::string& path = inv.text("path");
    if (!has_line_view(path)) {
        error = "Failed to make a line view: not a JSON, YAML or text document";
        return std::nullopt;
    }
    std::optional<CacheKey> key = current_key(path, inv.text("theme"), error, false, inv.optional_boolean("canonical", false));
    if (!key) return std::nullopt;
    FoundView found{std::move(*key), std::nullopt, std::nullopt};
    found.rendered = cached_rendering(ctx, found.key);
    if (found.rendered) {
        if (auto views = ctx.state.line_views->lock()) found.kept = (*views)->get(ViewKey{path, found.rendered->identity});
    }
    return found;
}

// Renders (unless a rendering is cached) and makes the view on the calling (blocking) thread. Two
// windows may make a view of the same rendering at once; the later view is kept, both are right.
std::optional<KeptView> make_view(AppContext& ctx, FoundView found, std::string& error) {
    if (found.kept) return found.kept;
    if (!found.rendered) {
        std::optional<Made> made = render_now(ctx, found.key, error);
        if (!made) return std::nullopt;
        if (auto kept = keep_rendering(ctx, found.key, *made)) return kept;
        found.rendered = std::move(made->rendered);
    }
    std::shared_ptr<const LineView> view = view_from_file(found.key, error);
    if (!view) {
        if (error.empty()) error = "Failed to make a line view: the document's text breaks lines with a carriage return";
        return std::nullopt;
    }
    return keep_view(ctx, found.key.path, found.rendered->identity, std::move(view));
}

CommandResult lines_of(const KeptView& kept, const Invocation& inv) {
    return CommandResult::success(kept.view->lines(inv.u32("start"), std::min(inv.u32("count"), kMaxViewLines)));
}

}  // namespace

// A page asks for lines as its reader scrolls: they come from a kept view on a worker at once, so
// that renderings occupying the blocking pool do not hold them up; only a view still to be made
// goes there.
void get_view_lines_command(AppContext& ctx, Invocation inv, Reply reply) {
    auto answer = std::make_shared<JobReply>(std::move(reply));
    ctx.runtime.spawn([&ctx, inv = std::move(inv), answer] {
        std::string error;
        std::optional<FoundView> found = find_view(ctx, inv, error);
        if (!found) {
            (*answer)(CommandResult::error(error));
            return;
        }
        if (found->kept) {
            (*answer)(lines_of(*found->kept, inv));
            return;
        }
        ctx.runtime.spawn_blocking([&ctx, inv, found = std::move(*found), answer]() mutable {
            std::string error;
            std::optional<KeptView> kept = make_view(ctx, std::move(found), error);
            (*answer)(kept ? lines_of(*kept, inv) : CommandResult::error(error));
        });
    });
}

CommandResult get_view_text_command(AppContext& ctx, const Invocation& inv) {
    std::string error;
    std::optional<FoundView> found = find_view(ctx, inv, error);
    std::optional<KeptView> kept = found ? make_view(ctx, std::move(*found), error) : std::nullopt;
    if (!kept) return CommandResult::error(error);
    return CommandResult::success_text(kept->view->text(), kept->text_identity);
}

namespace {

CommandResult data_line_query(AppContext& ctx, const Invocation& inv,
                              std::optional<std::string> (*query)(std::string_view, std::size_t)) {
    if (sablet::document_kind(inv.text("path")) != sablet::DocumentKind::Json) {
        return CommandResult::error("Failed to find the path: only JSON documents have paths here");
    }
    std::string error;
    std::optional<FoundView> found = find_view(ctx, inv, error);
    std::optional<KeptView> kept = found ? make_view(ctx, std::move(*found), error) : std::nullopt;
    if (!kept) return CommandResult::error(error);
    std::optional<std::string> answer = query(kept->view->shown_text(), inv.u32("line"));
    if (!answer) return CommandResult::success();
    // A value can be the whole document: it is answered as a text, outside the bridge's JSON when long.
    return CommandResult::success_text(std::make_shared<const std::string>(std::move(*answer)), next_identity());
}

}  // namespace

CommandResult get_data_path_command(AppContext& ctx, const Invocation& inv) {
    return data_line_query(ctx, inv, sablet::json_path_at);
}

CommandResult get_data_value_command(AppContext& ctx, const Invocation& inv) {
    return data_line_query(ctx, inv, sablet::json_value_at);
}

// The blocks a JSON or YAML view can fold, one a line: "first last kind children" (kind `o` for
// an object or mapping, `a` for an array or sequence), in the order of their first lines, read
// once from the view's text so that a page folds the largest documents without their text. Other
// kinds have none.
CommandResult get_data_folds_command(AppContext& ctx, const Invocation& inv) {
    const sablet::DocumentKind kind = sablet::document_kind(inv.text("path"));
    if (kind != sablet::DocumentKind::Json && kind != sablet::DocumentKind::Yaml) {
        return CommandResult::success_text(std::make_shared<const std::string>(), next_identity());
    }
    std::string error;
    std::optional<FoundView> found = find_view(ctx, inv, error);
    std::optional<KeptView> kept = found ? make_view(ctx, std::move(*found), error) : std::nullopt;
    if (!kept) return CommandResult::error(error);
    std::string out;
    const std::string_view text = kept->view->shown_text();
    for (const sablet::JsonFold& fold : kind == sablet::DocumentKind::Json ? sablet::json_folds(text) : sablet::yaml_folds(text)) {
        out += std::to_string(fold.first);
        out += ' ';
        out += std::to_string(fold.last);
        out += fold.array ? " a " : " o ";
        out += std::to_string(fold.children);
        out += '\n';
    }
    return CommandResult::success_text(std::make_shared<const std::string>(std::move(out)), next_identity());
}

CommandResult parse_markdown_command(AppContext&, const Invocation& inv) {
    return CommandResult::success(sablet::parse_markdown(inv.text("content")));
}

CommandResult parse_markdown_with_theme_command(AppContext&, const Invocation& inv) {
    return CommandResult::success(sablet::parse_markdown_with_theme(inv.text("content"), inv.text("theme")));
}

namespace {
CommandResult from_outcome(sablet::Outcome outcome) {
    if (!outcome.ok()) return CommandResult::error(outcome.value());
    return CommandResult::success(std::move(outcome).value());
}
}  // namespace

CommandResult parse_json_with_theme_command(AppContext&, const Invocation& inv) {
    return from_outcome(sablet::parse_json_with_theme(inv.text("content"), inv.text("theme")));
}

CommandResult parse_yaml_with_theme_command(AppContext&, const Invocation& inv) {
    return from_outcome(sablet::parse_yaml_with_theme(inv.text("content"), inv.text("theme")));
}

CommandResult format_json_pretty_command(AppContext&, const Invocation& inv) {
    return from_outcome(sablet::format_json_pretty(inv.text("content")));
}

CommandResult layout_json_command(AppContext&, const Invocation& inv) {
    return from_outcome(sablet::layout_json(inv.text("content")));
}

CommandResult get_syntax_css_command(AppContext&, const Invocation& inv) {
    auto css = sablet::get_syntax_theme_css(inv.text("theme"));
    if (!css || css->empty()) return CommandResult::error("Failed to generate syntax CSS");
    return CommandResult::success(std::move(*css));
}

}  // namespace quillora
