// The application proper: assembles the shell and runs the event loop. Loaded by the launcher.
#include <QApplication>
#include <QDir>
#include <QIcon>
#include <QKeyEvent>
#include <QTimer>
#include <QWheelEvent>
#include <QWebEngineView>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>

#include "core/app/app_state.hpp"
#include "core/launch/cli.hpp"
#include "core/app/context.hpp"
#include "core/app/lifecycle.hpp"
#include "core/windows/menu.hpp"
#include "core/app/quit_on_signal.hpp"
#include "core/windows/window_events.hpp"
#include "core/windows/window_registry.hpp"
#include "file_drops.hpp"
#include "hand_over.hpp"
#include "instance_server.hpp"
#include "launcher.hpp"
#include "qt_shell.hpp"
#include "scheme.hpp"
#include "termination_signals.hpp"

namespace quillora {
namespace {

// Keys go to the page first and reach the menu only when the page leaves them.
class KeyFilter : public QObject {
protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::ShortcutOverride) {
            auto* key = static_cast<QKeyEvent*>(event);
            bool chord = key->modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier);
            // Only the page's own widget (inside the view) takes the key first; when the page leaves
            // it, the view re-sends it and it must then reach the shortcuts.
            if (chord && !qobject_cast<QWebEngineView*>(watched) && watched && inside_web_view(watched->parent())) {
                // Accepting the override hands the key to the page; keys it does not consume come
                // back to the window, where the menu's shortcuts match them.
                event->accept();
                return true;
            }
        }
        return QObject::eventFilter(watched, event);
    }

private:
    static bool inside_web_view(QObject* o) {
        for (; o; o = o->parent())
            if (qobject_cast<QWebEngineView*>(o)) return true;
        return false;
    }
};

// Control with the wheel over a page zooms every window, as the View menu does, instead of the
// engine zooming that page alone. A notch (or a touchpad's worth of one) is one step.
class ZoomWheel : public QObject {
public:
    explicit ZoomWheel(std::function<void(bool in)> step) : step_(std::move(step)) {}

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() != QEvent::Wheel) return QObject::eventFilter(watched, event);
        auto* wheel = static_cast<QWheelEvent*>(event);
        if (!(wheel->modifiers() & Qt::ControlModifier) || !inside_web_view(watched)) return QObject::eventFilter(watched, event);
        pending_ += wheel->angleDelta().y();
        while (pending_ >= kNotch || pending_ <= -kNotch) {
            const bool in = pending_ > 0;
            pending_ += in ? -kNotch : kNotch;
            step_(in);
        }
        return true;
    }

private:
    static constexpr int kNotch = 120;
    static bool inside_web_view(QObject* o) {
        for (; o; o = o->parent())
            if (qobject_cast<QWebEngineView*>(o)) return true;
        return false;
    }
    std::function<void(bool in)> step_;
    int pending_ = 0;
};

// Without a GPU, OpenGL is Mesa's software rasteriser, and composing the pages through it costs
// about 0.3 s on the first show of every window; Qt's software compositor does the same job at
// once. Machines with a render node keep the default, as does a user's own choice.
void use_software_compositing_without_gpu() {
#ifdef __linux__
    if (qEnvironmentVariableIsSet("QT_QUICK_BACKEND")) return;
    QDir dri(QStringLiteral("/dev/dri"));
    if (!dri.entryList({QStringLiteral("renderD*")}, QDir::System).isEmpty()) return;
    qputenv("QT_QUICK_BACKEND", "software");
#endif
}

// For the end-to-end tests only: QUILLORA_TEST_SETUP_DELAY_MS holds set-up back (at most 10 s)
// so that documents can be handed over before the first window exists, as the desktop may do
// while the program is starting. Unset, set-up runs on the loop's first turn.
int test_setup_delay_ms() {
    bool ok = false;
    int ms = qEnvironmentVariableIntValue("QUILLORA_TEST_SETUP_DELAY_MS", &ok);
    return ok && ms > 0 ? std::min(ms, 10000) : 0;
}

int run(int argc, char** argv) {
    std::optional<std::string> file_argument;
    if (argc >= 2) file_argument = argv[1];

    use_software_compositing_without_gpu();
    register_page_scheme();
    QApplication app(argc, argv);
    QApplication::setApplicationName(QString::fromLatin1(kProductName));
    QApplication::setApplicationVersion(QString::fromLatin1(kVersion));
    QApplication::setOrganizationDomain(QStringLiteral("quillora.io"));
    QApplication::setDesktopFileName(QStringLiteral("io.quillora.Quillora"));
    QApplication::setWindowIcon(QIcon(QStringLiteral(":/icons/128x128.png")));
    QApplication::setQuitOnLastWindowClosed(false);  // the shell decides, also for hidden windows

    QtShell shell;
    Runtime runtime;
    AppContext ctx{shell, runtime, AppState{}};
    shell.attach(&ctx);
    shell.on_menu_event = [&ctx](const std::string& id) { handle_menu_event(ctx, id); };
    shell.on_close_requested = [&ctx](const std::string& label) {
        on_window_close_requested(ctx, label, [&ctx] { (void)rebuild_app_menu(ctx); });
    };
    shell.on_resized = [&ctx](const std::string& label, uint32_t width, uint32_t height) {
        on_window_resized(ctx, label, width, height);
    };

    KeyFilter keys;
    app.installEventFilter(&keys);
    HandOver hand_over([&ctx](const std::vector<std::string>& urls) { handle_opened_urls(ctx, urls); });
    app.installEventFilter(&hand_over);
    FileDrops drops([&hand_over](const QStringList& urls) {
        for (const QString& url : urls) hand_over.add(url.toStdString());
    });
    app.installEventFilter(&drops);
    ZoomWheel wheel([&ctx](bool in) { handle_menu_event(ctx, in ? "zoom-in" : "zoom-out"); });
    app.installEventFilter(&wheel);
    InstanceServer instances([&hand_over](const std::string& url) { hand_over.add(url); });
    instances.listen();

    // Logout, shutdown or a closed terminal: the editors write their text before the loop ends.
    auto termination = std::make_unique<TerminationSignals>([&ctx](int) { on_termination_signal(ctx); });

    int setup_status = 0;
    QTimer::singleShot(test_setup_delay_ms(), &app, [&] {
        if (auto error = run_setup(ctx, file_argument)) {
            std::fprintf(stderr, "%s\n", error->c_str());
            setup_status = 1;
            QCoreApplication::exit(1);
        }
    });
    int status = app.exec();
    on_application_exit(ctx);
    // From here on a signal ends the process as it would without this program's handling.
    termination.reset();
    // Work that is stuck in the kernel (a read from a hung network file system) must not keep
    // the program from quitting: the preferences are saved by now, so the process ends at once.
    if (!runtime.shutdown_within(std::chrono::seconds(2))) {
        std::fprintf(stderr, "Quit without waiting for work still running\n");
        std::fflush(nullptr);
        std::_Exit(setup_status ? setup_status : status);
    }
    // The windows outlive the backend (they close with the shell), and a page may still call in
    // while its window is torn down.
    shell.detach();
    return setup_status ? setup_status : status;
}

}  // namespace
}  // namespace quillora

extern "C" QUILLORA_EXPORT int quillora_run(int argc, char** argv) { return quillora::run(argc, argv); }
