#pragma once
// States kept for lines to be tokenized from later, on any thread: each the stack of rules a line
// starts in and a writer's open scopes, held by value (rules, captured line ends, resolved end
// patterns and scope names; no addresses) as links of shared chains: a frame and the one below
// it, a scope and its parent. A stack is kept as its top frame's link, so that states with most of
// their stack in common (a deep text's states mostly differ near the top) hold it once.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace sablet::highlight::engine {

class KeptStates {
public:
    KeptStates();
    ~KeptStates();
    KeptStates(KeptStates&&) noexcept;
    KeptStates& operator=(KeptStates&&) noexcept;

    std::size_t size() const { return kept_.size(); }
    // Drops what keeping more states needs (the indexes that find shared links) and spare room.
    void shrink();
    std::size_t bytes() const;

private:
    friend class LineTokenizer;
    struct FrameLink {
        std::uint32_t below;    // the frame below: a link's number + 1, 0 for none
        std::int32_t rule;
        std::uint32_t end;      // the resolved end pattern's text number + 1, or 0
        std::uint32_t name;     // the scope links of the frame's name and content scopes
        std::uint32_t content;
        std::uint32_t captured_eol;
        bool operator==(const FrameLink&) const = default;
    };
    struct ScopeLink {
        std::uint32_t parent;  // a link's number + 1, 0 for none
        std::uint32_t name;    // a text's number
    };
    struct Kept {
        std::uint32_t top;   // a frame link's number + 1
        std::uint32_t open;  // a scope link's number + 1, 0 for none
    };
    struct Index;

    // The number of a text, a scope link + 1 and a frame link + 1, each added when new.
    std::uint32_t text(std::string_view t);
    std::uint32_t scope_link(ScopeLink link);
    std::uint32_t frame_link(const FrameLink& link);
    Index& index();

    std::vector<std::string> texts_;
    std::vector<ScopeLink> scopes_;
    std::vector<FrameLink> frames_;
    std::vector<Kept> kept_;
    std::unique_ptr<Index> index_;
};

}  // namespace sablet::highlight::engine
