#pragma once
// Ending on a signal from the desktop or a terminal (SIGTERM at logout or shutdown, SIGHUP when
// a terminal closes, SIGINT): no typed text is lost to it.
//
// Every editor window is asked to write its text (its page's `__quilloraSaveAll`, a promise of
// true once the text is on disk) and the answers are awaited, at most kSaveBeforeQuitBound. For an
// editor whose page did not answer true (its process ended with ours, it failed, it did not answer
// in time) the program writes the text it holds for it (held_text_commands.hpp) when that is
// unsaved, with the checks of the editor's own saves. Each editor whose text is then not known
// to be on disk gets one line on standard error naming its document and the cause, and the
// application ends as Quit ends it (the store is written on the way out) with status 0. A page
// that has no `__quilloraSaveAll` (still loading) has nothing typed to lose and is not reported.
// A second signal while the answers are awaited ends the application at once, writing the held
// texts of the editors that had not answered.
//
// Called on the GUI thread; the waiting never blocks it.
#include <chrono>
#include <string>

#include "core/app/context.hpp"

namespace quillora {

inline constexpr std::chrono::milliseconds kSaveBeforeQuitBound{3000};
inline constexpr const char* kSaveAllScript = "window.__quilloraSaveAll && window.__quilloraSaveAll()";

// The editors asked and not yet answered while a signal's quit waits for them.
struct SavingBeforeQuit;

void on_termination_signal(AppContext& ctx);

// "Could not save <path> before quitting: <cause>\n"
std::string unsaved_before_quit_line(const std::string& path, const std::string& cause);

}  // namespace quillora
