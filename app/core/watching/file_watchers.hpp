#pragma once
// The shared watching state: one notifier, one debounce loop and one subscriber list per path.
#include <chrono>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "core/support/guarded.hpp"
#include "core/watching/notifier.hpp"
#include "core/support/runtime.hpp"

namespace quillora {

struct ChangeSignal {};
using ChangeSender = Channel<ChangeSignal>::Sender;

inline constexpr std::chrono::milliseconds kFileChangeDebounce{250};

struct FileWatchers {
    // Keyed by the path exactly as the page sent it.
    Guarded<std::map<std::string, std::unique_ptr<FileNotifier>>> watchers;
    Guarded<std::map<std::string, ChangeSender>> debounce_senders;
    Guarded<std::map<std::string, std::shared_ptr<TaskHandle>>> debounce_tasks;
    Guarded<std::map<std::string, std::vector<std::string>>> subscribers;

    // The platform notifier; tests may substitute their own.
    NotifierFactory make_notifier = create_platform_notifier;
};

}  // namespace quillora
