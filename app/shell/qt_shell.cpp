#include "qt_shell.hpp"

#include <algorithm>
#include <cstdio>

#include <QAction>
#include <QApplication>
#include <QMenuBar>
#include <QMessageBox>
#include <QDesktopServices>
#include <QFile>
#include <QFileDialog>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLocale>
#include <QPageLayout>
#include <QPointer>
#include <QPrintDialog>
#include <QPrinter>
#include <QProcess>
#include <QScreen>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QWebEngineProfile>
#include <QWebEngineView>

#include "bridge.hpp"
#include "page_window.hpp"
#include "scheme.hpp"
#include "spelling.hpp"

namespace quillora {

QtShell::QtShell() {
    // Off the record: the pages keep nothing on disk (no cache, cookies or storage to load at start).
    profile_ = new QWebEngineProfile(qApp);
    profile_->installUrlSchemeHandler(kPageScheme, new PageSchemeHandler([this]() -> ImageGrants* { return ctx_ ? &ctx_->image_grants : nullptr; }, profile_));
    enable_spelling(profile_, spelling_languages());
}

QtShell::~QtShell() {
    for (auto& [label, window] : windows_) delete window.data();
}

PageWindow* QtShell::find(const std::string& label) {
    for (auto& [l, w] : windows_)
        if (l == label && w) return w.data();
    return nullptr;
}

namespace {

// Room for the frame that the window manager adds around a window, unknown before it is shown.
constexpr int kTitleBarAllowance = 40;
constexpr int kSideAllowance = 12;
constexpr int kCascadeStep = 32;

// A new window fits the available area of its screen (taskbars and its frame left out); a later
// one steps down and right from the window it came from, so that it never hides that one exactly,
// and starts again at the area's corner when the step would take it off the screen. A window
// `beside` its origin (an editor by its preview) goes to the right of it, else to its left, where
// the screen has room for both, and cascades over it otherwise.
void fit_and_cascade(QWidget* window, const QWidget* from, bool beside) {
    QScreen* screen = from ? from->screen() : QGuiApplication::primaryScreen();
    if (!screen) return;
    const QRect area = screen->availableGeometry();
    const QSize room(std::max(200, area.width() - kSideAllowance), std::max(200, area.height() - kTitleBarAllowance));
    const QSize size = window->size().boundedTo(room);
    window->resize(size);
    QPoint at = area.topLeft();
    if (from && beside) {
        const QRect next = from->frameGeometry();
        const int width = size.width() + kSideAllowance;
        const int top = std::clamp(next.top(), area.top(), std::max(area.top(), area.bottom() + 1 - size.height() - kTitleBarAllowance));
        if (next.right() + 1 + width <= area.right() + 1) {
            window->move(next.right() + 1, top);
            return;
        }
        if (next.left() - width >= area.left()) {
            window->move(next.left() - width, top);
            return;
        }
    }
    if (from) {
        at = from->pos() + QPoint(kCascadeStep, kCascadeStep);
        bool fits = at.x() + size.width() + kSideAllowance <= area.right() + 1 &&
                    at.y() + size.height() + kTitleBarAllowance <= area.bottom() + 1;
        if (!fits) at = area.topLeft() + (from->pos() == area.topLeft() ? QPoint(kCascadeStep, 0) : QPoint());
    }
    window->move(at);
}

}  // namespace

ShellError QtShell::create_window(const WindowSpec& spec) {
    if (find(spec.label)) return "a window with label `" + spec.label + "` already exists";
    // The window it comes from: the one in use, else the newest.
    QWidget* from = qobject_cast<PageWindow*>(QApplication::activeWindow());
    if (!from && !windows_.empty()) from = windows_.back().second.data();
    auto* window = new PageWindow(*this, spec, profile_);
    fit_and_cascade(window, from, spec.page == "editor.html");
    window->set_zoom(zoom_, false);
    windows_.emplace_back(spec.label, window);
    install_menu(window);
    if (spec.visible) window->show();
    return std::nullopt;
}

bool QtShell::has_window(const std::string& label) { return find(label) != nullptr; }

std::vector<std::string> QtShell::window_labels() {
    // A window whose close has been accepted is gone for everyone, though Qt destroys it later:
    // the menu rebuilt on its close no longer lists it, and About goes to a window that stays.
    std::vector<std::string> out;
    for (auto& [l, w] : windows_)
        if (w && !closing_.contains(l)) out.push_back(l);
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

void QtShell::eval_answered(const std::string& label, const std::string& script, std::function<void(PageAnswer)> answer) {
    auto* w = find(label);
    if (!w) return answer(PageAnswer{false, "the window is gone"});
    w->eval_answered(QString::fromStdString(script), std::move(answer));
}

namespace {

// A menu text as the reader sees it: without the mnemonic marks.
QString shown_text(const QString& text) {
    QString shown;
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (text[i] == QLatin1Char('&') && i + 1 < text.size()) ++i;
        shown += text[i];
    }
    return shown;
}

QKeySequence accelerator(const std::string& text) {
    QString s = QString::fromStdString(text);
    s.replace(QLatin1String("CmdOrCtrl"), QLatin1String("Ctrl"));  // Qt maps Ctrl to Command on macOS
    return QKeySequence(s, QKeySequence::PortableText);
}

// Adds the items; an accelerator already taken by an earlier item (New Window sits in two menus)
// is only shown, since Qt fires neither of two actions that share a shortcut.
void add_items(QMenu* menu, const std::vector<MenuItem>& items, const std::function<void(const std::string&)>& handler,
               QList<QKeySequence>& taken) {
    for (const MenuItem& item : items) {
        switch (item.kind) {
            case MenuItem::Kind::Separator: menu->addSeparator(); break;
            case MenuItem::Kind::Submenu:
                add_items(menu->addMenu(QString::fromStdString(item.text)), item.children, handler, taken);
                break;
            case MenuItem::Kind::Action: {
                QAction* action = menu->addAction(QString::fromStdString(item.text));
                if (!item.accelerator.empty()) {
                    QKeySequence keys = accelerator(item.accelerator);
                    if (taken.contains(keys)) {
                        action->setText(action->text() + QLatin1Char('\t') + keys.toString(QKeySequence::NativeText));
                    } else {
                        // The first key is the one the menu shows.
                        QList<QKeySequence> all{keys};
                        for (const std::string& more : item.alternate_accelerators)
                            if (QKeySequence k = accelerator(more); !taken.contains(k)) all.append(k);
                        action->setShortcuts(all);
                        taken.append(all);
                    }
                }
                action->setMenuRole(QAction::NoRole);
                std::string id = item.id;
                QObject::connect(action, &QAction::triggered, action, [handler, id] {
                    if (handler) handler(id);
                });
                break;
            }
        }
    }
}

}  // namespace

void QtShell::install_menu(PageWindow* window) {
    // Every window carries the same menu bar; the platform merges it into its global menu where
    // it has one. The bar is filled again in place: a new bar would be laid out anew, and the page
    // below it would grow by the bar's height and shrink again, moving what the reader sees.
    QMenuBar* bar = window->menuBar();
    for (QAction* top : bar->actions())
        if (QMenu* menu = top->menu()) menu->deleteLater();
    bar->clear();
    QList<QKeySequence> taken;
    for (const MenuItem& top : menu_) {
        add_items(bar->addMenu(QString::fromStdString(top.text)), top.children,
                  [this](const std::string& id) {
                      // Leave the menu's own event handling before windows are created or closed.
                      QMetaObject::invokeMethod(qApp, [this, id] {
                          if (on_menu_event) on_menu_event(id);
                      }, Qt::QueuedConnection);
                  }, taken);
    }
    // F10 opens the first menu, as Alt and a menu's letter open theirs.
    static const QString kOpenMenuBar = QStringLiteral("open-menu-bar");
    if (!window->findChild<QAction*>(kOpenMenuBar)) {
        auto* open_bar = new QAction(window);
        open_bar->setObjectName(kOpenMenuBar);
        open_bar->setShortcut(QKeySequence(Qt::Key_F10));
        open_bar->setShortcutContext(Qt::WindowShortcut);
        QObject::connect(open_bar, &QAction::triggered, window, [window] {
            QMenuBar* current = window->menuBar();
            if (current && !current->actions().isEmpty()) current->setActiveAction(current->actions().first());
        });
        window->addAction(open_bar);
    }
}

ShellError QtShell::set_menu(const Menu& menu) {
    menu_ = menu;
    for (auto& [label, window] : windows_)
        if (window) install_menu(window.data());
    log_window_menus();
    return std::nullopt;
}

// For the end-to-end tests only: with QUILLORA_TEST_MENU_LOG naming a file, every installed menu
// appends one JSON line mapping each window's label to the item texts of its Window submenu, read
// back from the window's own menu bar.
void QtShell::log_window_menus() {
    static const QString path = qEnvironmentVariable("QUILLORA_TEST_MENU_LOG");
    if (path.isEmpty()) return;
    QJsonObject line;
    for (auto& [label, window] : windows_) {
        if (!window || closing_.contains(label) || !window->menuBar()) continue;
        QJsonArray texts;
        for (QAction* top : window->menuBar()->actions()) {
            if (shown_text(top->text()) != QLatin1String("Window") || !top->menu()) continue;
            for (QAction* item : top->menu()->actions())
                if (!item->isSeparator()) texts.append(shown_text(item->text().section(QLatin1Char('\t'), 0, 0)));  // without a shown accelerator
        }
        line.insert(QString::fromStdString(label), texts);
    }
    QFile file(path);
    if (file.open(QIODevice::Append)) file.write(QJsonDocument(line).toJson(QJsonDocument::Compact) + '\n');
}

// Editor windows close first, each writing its text; the application ends when the last of them
// has closed, or stays when the user keeps one whose text could not be written.
void QtShell::quit(int status) {
    quit_status_ = status;
    if (!editors_open()) {
        quitting_ = false;
        QCoreApplication::exit(status);
        return;
    }
    quitting_ = true;
    for (auto& [label, window] : windows_)
        if (window && window->asks_before_close()) QMetaObject::invokeMethod(window.data(), &QWidget::close, Qt::QueuedConnection);
}

void QtShell::quit_now(int status) {
    quitting_ = false;
    QCoreApplication::exit(status);
}

bool QtShell::editors_open() {
    for (auto& [label, window] : windows_)
        if (window && window->asks_before_close()) return true;
    return false;
}

void QtShell::post_to_gui(std::function<void()> fn) {
    QMetaObject::invokeMethod(qApp, std::move(fn), Qt::QueuedConnection);
}

namespace {

// "Supported (*.md *.markdown);;Markdown (*.md *.markdown);;..."
QString dialog_filter(const std::vector<FileFilter>& filters) {
    QStringList parts;
    for (const auto& filter : filters) {
        QStringList patterns;
        for (const auto& ext : filter.extensions) patterns << QStringLiteral("*.") + QString::fromStdString(ext);
        parts << QString::fromStdString(filter.name) + QStringLiteral(" (") + patterns.join(QLatin1Char(' ')) + QLatin1Char(')');
    }
    return parts.join(QStringLiteral(";;"));
}

// The paper of the user's locale, with margins of 15 mm.
QPageLayout default_page_layout() {
    const bool letter = QLocale::system().measurementSystem() == QLocale::ImperialUSSystem;
    return QPageLayout(QPageSize(letter ? QPageSize::Letter : QPageSize::A4), QPageLayout::Portrait, QMarginsF(15, 15, 15, 15),
                       QPageLayout::Millimeter);
}

}  // namespace

std::optional<std::string> QtShell::open_file_dialog(const std::vector<FileFilter>& filters) {
    QString chosen = QFileDialog::getOpenFileName(nullptr, QString(), QString(), dialog_filter(filters));
    if (chosen.isEmpty()) return std::nullopt;
    return chosen.toStdString();
}

std::optional<std::string> QtShell::save_file_dialog(const std::string& title, const std::string& suggested,
                                                     const std::vector<FileFilter>& filters) {
    QWidget* parent = nullptr;
    if (auto label = active_window()) parent = find(*label);
    QString chosen = QFileDialog::getSaveFileName(parent, QString::fromStdString(title), QString::fromStdString(suggested),
                                                  dialog_filter(filters));
    if (chosen.isEmpty()) return std::nullopt;
    return chosen.toStdString();
}

std::optional<std::string> QtShell::active_window() {
    for (auto& [l, w] : windows_)
        if (w && !closing_.contains(l) && w->isActiveWindow()) return l;
    return std::nullopt;
}

void QtShell::set_zoom(double factor, bool announce) {
    zoom_ = factor;
    for (auto& [l, w] : windows_)
        if (w) w->set_zoom(factor, announce && w->isActiveWindow());
}

ShellError QtShell::toggle_full_screen(const std::string& label) {
    auto* w = find(label);
    if (!w) return std::string("window not found");
    w->setWindowState(w->windowState() ^ Qt::WindowFullScreen);
    return std::nullopt;
}

ShellError QtShell::open_find_bar(const std::string& label) {
    PageWindow* window = find(label);
    if (!window) return std::string("window not found");
    window->open_find_bar();
    return std::nullopt;
}

void QtShell::print_to_pdf(const std::string& label, const std::string& path, std::function<void(ShellError)> done) {
    PageWindow* window = find(label);
    if (!window) return done(std::string("the window is gone"));
    window->print_to_pdf(QString::fromStdString(path), default_page_layout(), QPageRanges(), std::move(done));
}

ShellError QtShell::open_url(const std::string& url) {
    if (!QDesktopServices::openUrl(QUrl(QString::fromStdString(url)))) return std::string("failed to open ") + url;
    return std::nullopt;
}

namespace {

// The engine's own printing to a printer sends every page as an image (megabytes a page); its
// PDF keeps the text. So a print to a file is that PDF, and a print to a printer hands that PDF
// to the print system (`lp`), which the dialog's printers come from. Without `lp` the page goes
// to the printer as images rather than not at all.
// Non-modal, as the pages' own message boxes are, so that the other windows stay live.
void tell_print_failure(PageWindow* window, const QString& text) {
    std::fprintf(stderr, "%s\n", text.toLocal8Bit().constData());
    if (!window) return;
    auto* box = new QMessageBox(QMessageBox::Warning, QStringLiteral("Quillora"), text, QMessageBox::Ok, window);
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->open();
}

void print_with_text(PageWindow* window, const std::shared_ptr<QPrinter>& printer) {
    const QPageLayout layout = printer->pageLayout();
    const QPageRanges ranges = printer->pageRanges();
    if (printer->outputFormat() == QPrinter::PdfFormat && !printer->outputFileName().isEmpty()) {
        QString target = printer->outputFileName();
        QPointer<PageWindow> to(window);
        window->print_to_pdf(target, layout, ranges, [to, target](ShellError err) {
            if (err) tell_print_failure(to, QStringLiteral("Failed to print to %1: %2").arg(target, QString::fromStdString(*err)));
        });
        return;
    }
    const QString lp = QStandardPaths::findExecutable(QStringLiteral("lp"));
    auto spool = std::make_shared<QTemporaryDir>();
    if (lp.isEmpty() || !spool->isValid()) {
        QWebEngineView* view = window->view();
        // The connection keeps the printer alive until the page has been printed (or the view
        // is gone); it is released with the connection.
        QObject::connect(view, &QWebEngineView::printFinished, view, [printer](bool) {}, Qt::SingleShotConnection);
        view->print(printer.get());
        return;
    }
    const QString file = spool->filePath(QStringLiteral("print.pdf"));
    QStringList args{QStringLiteral("-d"), printer->printerName(), QStringLiteral("-n"), QString::number(printer->copyCount()),
                     QStringLiteral("-t"), window->windowTitle(), file};
    QPointer<PageWindow> to(window);
    window->print_to_pdf(file, layout, ranges, [to, lp, args, spool](ShellError err) {
        if (err) {
            tell_print_failure(to, QStringLiteral("Failed to print: %1").arg(QString::fromStdString(*err)));
            return;
        }
        auto* process = new QProcess(qApp);
        QObject::connect(process, &QProcess::finished, process, [to, process, spool](int code, QProcess::ExitStatus) {
            if (code != 0) tell_print_failure(to, QStringLiteral("Failed to print: %1").arg(QString::fromLocal8Bit(process->readAllStandardError()).trimmed()));
            process->deleteLater();
        });
        QObject::connect(process, &QProcess::errorOccurred, process, [to, process, spool](QProcess::ProcessError) {
            tell_print_failure(to, QStringLiteral("Failed to print: %1").arg(process->errorString()));
            process->deleteLater();
        });
        process->start(lp, args);
    });
}

}  // namespace

void QtShell::print_window(const std::string& label) {
    // After the command has answered: the print dialog runs its own event loop.
    QPointer<PageWindow> window = find(label);
    if (!window) return;
    QMetaObject::invokeMethod(
        qApp,
        [window] {
            if (!window) return;
            auto printer = std::make_shared<QPrinter>(QPrinter::HighResolution);
            printer->setPageLayout(default_page_layout());
            QPrintDialog dialog(printer.get(), window);
            if (dialog.exec() != QDialog::Accepted || !window) return;
            print_with_text(window, printer);
        },
        Qt::QueuedConnection);
}

void QtShell::window_resized(const std::string& label, uint32_t physical_width, uint32_t physical_height) {
    if (on_resized) on_resized(label, physical_width, physical_height);
}

void QtShell::window_close_requested(const std::string& label) {
    closing_.insert(label);
    if (on_close_requested) on_close_requested(label);
}

void QtShell::window_destroyed(const std::string& label) {
    closing_.erase(label);
    for (auto it = windows_.begin(); it != windows_.end(); ++it) {
        if (it->first == label) {
            windows_.erase(it);
            break;
        }
    }
    if (quitting_ && !editors_open()) {
        quitting_ = false;
        QCoreApplication::exit(quit_status_);
    } else if (window_labels().empty()) {
        quit(0);
    }
}

}  // namespace quillora
