#pragma once
// The backend's one shared state. Every member has its own lock; copies share the members.
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "core/support/guarded.hpp"
#include "core/documents/held_text.hpp"
#include "core/support/lru_cache.hpp"
#include "core/support/task.hpp"

namespace quillora {

class LineView;

struct CacheKey {
    std::string path;
    std::string theme;
    uint64_t size = 0;
    uint64_t modified = 0;  // whole seconds since the epoch; 0 when unknown or before it
    bool for_viewer = false;  // Markdown as the viewer renders it (never set for others)
    bool canonical = false;   // JSON and YAML in their canonical form (never set for others)
    bool operator==(const CacheKey&) const = default;
};

struct CacheKeyHash {
    size_t operator()(const CacheKey& k) const;
};

struct LogicalSize {
    uint32_t width = 0;
    uint32_t height = 0;
    bool operator==(const LogicalSize&) const = default;
};

// A rendering shared between the cache and the answers made from it; `identity` is unique per
// rendering made, so equal identities mean equal HTML.
struct RenderedHtml {
    std::shared_ptr<const std::string> html;
    uint64_t identity = 0;
    // A windowed rendering is answered with this instead: its wrapper with an empty body and the
    // line count, the lines themselves coming from its line view. Null when the page gets `html`.
    std::shared_ptr<const std::string> frame;
    uint64_t frame_identity = 0;
};

inline constexpr size_t kRenderCacheCapacity = 50;
// Renderings of long documents run to hundreds of megabytes: beyond this many bytes of HTML in all,
// the least recently used go (the most recent always stays).
inline constexpr size_t kRenderCacheBytes = size_t{256} << 20;
using RenderCache = LruCache<CacheKey, RenderedHtml, CacheKeyHash>;
inline size_t rendering_bytes(const RenderedHtml& r) {
    return (r.html ? r.html->size() : 0) + (r.frame ? r.frame->size() : 0);
}

// Larger files are not rendered: their rendering would take several times their size in memory.
inline constexpr uint64_t kMaxDocumentBytes = uint64_t{128} << 20;

// JSON, YAML and text renderings of at least this many bytes of HTML are windowed: the page gets
// a frame and asks for the lines near its viewport.
inline constexpr size_t kLineViewThreshold = size_t{2} << 20;

// One rendering's line view, known by the document path (for invalidation) and the rendering.
struct ViewKey {
    std::string path;
    uint64_t rendering = 0;
    bool operator==(const ViewKey&) const = default;
};

struct ViewKeyHash {
    size_t operator()(const ViewKey& k) const;
};

struct KeptView {
    std::shared_ptr<const LineView> view;
    uint64_t text_identity = 0;  // names the view's whole text for the bridge
};

// A view holds its document's text and states, so only the few most recently read are kept, and
// beyond kLineViewBytes of them in all only the most recent.
inline constexpr size_t kLineViewCapacity = 4;
inline constexpr size_t kLineViewBytes = size_t{256} << 20;
using LineViewCache = LruCache<ViewKey, KeptView, ViewKeyHash>;
size_t kept_view_bytes(const KeptView& v);

// Each rendering under way, with the requests waiting for it (render_service.cpp): a rendering
// is made once for every request that comes while it is made.
struct RenderUnderWay;
using RendersUnderWay = std::unordered_map<CacheKey, std::shared_ptr<RenderUnderWay>, CacheKeyHash>;

// An editor window's document, and its text as the page last sent it (none until the page has
// loaded it; a page that could not load its document never sends one).
struct EditorFile {
    std::string path;
    std::optional<HeldText> held;
};

struct AppState {
    std::shared_ptr<Guarded<std::vector<std::string>>> opened_files = std::make_shared<Guarded<std::vector<std::string>>>();
    // Document path text -> window label. Iterated in key order.
    std::shared_ptr<Guarded<std::map<std::string, std::string>>> open_windows =
        std::make_shared<Guarded<std::map<std::string, std::string>>>();
    // Editor window label -> the document it edits and the text it holds.
    std::shared_ptr<Guarded<std::map<std::string, EditorFile>>> editor_files =
        std::make_shared<Guarded<std::map<std::string, EditorFile>>>();
    std::shared_ptr<Guarded<bool>> setup_complete = std::make_shared<Guarded<bool>>(false);
    std::shared_ptr<Guarded<std::map<std::string, std::shared_ptr<TaskHandle>>>> resize_timers =
        std::make_shared<Guarded<std::map<std::string, std::shared_ptr<TaskHandle>>>>();
    std::shared_ptr<Guarded<std::map<std::string, LogicalSize>>> pending_sizes =
        std::make_shared<Guarded<std::map<std::string, LogicalSize>>>();
    std::shared_ptr<Guarded<RenderCache>> render_cache =
        std::make_shared<Guarded<RenderCache>>(RenderCache(kRenderCacheCapacity, kRenderCacheBytes, rendering_bytes));
    std::shared_ptr<Guarded<LineViewCache>> line_views =
        std::make_shared<Guarded<LineViewCache>>(LineViewCache(kLineViewCapacity, kLineViewBytes, kept_view_bytes));
    std::shared_ptr<Guarded<RendersUnderWay>> renders_under_way = std::make_shared<Guarded<RendersUnderWay>>();
};

}  // namespace quillora
