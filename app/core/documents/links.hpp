#pragma once
// Following a link from a shown document to another file. The page hands over the link's target
// as the document wrote it (a relative reference or a "file:" URL, with an optional "#fragment")
// and the path of the document it sits in; the target is resolved against that document's folder,
// and only an existing regular file of a kind the program shows (Markdown, JSON, YAML, text, PDF,
// or a name without an extension) is opened, in its own window or the one already showing it. Both
// the name the link gives and the file it resolves to, symbolic links followed, must be of such a
// kind, and the resolved file must not lie under /proc, /sys or /dev.
// Everything else is refused with a sentence the page shows the reader. Nothing here lets a page
// navigate away from the program's own pages or reach a file it could not open from the dialog.
#include <string>
#include <variant>

#include "core/app/commands.hpp"

namespace quillora {

struct LinkDestination {
    std::string path;      // absolute, "." and ".." resolved lexically
    std::string fragment;  // as written after "#", still percent-encoded; empty when none
};

// The file a link points to, or the reason it cannot be followed (a sentence for the reader).
std::variant<LinkDestination, std::string> resolve_link(const std::string& document_path, const std::string& target);

// Opens the destination's window and, when the link names a fragment, has that window scroll to
// it: a new window finds it in `window.__LINK_FRAGMENT__`, a window already open gets the
// "link-fragment" event. Answers the destination window's label.
CommandResult open_link_command(AppContext& ctx, const Invocation& inv);

}  // namespace quillora
