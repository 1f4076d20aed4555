/*
 * Turns the image targets named in a rendered document into local paths, and later opens those
 * paths for serving. On the granting side the targets are extracted, turned into paths, resolved
 * by the caller and stored by ImageGrants::grant, whose token image_url_path puts into addresses.
 * On the serving side ImageGrants::open decodes such an address, looks the path up in the grant
 * and hands it to open_image, which walks down from the root and sniffs the type. The map of
 * grants is the shared state, guarded by its mutex. Both sides decode through decode_strictly, so
 * the two must agree on which bytes may be escaped.
 */
#include "core/images/image_access.hpp"

#include <fcntl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <stdexcept>

#include "core/support/file_url.hpp"

namespace quillora {
namespace {

// How much of a file the type sniffing looks at: enough for an SVG's XML declaration, comments
// and doctype before its root element.
constexpr size_t kSniffBytes = 4096;

// Works on the text alone: "a.md" gives ".", "/a.md" gives "/" and "/a/b" gives "/a". The parent
// of "/" is "/" again, so a loop climbing with it has to stop there itself.
std::string parent_of(const std::string& path) {
    size_t slash = path.rfind('/');
    if (slash == std::string::npos) return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

// Looks for a percent sign with two hex digits after it. A lone "%" does not count, so a decoded
// name such as "100%" still passes decode_strictly.
bool has_escape(std::string_view s) {
    for (size_t i = 0; i + 2 < s.size(); ++i)
        if (s[i] == '%' && hex_digit_value(s[i + 1]) >= 0 && hex_digit_value(s[i + 2]) >= 0) return true;
    return false;
}

// Percent-decodes once. An escape may not stand for NUL, a dot or a path separator (so "%2e%2e"
// never becomes a parent step, and "%2f" never a separator), a malformed escape is refused, and
// so is text whose decoding still holds an escape (double encoding).
std::optional<std::string> decode_strictly(std::string_view s) {
    std::string out;
    out.reserve(s.size());
    for (size_t i = 0; i < s.size(); ++i) {
        char c = s[i];
        if (c == '\0') return std::nullopt;
        if (c != '%') {
            out.push_back(c);
            continue;
        }
        // Both digits must lie inside the text, so "ab%4" is refused here before s[i + 2] could be
        // read past the end.
        if (i + 2 >= s.size()) return std::nullopt;
        int hi = hex_digit_value(s[i + 1]), lo = hex_digit_value(s[i + 2]);
        if (hi < 0 || lo < 0) return std::nullopt;
        char d = static_cast<char>(hi * 16 + lo);
        // Only escaped forms are refused here; a literal dot or slash was copied above. A literal
        // ".." therefore survives decoding, and callers have to resolve the path or compare it
        // with resolved ones.
        if (d == '\0' || d == '.' || d == '/' || d == '\\') return std::nullopt;
        out.push_back(d);
        i += 2;
    }
    // Catches double encoding: "%2541" decodes to "%41", which a second decoding would turn into
    // "A".
    if (has_escape(out)) return std::nullopt;
    return out;
}

// Undoes the escaping of an HTML attribute value: the named entities a writer uses for it and
// numeric references; anything else stays as written.
std::string html_unescape(std::string_view s) {
    std::string out;
    out.reserve(s.size());
    for (size_t i = 0; i < s.size(); ++i) {
        if (s[i] != '&') {
            out.push_back(s[i]);
            continue;
        }
        size_t semi = s.find(';', i);
        // A reference must close within ten characters of the ampersand, which leaves room for
        // "&#x10FFFF;" with its semicolon at distance 9. Otherwise the ampersand is plain text and
        // scanning goes on with the character after it.
        if (semi == std::string_view::npos || semi - i > 10) {
            out.push_back('&');
            continue;
        }
        std::string_view name = s.substr(i + 1, semi - i - 1);
        long code = -1;
        if (name == "amp") code = '&';
        else if (name == "lt") code = '<';
        else if (name == "gt") code = '>';
        else if (name == "quot") code = '"';
        else if (name == "apos") code = '\'';
        else if (name.size() > 1 && name[0] == '#') {
            // Skips "#x" or "#": "#x41" leaves "41", read in base 16 as 65, and "#65" leaves "65",
            // read in base 10 as the same letter A.
            std::string digits(name.substr(name[1] == 'x' || name[1] == 'X' ? 2 : 1));
            char* end = nullptr;
            long v = std::strtol(digits.c_str(), &end, name[1] == 'x' || name[1] == 'X' ? 16 : 10);
            // The whole text must be consumed, so "#12a" is not taken as 12. Zero and values
            // beyond the last Unicode code point, 0x10FFFF, leave code at -1, and the reference
            // stays as written.
            if (!digits.empty() && end && *end == '\0' && v > 0 && v < 0x110000) code = v;
        }
        if (code < 0) {
            out.push_back('&');
            continue;
        }
        // UTF-8 of the code point.
        auto u = static_cast<uint32_t>(code);
        if (u < 0x80) {
            out.push_back(static_cast<char>(u));
        } else if (u < 0x800) {
            // Two-byte example: 0xE9 gives 0xC0 | 3 = 0xC3, then 0x80 | 0x29 = 0xA9.
            out.push_back(static_cast<char>(0xC0 | (u >> 6)));
            out.push_back(static_cast<char>(0x80 | (u & 0x3F)));
        } else if (u < 0x10000) {
            out.push_back(static_cast<char>(0xE0 | (u >> 12)));
            out.push_back(static_cast<char>(0x80 | ((u >> 6) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | (u & 0x3F)));
        } else {
            out.push_back(static_cast<char>(0xF0 | (u >> 18)));
            out.push_back(static_cast<char>(0x80 | ((u >> 12) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | ((u >> 6) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | (u & 0x3F)));
        }
        // Moves to the semicolon, which the loop's own step then passes. The decoded character is
        // not scanned again, so "&amp;lt;" becomes "&lt;" and not "<".
        i = semi;
    }
    return out;
}

// Folds ASCII letters of the text only; the prefix has to be given in lower case, or it can never
// match.
bool starts_with_folded(std::string_view text, std::string_view lower_prefix) {
    if (text.size() < lower_prefix.size()) return false;
    for (size_t i = 0; i < lower_prefix.size(); ++i) {
        char c = text[i];
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
        if (c != lower_prefix[i]) return false;
    }
    return true;
}

// A scheme is a letter, then letters, digits, "+", "-" or "." up to a colon. In "a/b:c" the slash
// comes first, so it is a path, while "img:1.png" and "c:/x.png" count as having a scheme.
bool has_scheme(std::string_view t) {
    auto alpha = [](char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); };
    if (t.empty() || !alpha(t.front())) return false;
    for (char c : t.substr(1)) {
        if (c == ':') return true;
        if (!(alpha(c) || (c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.')) return false;
    }
    return false;
}

std::string_view skip_space(std::string_view s) {
    size_t i = 0;
    while (i < s.size() && (s[i] == ' ' || s[i] == '\t' || s[i] == '\r' || s[i] == '\n')) ++i;
    return s.substr(i);
}

// An SVG is text whose first element is <svg>: after an optional byte-order mark, white space, an
// XML declaration, comments, processing instructions and a doctype.
bool looks_like_svg(std::string_view s) {
    // The mark has to go first, since it would otherwise stand before the "<" that the tests below
    // expect.
    if (s.starts_with("\xEF\xBB\xBF")) s.remove_prefix(3);
    while (true) {
        s = skip_space(s);
        std::string_view close;
        // The comment test must come before the plain "<!" test: a comment may contain ">" and
        // ends only at "-->".
        if (s.starts_with("<?")) close = "?>";
        else if (s.starts_with("<!--")) close = "-->";
        else if (s.starts_with("<!")) close = ">";
        else break;
        size_t end = s.find(close);
        // A construct that does not close within the sniffed bytes means no SVG, even if the root
        // element follows later in the file.
        if (end == std::string_view::npos) return false;
        s.remove_prefix(end + close.size());
    }
    // The size test protects s[4], and the character found there keeps longer element names such
    // as "<svgfoo" out.
    if (!s.starts_with("<svg") || s.size() < 5) return false;
    char after = s[4];
    return after == ' ' || after == '\t' || after == '\r' || after == '\n' || after == '>' || after == '/';
}

// Sixteen random bytes written as 32 lower-case hex digits. Throws when the system gives no random
// bytes, so callers must expect an exception instead of a weaker token.
std::string random_token() {
    unsigned char bytes[16];
    size_t got = 0;
    while (got < sizeof bytes) {
        // getrandom may return fewer bytes than asked or be interrupted by a signal, so the loop
        // continues from what it already has.
        ssize_t n = ::getrandom(bytes + got, sizeof bytes - got, 0);
        if (n < 0) {
            if (errno == EINTR) continue;
            throw std::runtime_error(std::string("no random bytes: ") + std::strerror(errno));
        }
        got += static_cast<size_t>(n);
    }
    static const char* digits = "0123456789abcdef";
    std::string token;
    for (unsigned char b : bytes) {
        token.push_back(digits[b >> 4]);
        token.push_back(digits[b & 15]);
    }
    return token;
}

// Closes its descriptor on each return path of open_image. Setting fd to -1 gives ownership away
// without a close.
struct Fd {
    int fd = -1;
    explicit Fd(int f) : fd(f) {}
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    ~Fd() {
        if (fd >= 0) ::close(fd);
    }
};

}  // namespace

std::optional<std::string> real_path(const std::string& path) {
    // With a null buffer realpath allocates the result itself, so it has to be freed after
    // copying.
    char* resolved = ::realpath(path.c_str(), nullptr);
    if (!resolved) return std::nullopt;
    std::string out(resolved);
    std::free(resolved);
    return out;
}

std::optional<std::string_view> below(std::string_view root, std::string_view path) {
    // "/" already ends in the separator, so the general rule below, which expects a slash right
    // after the root, would not fit it.
    if (root == "/") return path.size() > 1 && path[0] == '/' ? std::optional(path.substr(1)) : std::nullopt;
    // The separator test keeps siblings out: for root "/a/b" the path "/a/bc/x" has "c" where the
    // slash must be. The view returned points into the caller's path and must not outlive it.
    if (path.size() <= root.size() + 1 || !path.starts_with(root) || path[root.size()] != '/') return std::nullopt;
    return path.substr(root.size() + 1);
}

std::optional<std::string> image_root_for(const std::string& document_path) {
    auto dir = real_path(parent_of(document_path));
    if (!dir) return std::nullopt;
    for (std::string d = *dir;; d = parent_of(d)) {
        struct stat st;
        // lstat accepts an entry of whatever kind, so a ".git" that is a file, as in a linked
        // working tree, marks a root too. For "/p/docs/a.md" it tries "/p/docs/.git", then
        // "/p/.git", then "/.git".
        if (::lstat((d == "/" ? std::string("/.git") : d + "/.git").c_str(), &st) == 0) return d;
        if (d == "/") break;
    }
    return dir;
}

std::optional<std::string> target_to_path(std::string_view attribute_value, const std::string& document_dir) {
    std::string target = html_unescape(attribute_value);
    std::string_view t = skip_space(target);
    while (!t.empty() && (t.back() == ' ' || t.back() == '\t' || t.back() == '\r' || t.back() == '\n')) t.remove_suffix(1);
    if (t.empty() || t.front() == '#') return std::nullopt;
    // Query and fragment are cut before decoding, so "a.png?v=2" gives "a.png" while an encoded
    // "%23" or "%3F" stays part of the file name.
    t = t.substr(0, t.find_first_of("?#"));
    if (starts_with_folded(t, "file:")) {
        t.remove_prefix(5);
        if (t.starts_with("//")) {
            t.remove_prefix(2);
            if (starts_with_folded(t, "localhost/")) t.remove_prefix(9);
            if (!t.starts_with("/")) return std::nullopt;  // another host
        }
        if (!t.starts_with("/")) return std::nullopt;
    } else if (has_scheme(t) || t.starts_with("//")) {
        return std::nullopt;
    }
    auto path = decode_strictly(t);
    if (!path || path->empty()) return std::nullopt;
    if (path->front() == '/') return path;
    // The path is joined as text and may still hold ".." steps or links. It must go through
    // real_path and below before it is granted.
    return document_dir + "/" + *path;
}

std::vector<std::string> image_targets_in(std::string_view html) {
    std::vector<std::string> out;
    size_t pos = 0;
    while ((pos = html.find('<', pos)) != std::string_view::npos) {
        size_t i = pos + 1;
        // The character after the name is checked so that "<image" is not taken for an "<img" tag.
        bool is_img = starts_with_folded(html.substr(i), "img") && i + 3 < html.size() &&
                      (html[i + 3] == ' ' || html[i + 3] == '\t' || html[i + 3] == '\n' || html[i + 3] == '\r' || html[i + 3] == '/');
        // The tag ends at the first '>' outside quoted values.
        char quote = 0;
        // Tags other than img are walked to their end as well, so "<img" inside a quoted attribute
        // value is not picked up as a tag of its own.
        size_t end = i;
        for (; end < html.size(); ++end) {
            char c = html[end];
            if (quote) {
                if (c == quote) quote = 0;
            } else if (c == '"' || c == '\'') {
                quote = c;
            } else if (c == '>') {
                break;
            }
        }
        if (is_img) {
            std::string_view tag = html.substr(pos, end - pos);
            constexpr std::string_view kAttr = " data-target=\"";
            if (size_t at = tag.find(kAttr); at != std::string_view::npos) {
                size_t from = at + kAttr.size();
                size_t close = tag.find('"', from);
                if (close != std::string_view::npos) out.push_back(html_unescape(tag.substr(from, close - from)));
            }
        }
        pos = end;
    }
    return out;
}

std::string sniff_image_type(std::string_view h) {
    if (h.starts_with("\x89PNG\r\n\x1A\n")) return "image/png";
    if (h.starts_with("\xFF\xD8\xFF")) return "image/jpeg";
    if (h.starts_with("GIF87a") || h.starts_with("GIF89a")) return "image/gif";
    // The length is tested first because substr throws when its start lies beyond the end of the
    // text.
    if (h.size() >= 12 && h.starts_with("RIFF") && h.substr(8, 4) == "WEBP") return "image/webp";
    if (h.size() >= 14 && h.starts_with("BM")) return "image/bmp";
    // The signature begins with a NUL, so its length is given explicitly; as a plain C string it
    // would be empty.
    if (h.size() >= 6 && h.substr(0, 4) == std::string_view("\0\0\1\0", 4) && h[4] != 0) return "image/x-icon";
    if (looks_like_svg(h)) return "image/svg+xml";
    return {};
}

// Leaves -1 in the source, so that only the new object closes the descriptor.
ImageFile::ImageFile(ImageFile&& other) noexcept
    : fd_(std::exchange(other.fd_, -1)), size_(other.size_), mime_(std::move(other.mime_)) {}

ImageFile::~ImageFile() {
    if (fd_ >= 0) ::close(fd_);
}

ssize_t ImageFile::read_at(uint64_t offset, char* out, size_t max) const {
    // Also keeps the unsigned subtraction below from wrapping round when the offset lies past the
    // end.
    if (offset >= size_) return 0;
    size_t n = static_cast<size_t>(std::min<uint64_t>(max, size_ - offset));
    while (true) {
        // pread leaves the descriptor's own position alone, so reads do not disturb each other. It
        // may return fewer bytes than asked, and 0 before size_ if the file has shrunk since it
        // was opened.
        ssize_t got = ::pread(fd_, out, n, static_cast<off_t>(offset));
        if (got < 0 && errno == EINTR) continue;
        return got;
    }
}

// After this the destructor closes nothing, and the caller has to close the descriptor.
int ImageFile::release() { return std::exchange(fd_, -1); }

std::variant<ImageFile, std::string> open_image(const std::string& root, const std::string& path) {
    auto rel = below(root, path);
    if (!rel) return std::string("outside the document's tree");
    Fd dir(::open(root.c_str(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (dir.fd < 0) return std::string("root not found: ") + std::strerror(errno);
    std::string_view rest = *rel;
    while (true) {
        size_t slash = rest.find('/');
        std::string name(rest.substr(0, slash));
        // Two slashes in a row or a trailing one give an empty name, and ".." would climb out of
        // the directory held open.
        if (name.empty() || name == "." || name == "..") return std::string("not a plain path");
        if (slash == std::string_view::npos) {
            // Looked at before opening, so that opening a device or FIFO has no effect at all.
            struct stat before;
            if (::fstatat(dir.fd, name.c_str(), &before, AT_SYMLINK_NOFOLLOW) != 0) return std::string("not found");
            if (S_ISLNK(before.st_mode)) return std::string("a symbolic link");
            if (!S_ISREG(before.st_mode)) return std::string("not a regular file");
            // O_NONBLOCK keeps the open from hanging should a FIFO have taken the file's place
            // since the look above.
            Fd file(::openat(dir.fd, name.c_str(), O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC));
            if (file.fd < 0) return std::string("cannot open: ") + std::strerror(errno);
            struct stat st;
            if (::fstat(file.fd, &st) != 0 || !S_ISREG(st.st_mode)) return std::string("not a regular file");
            // Same device and inode means that the file opened is the one examined before; a swap
            // between the two calls is refused.
            if (st.st_dev != before.st_dev || st.st_ino != before.st_ino) return std::string("replaced while opening");
            if (static_cast<uint64_t>(st.st_size) > kMaxImageBytes) return std::string("too large");
            ImageFile image(file.fd, static_cast<uint64_t>(st.st_size), {});
            // The image owns the descriptor from here on; without this line both objects would
            // close it.
            file.fd = -1;
            std::string head(kSniffBytes, '\0');
            ssize_t got = image.read_at(0, head.data(), head.size());
            if (got < 0) return std::string("cannot read: ") + std::strerror(errno);
            head.resize(static_cast<size_t>(got));
            std::string mime = sniff_image_type(head);
            if (mime.empty()) return std::string("not an image");
            // The type is fixed at construction, so the descriptor moves into a second object
            // built with the type now known.
            return ImageFile(image.release(), static_cast<uint64_t>(st.st_size), std::move(mime));
        }
        Fd next(::openat(dir.fd, name.c_str(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
        if (next.fd < 0) return std::string("folder not reachable without links");
        // The swap leaves the old directory in next, which closes it at the end of this round,
        // while dir holds the deeper one.
        std::swap(dir.fd, next.fd);
        rest.remove_prefix(slash + 1);
    }
}

std::string ImageGrants::grant(Grant g) {
    // Drawn before locking, so neither the system call nor an exception from it happens while the
    // mutex is held.
    std::string fresh = random_token();
    std::lock_guard lock(mutex_);
    std::string token = fresh;
    for (auto it = by_token_.begin(); it != by_token_.end();) {
        if (it->second.label != g.label) {
            ++it;
            continue;
        }
        const Grant& old = it->second;
        // With document, root and paths unchanged the old token is kept and the fresh one dropped.
        // The entry is erased either way and inserted again below, which leaves one grant per
        // window.
        if (old.document == g.document && old.root == g.root && old.paths == g.paths) token = it->first;
        it = by_token_.erase(it);
    }
    by_token_.emplace(token, std::move(g));
    return token;
}

// Later requests with the window's token are refused, but an image already opened keeps its own
// descriptor and can still be read.
void ImageGrants::drop_window(const std::string& label) {
    std::lock_guard lock(mutex_);
    std::erase_if(by_token_, [&](const auto& entry) { return entry.second.label == label; });
}

bool ImageGrants::owned_by(const std::string& token, const std::string& label) {
    std::lock_guard lock(mutex_);
    auto it = by_token_.find(token);
    return it != by_token_.end() && it->second.label == label;
}

std::variant<ImageFile, std::string> ImageGrants::open(const std::string& label, const std::string& token,
                                                        std::string_view encoded) {
    std::string root, path;
    {
        std::lock_guard lock(mutex_);
        auto it = by_token_.find(token);
        if (it == by_token_.end() || it->second.label != label) return std::string("no such grant for this window");
        // A query is not cut off here, so the caller must pass the path without its "?v=" part, or
        // the lookup below fails.
        auto rel = decode_strictly(encoded);
        if (!rel || rel->empty()) return std::string("malformed path");
        root = it->second.root;
        path = root == "/" ? "/" + *rel : root + "/" + *rel;
        // An exact match with the granted paths is required, so a literal ".." fails here when the
        // grant holds resolved paths, as its declaration demands.
        if (!it->second.paths.contains(path)) return std::string("not named by the document");
    }
    // Runs after the lock is released, on copies of root and path, so slow storage does not hold
    // up other windows.
    return open_image(root, path);
}

std::string image_url_path(const std::string& token, const std::string& root, const std::string& path) {
    std::string out(kImagePathPrefix);
    out += token;
    out.push_back('/');
    static const char* digits = "0123456789ABCDEF";
    // The unsigned type keeps the shifts below within the digit table for bytes from 0x80 up: 0xC3
    // becomes "%C3". A path not below the root adds nothing after the token.
    for (unsigned char c : below(root, path).value_or(std::string_view())) {
        // Dots and slashes have to stay plain, because decode_strictly refuses them in escaped
        // form.
        bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '_' ||
                     c == '~' || c == '/' || c == '.';
        if (plain) {
            out.push_back(static_cast<char>(c));
        } else {
            out.push_back('%');
            out.push_back(digits[c >> 4]);
            out.push_back(digits[c & 15]);
        }
    }
    return out;
}

}  // namespace quillora
