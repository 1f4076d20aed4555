#pragma once
// Everything a command, handler or task reaches: the shell, the runtime and the shared state.
#include "core/app_state.hpp"
#include "core/runtime.hpp"
#include "core/shell.hpp"

namespace quillora {

struct AppContext {
    Shell& shell;
    Runtime& runtime;
    AppState state;
};

}  // namespace quillora
