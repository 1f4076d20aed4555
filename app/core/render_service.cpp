/*
 * Renders files to HTML away from the task workers, caches the results, and offers the renderers
 * for plain text as commands. A file request makes three hops: a worker checks the file and the
 * cache, the blocking pool reads and renders, and a worker caches the result and replies. The
 * cache key includes the file's size and modification time, so an ordinary edit leads to a new
 * rendering without explicit invalidation. The cache lock is taken separately for lookup and
 * insertion, so a slow rendering does not hold up other requests.
 */
#include "core/render_service.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>

#include "core/fs_util.hpp"
#include "core/os_error.hpp"
#include "core/text.hpp"
#include "sablet/sablet.hpp"

namespace quillora {
sablet::Outcome render_job(const std::string& path, const std::string& theme) {
    std::string text;
    if (auto error = read_whole_file(path, text)) return sablet::Outcome::failure("Failed to read file: " + *error);
    if (!is_valid_utf8(text)) return sablet::Outcome::failure("Failed to read file: stream did not contain valid UTF-8");
    return sablet::render_document(path, text, theme);
}

namespace {

// Answers once. A job that is dropped before it runs (the pool shutting down) answers with the
// cancellation; one that fails inside answers with its fault.
class JobReply {
public:
    explicit JobReply(Reply reply) : reply_(std::move(reply)) {}
    // Runs when the last closure sharing this object is gone, whether it ran or was discarded from
    // a queue.
    ~JobReply() {
        if (!done_) reply_(CommandResult::error("Join error: task was cancelled"));
    }
    JobReply(const JobReply&) = delete;
    JobReply& operator=(const JobReply&) = delete;
    void operator()(CommandResult r) {
        // Set before the call, so the destructor does not answer a second time even if the reply
        // throws.
        done_ = true;
        reply_(std::move(r));
    }

private:
    Reply reply_;
    bool done_ = false;
};

}  // namespace

void render_file_to_html_command(AppContext& ctx, Invocation inv, Reply reply) {
    // Path and theme are copied because the task outlives this call's Invocation. The context is
    // held by reference and must outlive the queued tasks.
    ctx.runtime.spawn([&ctx, path = inv.text("path"), theme = inv.text("theme"), reply] {
        struct stat st {};
        if (::stat(path.c_str(), &st) != 0) {
            reply(CommandResult::error("Failed to stat file: " + os_error_text(errno)));
            return;
        }
        // The key is taken before the file is read. If the file changes in between, the newer text
        // is stored under the older key, and the next request, seeing the new size or time, misses
        // it and renders again. Times before 1970 count as 0.
        CacheKey key{path, theme, static_cast<uint64_t>(st.st_size),
                     st.st_mtim.tv_sec > 0 ? static_cast<uint64_t>(st.st_mtim.tv_sec) : 0};
        if (auto cache = ctx.state.render_cache->lock()) {
            if (auto hit = (*cache)->get(key)) {
                reply(CommandResult::success_text(std::move(hit->html), hit->identity));
                return;
            }
        }
        // Read and render on the blocking pool with no lock held; this worker moves on.
        auto answer = std::make_shared<JobReply>(reply);
        // The reply object is shared because std::function needs a copyable closure and JobReply
        // cannot be copied.
        ctx.runtime.spawn_blocking([&ctx, key, answer] {
            std::optional<sablet::Outcome> outcome;
            std::string fault;
            // An exception leaving a thread of the pool would end the process, so every fault is
            // caught here and turned into an error answer.
            try {
                outcome = ctx.render_job ? ctx.render_job(key.path, key.theme) : render_job(key.path, key.theme);
            } catch (const std::exception& e) {
                fault = e.what();
            } catch (...) {
                fault = "unknown fault";
            }
            if (!outcome) {
                (*answer)(CommandResult::error("Join error: task panicked: " + fault));
                return;
            }
            // The lambda is mutable so that the outcome can be moved out of it. If the runtime
            // stops before this step runs, discarding the closure sends the cancellation.
            ctx.runtime.spawn([&ctx, key, answer, outcome = std::move(*outcome)]() mutable {
                if (!outcome.ok()) {
                    (*answer)(CommandResult::error(outcome.value()));
                    return;
                }
                // One counter serves all requests and is atomic because several workers may reach
                // it together. The first rendering gets 1, and a cache hit returns the number its
                // HTML was stored with.
                static std::atomic<uint64_t> renderings{0};
                RenderedHtml rendered{std::make_shared<const std::string>(std::move(outcome).value()), ++renderings};
                if (auto cache = ctx.state.render_cache->lock()) (*cache)->put(key, rendered);
                (*answer)(CommandResult::success_text(std::move(rendered.html), rendered.identity));
            });
        });
    });
}

// Compares the path alone, so entries for every theme, size and time go. This also covers an edit
// that keeps the size within the same second, which the key cannot tell apart.
void invalidate_cache_for_path(AppContext& ctx, const std::string& path) {
    if (auto cache = ctx.state.render_cache->lock()) {
        (*cache)->remove_if([&](const CacheKey& k) { return k.path == path; });
    }
}

CommandResult parse_markdown_command(AppContext&, const Invocation& inv) {
    return CommandResult::success(sablet::parse_markdown(inv.text("content")));
}

CommandResult parse_markdown_with_theme_command(AppContext&, const Invocation& inv) {
    return CommandResult::success(sablet::parse_markdown_with_theme(inv.text("content"), inv.text("theme")));
}

namespace {
// value() carries the error text when the outcome failed and the rendered text otherwise, so ok()
// must be tested first.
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

CommandResult get_syntax_css_command(AppContext&, const Invocation& inv) {
    auto css = sablet::get_syntax_theme_css(inv.text("theme"));
    if (!css || css->empty()) return CommandResult::error("Failed to generate syntax CSS");
    return CommandResult::success(std::move(*css));
}

}  // namespace quillora
