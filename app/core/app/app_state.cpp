/*
 * Hashes the keys of the rendering and line view caches, and measures a kept view for its cache's
 * byte limit, an absent view counting as 0.
 */
#include "core/app/app_state.hpp"

#include <functional>

#include "core/documents/line_view.hpp"

namespace quillora {

size_t CacheKeyHash::operator()(const CacheKey& k) const {
    size_t h = std::hash<std::string>{}(k.path);
    // The shifts make field order matter, so an equal path and theme do not cancel out as under
    // plain XOR.
    auto mix = [&h](size_t v) { h ^= v + 0x9e3779b97f4a7c15ULL + (h << 6) + (h >> 2); };
    mix(std::hash<std::string>{}(k.theme));
    mix(std::hash<uint64_t>{}(k.size));
    mix(std::hash<uint64_t>{}(k.modified));
    mix(k.for_viewer ? 1 : 0);
    mix(k.canonical ? 2 : 0);
    return h;
}

size_t ViewKeyHash::operator()(const ViewKey& k) const {
    return std::hash<std::string>{}(k.path) ^ (std::hash<uint64_t>{}(k.rendering) * 0x9e3779b97f4a7c15ULL);
}

size_t kept_view_bytes(const KeptView& v) { return v.view ? v.view->bytes() : 0; }

}  // namespace quillora
