#pragma once
// Which local files a shown document's images may load, and the checks made before serving one.
//
// A document never loads a local file on its own: its relative image sources are emptied and kept
// in data-target. When the reader allows them, the window's page asks for a grant: the backend
// renders the document the page shows, resolves every image target it names, and keeps the exact
// set of resolved regular files under a random token tied to that window. The page scheme then
// serves a file only when the requesting window, the token and the resolved path all match a
// grant, and only after checking, on the opened descriptor, that it is a regular image file of
// bounded size inside the grant's root (the document's folder, or the root of the Git working
// tree it sits in) reached without following any symbolic link.
#include <sys/types.h>

#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <variant>
#include <utility>
#include <vector>


namespace quillora {

// Files larger than this are refused without being read; screenshots and diagrams are far below.
inline constexpr uint64_t kMaxImageBytes = 64ull * 1024 * 1024;

// The path with every symbolic link and "." or ".." resolved; nullopt when it does not exist.
std::optional<std::string> real_path(const std::string& path);

// The part of `path` below `root` (both resolved), or nullopt when `path` is not strictly inside.
std::optional<std::string_view> below(std::string_view root, std::string_view path);

// The folder whose tree a document's images may come from: the nearest enclosing folder holding a
// ".git" entry, else the document's own folder; resolved (no symbolic links). nullopt when the
// document's folder cannot be resolved.
std::optional<std::string> image_root_for(const std::string& document_path);

// A data-target as written in the HTML (attribute-escaped, percent-encoded) turned into a file
// path relative to `document_dir` or absolute; nullopt for targets refused outright: fragments,
// other schemes, NUL, encoded dots, slashes or backslashes, and escapes that decode to escapes.
std::optional<std::string> target_to_path(std::string_view attribute_value, const std::string& document_dir);

// Every data-target of an <img> tag in a rendering, attribute-unescaped, in document order.
std::vector<std::string> image_targets_in(std::string_view html);

// The media type of an image by its first bytes (PNG, JPEG, GIF, WebP, BMP, ICO, SVG); empty when
// the bytes are not one of them.
std::string sniff_image_type(std::string_view head);

// An opened image: the descriptor (closed with the object), its size when opened and its type.
class ImageFile {
public:
    ImageFile(int fd, uint64_t size, std::string mime) : fd_(fd), size_(size), mime_(std::move(mime)) {}
    ImageFile(ImageFile&& other) noexcept;
    ImageFile& operator=(ImageFile&&) = delete;
    ImageFile(const ImageFile&) = delete;
    ~ImageFile();
    int fd() const { return fd_; }
    uint64_t size() const { return size_; }
    const std::string& mime() const { return mime_; }
    // Reads at most `max` bytes at `offset`, never past the size it had when opened; -1 on error.
    ssize_t read_at(uint64_t offset, char* out, size_t max) const;
    // Gives the descriptor away.
    int release();

private:
    int fd_;
    uint64_t size_;
    std::string mime_;
};

// Opens `path` (resolved, absolute) when it lies inside `root` (resolved), walking from the root
// one component at a time without following links, and only a regular image file of at most
// kMaxImageBytes; otherwise the reason it was refused.
std::variant<ImageFile, std::string> open_image(const std::string& root, const std::string& path);

// The grants of all windows. Thread-safe.
class ImageGrants {
public:
    struct Grant {
        std::string label;
        std::string document;
        std::string root;
        std::set<std::string> paths;  // resolved, inside root
    };
    // Replaces the window's grant (one per window: its current document); returns its token, which
    // stays the same while the document and the set of files stay the same, so that a new
    // rendering of the document finds its images at the addresses it already holds.
    std::string grant(Grant g);
    void drop_window(const std::string& label);
    // Whether `token` belongs to the window `label`.
    bool owned_by(const std::string& token, const std::string& label);
    // Opens the file that `encoded` (the percent-encoded path below the root, as in the URL)
    // names for the window `label` under `token`; the reason on refusal.
    std::variant<ImageFile, std::string> open(const std::string& label, const std::string& token, std::string_view encoded);

private:
    std::mutex mutex_;
    std::map<std::string, Grant> by_token_;
};

// The page address path of a granted file: "/image/<token>/<path below root, percent-encoded>".
// The local-images command adds "?v=<version>" from the file's modification time and size, so a
// changed file gets a new address and a refresh reads it again.
std::string image_url_path(const std::string& token, const std::string& root, const std::string& path);
inline constexpr std::string_view kImagePathPrefix = "/image/";

}  // namespace quillora
