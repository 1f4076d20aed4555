#pragma once
// The platform's file-change notifier for single paths. Events are delivered on a thread of the
// notifier's own; destroying the notifier ends its watches and joins that thread.
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <variant>

namespace quillora {

struct ChangeEvent {
    // Modified: content, metadata, or the path renamed (away, or another file renamed onto it).
    enum class Kind { Modified, Created, Removed, Accessed, Other } kind = Kind::Other;
};

// Receives each event, or the text of an error the notifier ran into after starting.
using ChangeCallback = std::function<void(const std::variant<ChangeEvent, std::string>&)>;

class FileNotifier {
public:
    virtual ~FileNotifier() = default;
    // Starts watching one path, not recursively; the reason when it cannot be watched.
    virtual std::optional<std::string> watch(const std::string& path) = 0;
};

using NotifierOrError = std::variant<std::unique_ptr<FileNotifier>, std::string>;
using NotifierFactory = std::function<NotifierOrError(ChangeCallback)>;

// The notifier of this platform (inotify on Linux).
NotifierOrError create_platform_notifier(ChangeCallback callback);

}  // namespace quillora
