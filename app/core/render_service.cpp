#include "core/render_service.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "core/os_error.hpp"
#include "core/text.hpp"
#include "sablet/sablet.hpp"

namespace quillora {
namespace {

std::string ascii_lower(std::string s) {
    for (char& c : s)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return s;
}

// Reads a whole file; on failure returns false with the OS error text.
bool read_whole_file(const std::string& path, std::string& out, std::string& error) {
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        error = os_error_text(errno);
        return false;
    }
    struct stat st {};
    if (::fstat(fd, &st) == 0 && S_ISDIR(st.st_mode)) {
        ::close(fd);
        error = os_error_text(EISDIR);
        return false;
    }
    if (st.st_size > 0) out.reserve(static_cast<size_t>(st.st_size));
    char buf[1 << 16];
    for (;;) {
        ssize_t n = ::read(fd, buf, sizeof buf);
        if (n < 0) {
            if (errno == EINTR) continue;
            error = os_error_text(errno);
            ::close(fd);
            return false;
        }
        if (n == 0) break;
        out.append(buf, static_cast<size_t>(n));
    }
    ::close(fd);
    return true;
}

}  // namespace

Renderer renderer_for_path(const std::string& path) {
    size_t slash = path.rfind('/');
    std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    size_t dot = name.rfind('.');
    if (dot == std::string::npos || dot == 0) return Renderer::Markdown;
    std::string ext = name.substr(dot + 1);
    if (!is_valid_utf8(ext)) return Renderer::Markdown;
    ext = ascii_lower(ext);
    if (ext == "json") return Renderer::Json;
    if (ext == "yaml" || ext == "yml") return Renderer::Yaml;
    if (ext == "txt") return Renderer::PlainText;
    return Renderer::Markdown;
}

sablet::Outcome render_job(const std::string& path, const std::string& theme) {
    std::string text, error;
    if (!read_whole_file(path, text, error)) return sablet::Outcome::failure("Failed to read file: " + error);
    if (!is_valid_utf8(text)) return sablet::Outcome::failure("Failed to read file: stream did not contain valid UTF-8");
    switch (renderer_for_path(path)) {
        case Renderer::Json: return sablet::parse_json_with_theme(text, theme);
        case Renderer::Yaml: return sablet::parse_yaml_with_theme(text, theme);
        case Renderer::PlainText:
            return sablet::Outcome::success("<div class=\"markdown-body\"><pre class=\"plain-text\">" + sablet::escape_html(text) +
                                            "</pre></div>");
        case Renderer::Markdown: break;
    }
    return sablet::Outcome::success(sablet::parse_markdown_with_theme(text, theme));
}

void render_file_to_html_command(AppContext& ctx, Invocation inv, Reply reply) {
    std::string path = inv.text("path");
    std::string theme = inv.text("theme");
    ctx.runtime.spawn([&ctx, path, theme, reply] {
        struct stat st {};
        if (::stat(path.c_str(), &st) != 0) {
            reply(CommandResult::error("Failed to stat file: " + os_error_text(errno)));
            return;
        }
        CacheKey key{path, theme, static_cast<uint64_t>(st.st_size),
                     st.st_mtim.tv_sec > 0 ? static_cast<uint64_t>(st.st_mtim.tv_sec) : 0};
        if (auto cache = ctx.state.render_cache->lock()) {
            if (auto hit = (*cache)->get(key)) {
                reply(CommandResult::success(std::move(*hit)));
                return;
            }
        }
        ctx.runtime.spawn_blocking([&ctx, key, reply] {
            std::optional<sablet::Outcome> outcome;
            std::string fault;
            try {
                outcome = render_job(key.path, key.theme);
            } catch (const std::exception& e) {
                fault = e.what();
            } catch (...) {
                fault = "unknown failure";
            }
            if (!outcome) {
                reply(CommandResult::error("Join error: task panicked: " + fault));
                return;
            }
            if (!outcome->ok()) {
                reply(CommandResult::error(outcome->value()));
                return;
            }
            std::string html = std::move(*outcome).value();
            if (auto cache = ctx.state.render_cache->lock()) (*cache)->put(key, html);
            reply(CommandResult::success(std::move(html)));
        });
    });
}

void invalidate_cache_for_path(AppContext& ctx, const std::string& path) {
    if (auto cache = ctx.state.render_cache->lock()) {
        (*cache)->remove_if([&](const CacheKey& k) { return k.path == path; });
    }
}

}  // namespace quillora
