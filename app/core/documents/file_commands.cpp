/*
 * Serves the pages' requests to read, check and save document files. Reading goes through
 * read_document, and a file's state is named by a version computed from its bytes. An editor
 * receives content and version together, hands that version back when it saves, and gets a new one
 * for the next save; the text is written only if the disk still holds the expected version. Both
 * ways of writing drop the cached renderings of the path, and failures come back as error results.
 */
#include "core/documents/file_commands.hpp"

#include <sys/stat.h>

#include <cerrno>

#include "core/support/base64.hpp"
#include "core/documents/document_file.hpp"
#include "core/documents/file_version.hpp"
#include "core/support/fs_util.hpp"
#include "core/support/os_error.hpp"
#include "core/support/text.hpp"
#include "core/documents/render_service.hpp"
#include "core/preferences/store.hpp"
#include "core/support/text.hpp"

namespace quillora {
namespace {


// Where a file written in place keeps the copy of its old text when its own folder takes none.
std::string spare_folder() {
    // Empty when there is no data directory; both ways of writing pass it on as it is.
    auto dir = default_data_directory(nullptr);
    return dir ? *dir + "/save-copies" : std::string();
}

// The render cache tells renderings apart by the file's size and modification second, which a
// same-length edit saved within the second leaves as they were: the preview the editor refreshes
// next must not be the rendering from before the save.
void forget_renderings(AppContext& ctx, const std::string& path) { invalidate_cache_for_path(ctx, path); }

// A file put in place by a rename shows another inode, and a change time betrays an edit whose
// modification time was set back. The access time is left out because reading alone can move it.
bool same_node_and_time(const struct stat& a, const struct stat& b) {
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino && a.st_size == b.st_size && a.st_mtim.tv_sec == b.st_mtim.tv_sec &&
           a.st_mtim.tv_nsec == b.st_mtim.tv_nsec && a.st_ctim.tv_sec == b.st_ctim.tv_sec && a.st_ctim.tv_nsec == b.st_ctim.tv_nsec;
}

// The version of the document on disk; nullopt with the fault when it cannot be read.
std::optional<std::string> version_on_disk(const std::string& path, std::optional<ReadFault>& fault, struct stat* opened = nullptr) {
    std::string bytes;
    fault = read_document(path, bytes, opened);
    if (fault) return std::nullopt;
    return content_version(bytes);
}

}  // namespace

const std::vector<FileFilter>& open_dialog_filters() {
    // The first group is the union of the others, so a new extension has to be added in both
    // places.
    static const std::vector<FileFilter> filters = {
        {"Supported", {"md", "markdown", "json", "yaml", "yml", "txt", "pdf"}},
        {"Markdown", {"md", "markdown"}},
        {"JSON", {"json"}},
        {"YAML", {"yaml", "yml"}},
        {"Text", {"txt"}},
        {"PDF", {"pdf"}},
    };
    return filters;
}

CommandResult read_file_command(AppContext&, const Invocation& inv) {
    std::string bytes;
    if (auto fault = read_document(inv.text("path"), bytes)) return CommandResult::error("Failed to read file: " + fault->text);
    // Refused rather than repaired, so the page gets either the file's exact text or an error.
    if (!is_valid_utf8(bytes)) return CommandResult::error(std::string("Failed to read file: ") + kNotUtf8Text);
    return CommandResult::success(std::move(bytes));
}

CommandResult read_file_bytes_b64_command(AppContext&, const Invocation& inv) {
    std::string bytes;
    if (auto fault = read_document(inv.text("path"), bytes)) return CommandResult::error("Failed to read file bytes: " + fault->text);
    // Base64 carries bytes of any kind as text, so no UTF-8 check is needed; each 3 bytes become 4
    // characters.
    return CommandResult::success(base64::encode_standard(bytes));
}

CommandResult view_pdf_command(AppContext&, const Invocation& inv) {
    const std::string& path = inv.text("path");
    auto bytes = std::make_shared<std::string>();
    if (auto fault = read_document(path, *bytes)) return CommandResult::error("Failed to read file bytes: " + fault->text);
    CommandResult result = CommandResult::success_text(std::move(bytes), 0);
    result.served_type = "application/pdf";
    size_t slash = path.rfind('/');
    // A file name may hold bytes that are not UTF-8. A path without a slash is its own name.
    result.served_name = utf8_lossy(slash == std::string::npos ? path : path.substr(slash + 1));
    if (result.served_name.empty()) result.served_name = "document.pdf";
    return result;
}

CommandResult write_file_command(AppContext& ctx, const Invocation& inv) {
    // The condition is left empty, so this write does not compare versions as save_checked does.
    // The renderings are dropped before the error is looked at, so a write that failed part-way
    // leaves no old rendering in use either.
    auto err = write_file_replacing(inv.text("path"), inv.text("content"), SaveConditions{{}, spare_folder()});
    forget_renderings(ctx, inv.text("path"));
    if (err) return CommandResult::error("Failed to write file: " + *err);
    return CommandResult::success();
}

CommandResult is_writable_command(AppContext&, const Invocation& inv) {
    struct stat st {};
    if (::stat(inv.text("path").c_str(), &st) != 0) return CommandResult::error("Failed to get metadata: " + os_error_text(errno));
    // One write bit of the three is enough: mode 0644 gives true, 0444 false. This reads the
    // file's mode and does not ask whether this process may write it.
    return CommandResult::success((st.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) != 0);
}

CommandResult read_file_for_editing_command(AppContext&, const Invocation& inv) {
    std::string bytes;
    if (auto fault = read_document(inv.text("path"), bytes)) return CommandResult::error("Cannot edit: " + fault->text);
    if (!is_valid_utf8(bytes)) return CommandResult::error("Cannot edit: the file is not UTF-8 text");
    // Computed before the bytes are moved into the result below, and from the same read, so
    // version and content describe the same text.
    std::string version = content_version(bytes);
    return CommandResult::success(Json{{"content", std::move(bytes)}, {"version", std::move(version)}});
}

// Saves only over the version the editor started from. If the editor read version A and another
// program has since written B, the first comparison fails, nothing is written and the page gets
// kFileChangedOnDisk. The path is then checked a second time during the write, to cover changes
// made after that comparison.
CommandResult save_checked(AppContext& ctx, const std::string& path, const std::string& content, const std::string& expected) {
    std::optional<ReadFault> fault;
    struct stat checked {};
    auto current = version_on_disk(path, fault, &checked);
    if (fault) {
        // Gone, or no longer a document: not the file the editor holds.
        if (fault->kind != ReadFault::Kind::Os || fault->error == ENOENT || fault->error == ENOTDIR) {
            return CommandResult::error(kFileChangedOnDisk);
        }
        // Other system errors, such as a denied permission, do not show that the file changed, so
        // their own cause is reported.
        return CommandResult::error("Failed to write file: " + fault->text);
    }
    if (*current != expected) return CommandResult::error(kFileChangedOnDisk);
    // Checked again just before the new text takes the file's place: a file whose node and times
    // are as they were when it was read still holds that content; otherwise it is read again.
    SaveConditions conditions{[&] {
                                  struct stat now {};
                                  if (::stat(path.c_str(), &now) == 0 && same_node_and_time(now, checked)) return true;
                                  // A file that was merely touched has new times but the same
                                  // bytes, so it passes after this second read. One that cannot be
                                  // read any more counts as changed.
                                  std::optional<ReadFault> again;
                                  auto version = version_on_disk(path, again);
                                  return version && *version == expected;
                              },
                              spare_folder()};
    auto err = write_file_replacing(path, content, conditions);
    forget_renderings(ctx, path);
    // A change noticed during the write gives the same error as one noticed before it, so the page
    // has one case to handle.
    if (err && *err == kFileChangedWhileSaving) return CommandResult::error(kFileChangedOnDisk);
    if (err) return CommandResult::error("Failed to write file: " + *err);
    // Taken from the text written, not from a new read: if another program changes the file right
    // afterwards, the next save sees a mismatch instead of adopting that change.
    return CommandResult::success(Json{{"version", content_version(content)}});
}

CommandResult save_file_command(AppContext& ctx, const Invocation& inv) {
    return save_checked(ctx, inv.text("path"), inv.text("content"), inv.text("expectedVersion"));
}

CommandResult file_version_command(AppContext&, const Invocation& inv) {
    std::optional<ReadFault> fault;
    // Covers the raw bytes without a UTF-8 check, and can be compared with the version handed out
    // for editing.
    auto version = version_on_disk(inv.text("path"), fault);
    if (!version) return CommandResult::error("Failed to read file: " + fault->text);
    return CommandResult::success(*version);
}

CommandResult edit_availability_command(AppContext&, const Invocation& inv) {
    // A refusal is a successful answer with a reason, so the page can tell "not editable" from a
    // failed command.
    auto refuse = [](std::string reason) { return CommandResult::success(Json{{"editable", false}, {"reason", std::move(reason)}}); };
    std::string bytes;
    struct stat st {};
    if (auto fault = read_document(inv.text("path"), bytes, &st)) {
        // Each kind returns, so the checks below run only after a complete read, when st has been
        // filled.
        switch (fault->kind) {
            case ReadFault::Kind::NotRegular: return refuse("This is not a regular file");
            case ReadFault::Kind::TooLarge: return refuse("This file is too large to edit");
            case ReadFault::Kind::SystemFile: return refuse("This is a system file, not a document, so it cannot be edited");
            case ReadFault::Kind::Os: return refuse(fault->text);
        }
    }
    if (!is_valid_utf8(bytes)) return refuse("This file is not UTF-8 text, so it cannot be edited");
    if ((st.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0) return refuse("This file is read-only");
    return CommandResult::success(Json{{"editable", true}, {"reason", nullptr}});
}

void open_file_dialog_command(AppContext& ctx, Invocation, Reply reply) {
    // The dialog runs on the GUI thread; the task waits for its answer without holding a worker.
    ctx.runtime.spawn([&ctx, reply] {
        ctx.shell.post_to_gui([&ctx, reply] {
            std::optional<std::string> chosen;
            // A dialog that throws is treated like a cancelled one, so the page still gets its
            // answer: null.
            try {
                chosen = ctx.shell.open_file_dialog(open_dialog_filters());
            } catch (...) {
                chosen.reset();
            }
            reply(chosen ? CommandResult::success(*chosen) : CommandResult::success(nullptr));
        });
    });
}

}  // namespace quillora
