/*
 * Follows a link found in a document: works out which file it names, checks that file, and opens
 * it in a window. resolve_link does the text work first, splitting off the fragment, decoding the
 * path and joining it to the document's folder, and only then asks the file system. It answers
 * either a destination or a sentence saying why not, and open_link_command passes that sentence on
 * as its error. A fragment travels separately from the path and reaches the window by script or by
 * event, depending on whether the window was already open.
 */
#include "core/documents/links.hpp"

#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <vector>

#include "core/documents/document_file.hpp"
#include "core/support/file_url.hpp"
#include "core/images/image_access.hpp"
#include "core/support/os_error.hpp"
#include "core/windows/windows.hpp"
#include "sablet/document.hpp"

namespace quillora {
namespace {

// Resolves "." and ".." segments of an absolute path without touching the file system, so a link
// reads the same whether or not the folders it passes through exist.
std::string normalise(const std::string& path) {
    // For "/a/./b/../../../c" the list grows to a, b, shrinks to nothing, ignores the third ".."
    // because the root has no parent, and ends as "/c".
    std::vector<std::string> segments;
    size_t pos = 0;
    while (pos <= path.size()) {
        size_t next = path.find('/', pos);
        if (next == std::string::npos) next = path.size();
        std::string seg = path.substr(pos, next - pos);
        if (seg == "..") {
            if (!segments.empty()) segments.pop_back();
        } else if (!seg.empty() && seg != ".") {
            segments.push_back(std::move(seg));
        }
        pos = next + 1;
    }
    std::string out;
    for (const auto& s : segments) out += "/" + s;
    // No segments left means the root itself.
    return out.empty() ? "/" : out;
}

std::string quoted(const std::string& text) { return "\u201c" + text + "\u201d"; }

}  // namespace

std::variant<LinkDestination, std::string> resolve_link(const std::string& document_path, const std::string& target) {
    LinkDestination dest;
    std::string reference = target;
    // Cut before percent-decoding, so an encoded "%23" stays part of the file name: "a%23b.md#top"
    // names "a#b.md" with the fragment "top".
    if (size_t hash = reference.find('#'); hash != std::string::npos) {
        dest.fragment = reference.substr(hash + 1);
        reference.resize(hash);
    }
    std::string path;
    if (auto scheme = url_scheme(reference)) {
        if (*scheme != "file") return "Cannot open " + quoted(target) + ": only links to files are followed";
        auto named = file_url_to_path(reference.substr(reference.find(':') + 1));
        if (!named) return "Cannot open " + quoted(target) + ": the file is on another computer";
        path = *named;
    } else {
        // A query means nothing for a file, so "a.md?x=1" names "a.md". A target that is only a
        // fragment, such as "#top", leaves nothing and is refused next.
        if (size_t query = reference.find('?'); query != std::string::npos) reference.resize(query);
        if (reference.empty()) return "Cannot open " + quoted(target) + ": the link names no file";
        path = percent_decode(reference);
        if (path[0] != '/') {
            size_t slash = document_path.rfind('/');
            if (slash == std::string::npos) return "Cannot open " + quoted(target) + ": the document has no folder";
            // The slash is kept: from "/d/notes/a.md" the link "../b.md" becomes
            // "/d/notes/../b.md", and normalise makes that "/d/b.md".
            path = document_path.substr(0, slash + 1) + path;
        }
    }
    // Decoding "%00" can produce a NUL, at which c_str() would end the name, so stat would look at
    // another path than the one held here.
    if (path.find('\0') != std::string::npos) return "Cannot open " + quoted(target) + ": the link is not a file name";
    // From here on ".." has been cancelled as text, so it steps back over a symbolic link's own
    // name and not to the parent of the link's target.
    dest.path = normalise(path);
    const std::string name = percent_decode(reference.empty() ? dest.path : reference);

    struct stat st {};
    // stat follows symbolic links, so the type tests below are about the target; a dangling link
    // counts as no such file.
    if (::stat(dest.path.c_str(), &st) != 0) {
        // ENOTDIR arises when a regular file is used as a folder, as in "a.md/b.md"; for the
        // reader that is a missing file too.
        if (errno == ENOENT || errno == ENOTDIR) return "Cannot open " + quoted(name) + ": there is no such file";
        return "Cannot open " + quoted(name) + ": " + os_error_text(errno);
    }
    if (S_ISDIR(st.st_mode)) return "Cannot open " + quoted(name) + ": it is a folder";
    if (!S_ISREG(st.st_mode)) return "Cannot open " + quoted(name) + ": it is not a regular file";
    // What is opened is what the link resolves to: a link named like a document may lead anywhere.
    auto real = real_path(dest.path);
    if (!real) return "Cannot open " + quoted(name) + ": " + os_error_text(errno);
    if (under_system_folder(*real)) return "Cannot open " + quoted(name) + ": it is not a regular file";
    // Both names must be of a listed kind: the one the link gives and the one it resolves to. A
    // link "notes.md" leading to a file of another kind is refused.
    if (!sablet::listed_kind(dest.path) || !sablet::listed_kind(*real)) {
        return "Cannot open " + quoted(name) + ": Quillora shows Markdown, JSON, YAML, text and PDF files";
    }
    return dest;
}

CommandResult open_link_command(AppContext& ctx, const Invocation& inv) {
    const std::string& from = inv.text("from");
    const std::string& target = inv.text("target");
    auto resolved = resolve_link(from, target);
    if (auto* refusal = std::get_if<std::string>(&resolved)) {
        std::fprintf(stderr, "Refused a link from %s: %s\n", from.c_str(), refusal->c_str());
        return CommandResult::error(*refusal);
    }
    const LinkDestination& dest = std::get<LinkDestination>(resolved);
    std::optional<std::string> script;
    // Dumping as JSON quotes and escapes the fragment into a string literal, so its quotes and
    // backslashes cannot end the string. With `replace`, bytes that are not UTF-8 become U+FFFD
    // where the default would throw.
    if (!dest.fragment.empty()) script = "window.__LINK_FRAGMENT__ = " + Json(dest.fragment).dump(-1, ' ', false, Json::error_handler_t::replace) + ";";
    bool was_open = false;
    CommandResult r = create_window_with_file(ctx, dest.path, script, &was_open);
    if (!r.ok) return CommandResult::error("Failed to create window: " + r.value.get<std::string>());
    // A window that was already open is told the fragment by an event, addressed by the label in
    // `r.value`. The result is dropped, since the document is open either way.
    if (was_open && !dest.fragment.empty()) {
        (void)ctx.shell.emit_to(r.value.get<std::string>(), "link-fragment", Json(dest.fragment));
    }
    return r;
}

}  // namespace quillora
