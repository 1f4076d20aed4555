// The exact JSON reader: the scanner's tokens built into a value tree, object members sorted by
// key with the last of a repeated key kept.
#include <algorithm>
#include <numeric>

#include "views/json_doc.hpp"
#include "views/json_scanner.hpp"
#include "views/text_position.hpp"

namespace sablet::views {
namespace {

using json_scan::make_node;

class TreeSink {
public:
    static constexpr bool kDecodes = true;

    explicit TreeSink(JsonDoc& doc) : doc_(doc) {}

    std::string& chars() { return doc_.chars; }
    void open(bool) { frame_starts_.push_back(pending_.size()); }
    void item(bool) {}
    void key(std::string_view, const JsonNode& node) { pending_.push_back(node); }
    void value(std::string_view, const JsonNode& node) { pending_.push_back(node); }
    void close(bool object, bool empty);
    void finish(std::string_view) {
        doc_.root = doc_.nodes.size();
        doc_.nodes.push_back(pending_.back());
    }

private:
    void sort_members(std::size_t start);

    JsonDoc& doc_;
    std::vector<JsonNode> pending_;          // finished values not yet placed in their container
    std::vector<std::size_t> frame_starts_;  // index in pending_ of each open container's first child
    std::vector<std::size_t> order_;         // scratch for sorting members
};

void TreeSink::sort_members(std::size_t start) {
    std::size_t count = (pending_.size() - start) / 2;
    auto key = [&](std::size_t member) { return doc_.string_of(pending_[start + 2 * member]); };
    bool strictly_sorted = true;
    for (std::size_t i = 1; i < count && strictly_sorted; ++i) strictly_sorted = key(i - 1) < key(i);
    if (strictly_sorted) return;
    order_.resize(count);
    std::iota(order_.begin(), order_.end(), std::size_t{0});
    std::stable_sort(order_.begin(), order_.end(), [&](std::size_t a, std::size_t b) { return key(a) < key(b); });
    // Keep the last member of every run of equal keys (stable sort keeps their input order).
    std::vector<JsonNode> sorted;
    sorted.reserve(2 * count);
    for (std::size_t i = 0; i < count; ++i) {
        if (i + 1 < count && key(order_[i]) == key(order_[i + 1])) continue;
        sorted.push_back(pending_[start + 2 * order_[i]]);
        sorted.push_back(pending_[start + 2 * order_[i] + 1]);
    }
    pending_.resize(start);
    pending_.insert(pending_.end(), sorted.begin(), sorted.end());
}

void TreeSink::close(bool object, bool) {
    std::size_t start = frame_starts_.back();
    frame_starts_.pop_back();
    if (object) sort_members(start);
    std::size_t first = doc_.nodes.size();
    std::size_t children = pending_.size() - start;
    doc_.nodes.insert(doc_.nodes.end(), pending_.begin() + static_cast<std::ptrdiff_t>(start), pending_.end());
    pending_.resize(start);
    if (object) {
        pending_.push_back(make_node(JsonKind::Object, children / 2, first));
    } else {
        pending_.push_back(make_node(JsonKind::Array, children, first));
    }
}

}  // namespace

bool read_json(std::string_view text, JsonDoc& doc, std::string& error) {
    doc.nodes.clear();
    doc.chars.clear();
    doc.root = 0;
    // Decoded strings never exceed the text; a node per 8 bytes covers typical data, so most
    // regrowth copies are avoided.
    doc.chars.reserve(text.size());
    doc.nodes.reserve(text.size() / 8 + 16);
    TreeSink sink(doc);
    json_scan::Scanner<TreeSink> scanner(text, sink);
    if (scanner.run()) return true;
    error = std::string(scanner.failure_.message) + position_suffix(text, scanner.failure_.offset);
    doc.nodes.clear();
    doc.chars.clear();
    return false;
}

}  // namespace sablet::views
