/*
 * Gives equal texts, scope links and frame links one number each, so that chains with a common
 * lower part store it once. A chain is built from the bottom up, as a link's key holds the number
 * of the link below it. Numbers are positions in the vectors, which are only appended to here, so
 * they stay valid when shrink() drops the hash maps that find duplicates.
 */
#include "highlight/kept_states.hpp"

#include <unordered_map>

namespace sablet::highlight::engine {

struct KeptStates::Index {
    struct FrameHash {
        std::size_t operator()(const FrameLink& f) const {
            std::uint64_t h = f.below;
            for (std::uint32_t v : {static_cast<std::uint32_t>(f.rule), f.end, f.name, f.content, f.captured_eol})
                h = h * 0x9E3779B97F4A7C15ull + v;
            // Folds the high bits into the low ones, which choose the bucket where bucket counts
            // are powers of two.
            return static_cast<std::size_t>(h ^ (h >> 29));
        }
    };
    std::unordered_map<std::string, std::uint32_t> texts;
    std::unordered_map<std::uint64_t, std::uint32_t> scopes;
    std::unordered_map<FrameLink, std::uint32_t, FrameHash> frames;
};

// Defaulted here because unique_ptr must see Index complete to delete it.
KeptStates::KeptStates() = default;
KeptStates::~KeptStates() = default;
KeptStates::KeptStates(KeptStates&&) noexcept = default;
KeptStates& KeptStates::operator=(KeptStates&&) noexcept = default;

// Made again when states are kept after shrink(): new links then share only with each other.
KeptStates::Index& KeptStates::index() {
    if (!index_) index_ = std::make_unique<Index>();
    return *index_;
}

std::uint32_t KeptStates::text(std::string_view t) {
    auto [at, added] = index().texts.try_emplace(std::string(t), static_cast<std::uint32_t>(texts_.size()));
    if (added) texts_.emplace_back(t);
    return at->second;
}

std::uint32_t KeptStates::scope_link(ScopeLink link) {
    // The parent fills the high 32 bits: parent 2 with name 5 gives 0x200000005. Numbers start at
    // 1, leaving 0 for no link, so link 1 lies at scopes_[0].
    auto [at, added] = index().scopes.try_emplace(std::uint64_t{link.parent} << 32 | link.name,
                                                  static_cast<std::uint32_t>(scopes_.size() + 1));
    if (added) scopes_.push_back(link);
    return at->second;
}

std::uint32_t KeptStates::frame_link(const FrameLink& link) {
    auto [at, added] = index().frames.try_emplace(link, static_cast<std::uint32_t>(frames_.size() + 1));
    if (added) frames_.push_back(link);
    return at->second;
}

void KeptStates::shrink() {
    index_.reset();
    texts_.shrink_to_fit();
    scopes_.shrink_to_fit();
    frames_.shrink_to_fit();
    kept_.shrink_to_fit();
}

std::size_t KeptStates::bytes() const {
    std::size_t n = sizeof(KeptStates) + texts_.capacity() * sizeof(std::string) + scopes_.capacity() * sizeof(ScopeLink) +
                    frames_.capacity() * sizeof(FrameLink) + kept_.capacity() * sizeof(Kept);
    for (const std::string& t : texts_) {
        // Short texts lie inside the string object, already counted above.
        if (t.capacity() > std::string().capacity()) n += t.capacity() + 1;
    }
    if (index_) {
        // An estimate: node overhead is taken as a few pointers, and scope entries count at the
        // larger frame link's size.
        n += sizeof(Index) + index_->texts.size() * (sizeof(std::string) + 3 * sizeof(void*)) +
             (index_->scopes.size() + index_->frames.size()) * (sizeof(FrameLink) + 2 * sizeof(void*)) +
             (index_->texts.bucket_count() + index_->scopes.bucket_count() + index_->frames.bucket_count()) * sizeof(void*);
    }
    return n;
}

}  // namespace sablet::highlight::engine
