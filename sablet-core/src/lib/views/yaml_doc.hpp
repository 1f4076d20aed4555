#pragma once
// A YAML document as a value tree: mappings keep document order and take any value as key,
// aliases stand for their anchored value, tags other than the core ones are kept.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace sablet::views {

enum class YamlKind : std::uint8_t { Null, Bool, UInt, Int, Float, String, Seq, Map, Tagged };

// `size`: byte length of a string, item count of a sequence, entry count of a mapping.
// `payload`: the boolean (0/1) or number bits, the offset of a string in YamlDoc::chars, the index
// in YamlDoc::children of a collection's first child (a mapping's children are key/value pairs),
// or for a tagged value the node index of the value. `tag` indexes YamlDoc::tags.
// An alias is the very node of its anchor, so one node may appear under several parents.
struct YamlNode {
    YamlKind kind;
    std::uint32_t tag;
    std::uint64_t size;
    std::uint64_t payload;
};

struct YamlDoc {
    std::vector<YamlNode> nodes;
    std::vector<std::size_t> children;
    std::string chars;
    std::vector<std::string> tags;  // full tag texts, e.g. "!local" or "tag:yaml.org,2002:binary"
    std::size_t root = 0;

    std::string_view string_of(const YamlNode& n) const {
        return std::string_view(chars).substr(n.payload, n.size);
    }
    double float_of(const YamlNode& n) const;
};

// Nesting of sequences and mappings deeper than this is refused.
inline constexpr std::size_t kYamlDepthLimit = 128;
// With aliases expanded, the tree may hold at most this many nodes plus ten for each node written
// in the text; beyond that the text is refused (a few anchors that nest each other would
// otherwise expand a few hundred bytes into billions of nodes).
inline constexpr std::uint64_t kYamlExpansionBase = 1'000'000;
inline constexpr std::uint64_t kYamlExpansionFactor = 10;

// Reads `text` as exactly one YAML document. On failure returns false and sets `error` to a
// message that ends with " at line L column C".
bool read_yaml(std::string_view text, YamlDoc& doc, std::string& error);

// Appends the canonical block-layout text, ending in a line break.
void write_yaml(const YamlDoc& doc, std::string& out);

// How a plain (unquoted, untagged) scalar reads under the YAML 1.2 core schema. For numbers,
// `u`/`i`/`d` receive the value.
struct PlainScalar {
    YamlKind kind;  // Null, Bool, UInt, Int, Float or String
    bool boolean = false;
    std::uint64_t u = 0;
    std::int64_t i = 0;
    double d = 0;
};
PlainScalar resolve_plain(std::string_view text);

}  // namespace sablet::views
