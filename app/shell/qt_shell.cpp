#include "qt_shell.hpp"

#include <QApplication>
#include <QDesktopServices>
#include <QFileDialog>
#include <QPointer>
#include <QPrintDialog>
#include <QPrinter>
#include <QScreen>
#include <QWebEngineProfile>
#include <QWebEngineView>

#include "bridge.hpp"
#include "document_window.hpp"
#include "scheme.hpp"

namespace quillora {

QtShell::QtShell() {
    profile_ = QWebEngineProfile::defaultProfile();
    profile_->installUrlSchemeHandler(kPageScheme, new PageSchemeHandler(profile_));
}

QtShell::~QtShell() {
    for (auto& [label, window] : windows_) delete window.data();
}

DocumentWindow* QtShell::find(const std::string& label) {
    for (auto& [l, w] : windows_)
        if (l == label && w) return w.data();
    return nullptr;
}

ShellError QtShell::create_window(const WindowSpec& spec) {
    if (find(spec.label)) return "a window with label `" + spec.label + "` already exists";
    auto* window = new DocumentWindow(*this, spec, profile_);
    windows_.emplace_back(spec.label, window);
    if (spec.visible) window->show();
    return std::nullopt;
}

bool QtShell::has_window(const std::string& label) { return find(label) != nullptr; }

std::vector<std::string> QtShell::window_labels() {
    std::vector<std::string> out;
    for (auto& [l, w] : windows_)
        if (w) out.push_back(l);
    return out;
}

std::optional<std::string> QtShell::window_title(const std::string& label) {
    if (auto* w = find(label)) return w->windowTitle().toStdString();
    return std::nullopt;
}

ShellError QtShell::set_window_title(const std::string& label, const std::string& title) {
    auto* w = find(label);
    if (!w) return std::string("window not found");
    w->setWindowTitle(QString::fromStdString(title));
    return std::nullopt;
}

std::optional<bool> QtShell::window_visible(const std::string& label) {
    if (auto* w = find(label)) return w->isVisible();
    return std::nullopt;
}

ShellError QtShell::focus_window(const std::string& label) {
    auto* w = find(label);
    if (!w) return std::string("window not found");
    w->raise();
    w->activateWindow();
    return std::nullopt;
}

ShellError QtShell::show_window(const std::string& label) {
    auto* w = find(label);
    if (!w) return std::string("window not found");
    w->show();
    return std::nullopt;
}

ShellError QtShell::close_window(const std::string& label) {
    auto* w = find(label);
    if (!w) return std::string("window not found");
    QMetaObject::invokeMethod(w, &QWidget::close, Qt::QueuedConnection);
    return std::nullopt;
}

std::optional<Display> QtShell::primary_display() {
    QScreen* screen = QGuiApplication::primaryScreen();
    if (!screen) return std::nullopt;
    double scale = screen->devicePixelRatio();
    QRect g = screen->geometry();
    return Display{static_cast<uint32_t>(g.width() * scale), static_cast<uint32_t>(g.height() * scale), scale};
}

ShellError QtShell::emit_all(const std::string& event, const Json& payload) {
    QString name = QString::fromStdString(event);
    QString json = QString::fromStdString(payload.dump(-1, ' ', false, Json::error_handler_t::replace));
    for (auto& [l, w] : windows_)
        if (w) w->bridge()->sendEvent(name, json);
    return std::nullopt;
}

ShellError QtShell::emit_to(const std::string& label, const std::string& event, const Json& payload) {
    auto* w = find(label);
    if (!w) return std::string("window not found");
    w->bridge()->sendEvent(QString::fromStdString(event),
                           QString::fromStdString(payload.dump(-1, ' ', false, Json::error_handler_t::replace)));
    return std::nullopt;
}

ShellError QtShell::eval(const std::string& label, const std::string& script) {
    auto* w = find(label);
    if (!w) return std::string("window not found");
    w->view()->page()->runJavaScript(QString::fromStdString(script));
    return std::nullopt;
}

ShellError QtShell::set_menu(const Menu&) { return std::nullopt; }

void QtShell::quit(int status) { QCoreApplication::exit(status); }

void QtShell::post_to_gui(std::function<void()> fn) {
    QMetaObject::invokeMethod(qApp, std::move(fn), Qt::QueuedConnection);
}

std::optional<std::string> QtShell::open_file_dialog(const std::vector<FileFilter>& filters) {
    // "Supported (*.md *.markdown);;Markdown (*.md *.markdown);;..."
    QStringList parts;
    for (const auto& filter : filters) {
        QStringList patterns;
        for (const auto& ext : filter.extensions) patterns << QStringLiteral("*.") + QString::fromStdString(ext);
        parts << QString::fromStdString(filter.name) + QStringLiteral(" (") + patterns.join(QLatin1Char(' ')) + QLatin1Char(')');
    }
    QString chosen = QFileDialog::getOpenFileName(nullptr, QString(), QString(), parts.join(QStringLiteral(";;")));
    if (chosen.isEmpty()) return std::nullopt;
    return chosen.toStdString();
}

ShellError QtShell::open_url(const std::string& url) {
    if (!QDesktopServices::openUrl(QUrl(QString::fromStdString(url)))) return std::string("failed to open ") + url;
    return std::nullopt;
}

void QtShell::print_window(const std::string& label) {
    // After the command has answered: the print dialog runs its own event loop.
    QPointer<DocumentWindow> window = find(label);
    if (!window) return;
    QMetaObject::invokeMethod(
        qApp,
        [window] {
            if (!window) return;
            auto printer = std::make_shared<QPrinter>(QPrinter::HighResolution);
            QPrintDialog dialog(printer.get(), window);
            if (dialog.exec() != QDialog::Accepted || !window) return;
            QWebEngineView* view = window->view();
            // The connection keeps the printer alive until the page has been printed (or the
            // view is gone); it is released with the connection.
            QObject::connect(view, &QWebEngineView::printFinished, view, [printer](bool) {}, Qt::SingleShotConnection);
            view->print(printer.get());
        },
        Qt::QueuedConnection);
}

void QtShell::window_close_requested(const std::string& label) {
    if (on_close_requested) on_close_requested(label);
}

void QtShell::window_destroyed(const std::string& label) {
    for (auto it = windows_.begin(); it != windows_.end(); ++it) {
        if (it->first == label) {
            windows_.erase(it);
            break;
        }
    }
    if (window_labels().empty()) quit(0);
}

}  // namespace quillora
