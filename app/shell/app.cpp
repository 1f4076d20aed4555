// The application proper: assembles the shell and runs the event loop. Loaded by the launcher.
#include <QApplication>
#include <QTimer>
#include <cstdio>

#include "core/app_state.hpp"
#include "core/cli.hpp"
#include "launcher.hpp"
#include "core/context.hpp"
#include "core/window_registry.hpp"
#include "core/windows.hpp"
#include "qt_shell.hpp"
#include "scheme.hpp"

namespace quillora {

int run(int argc, char** argv) {
    std::optional<std::string> file_argument;
    if (argc >= 2) file_argument = argv[1];

    register_page_scheme();
    QApplication app(argc, argv);
    QApplication::setApplicationName(QString::fromLatin1(kProductName));
    QApplication::setApplicationVersion(QString::fromLatin1(kVersion));
    QApplication::setQuitOnLastWindowClosed(false);  // the shell decides, also for hidden windows

    QtShell shell;
    Runtime runtime;
    AppContext ctx{shell, runtime, AppState{}};
    shell.attach(&ctx);
    shell.on_close_requested = [&ctx](const std::string& label) {
        if (auto windows = ctx.state.open_windows->lock()) {
            for (auto it = (*windows)->begin(); it != (*windows)->end();) {
                it = it->second == label ? (*windows)->erase(it) : std::next(it);
            }
        }
    };

    int setup_status = 0;
    QTimer::singleShot(0, &app, [&] {
        if (auto error = open_markdown_window(ctx, file_argument)) {
            std::fprintf(stderr, "%s\n", error->c_str());
            setup_status = 1;
            QCoreApplication::exit(1);
            return;
        }
        if (auto done = ctx.state.setup_complete->lock()) **done = true;
    });
    int status = app.exec();
    runtime.shutdown();
    return setup_status ? setup_status : status;
}

}  // namespace quillora

extern "C" QUILLORA_EXPORT int quillora_run(int argc, char** argv) { return quillora::run(argc, argv); }
