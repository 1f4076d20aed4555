/*
 * Builds one top-level window around a web page and ties it to the shell by its label. The
 * constructor prepares the page, its channel and its startup scripts, and loads the address last,
 * so that the bridge is reachable from the first document on. The page class keeps script dialogs
 * from blocking and holds the main frame to the program's own address. The shell hears from the
 * window when it is asked to close and again when it is destroyed.
 */
#include "document_window.hpp"

#include <QCloseEvent>
#include <QFile>
#include <QMessageBox>
#include <QWebChannel>
#include <QWebEngineProfile>
#include <QWebEngineScript>
#include <QWebEngineScriptCollection>
#include <QWebEngineSettings>
#include <QWebEngineView>

#include "bridge.hpp"
#include "qt_shell.hpp"
#include "scheme.hpp"

namespace quillora {
namespace {

QString resource_text(const QString& path) {
    QFile f(path);
    // A resource that cannot be opened gives an empty text, and so a script that does nothing,
    // without an error.
    if (!f.open(QIODevice::ReadOnly)) return {};
    return QString::fromUtf8(f.readAll());
}

QWebEngineScript startup_script(const QString& name, const QString& source) {
    QWebEngineScript script;
    script.setName(name);
    script.setSourceCode(source);
    // Runs before the page's own scripts and in their world, so they find the globals set here.
    // Subframes are left out and get no bridge.
    script.setInjectionPoint(QWebEngineScript::DocumentCreation);
    script.setWorldId(QWebEngineScript::MainWorld);
    script.setRunsOnSubFrames(false);
    return script;
}

}  // namespace

void Page::javaScriptAlert(const QUrl&, const QString& message) {
    // Non-modal, so one window's alert never stalls the others.
    auto* box = new QMessageBox(QMessageBox::Information, QStringLiteral("Quillora"), message, QMessageBox::Ok, QWebEngineView::forPage(this));
    box->setAttribute(Qt::WA_DeleteOnClose);
    // open() returns at once, so the page's script runs on while the box is showing; the box
    // deletes itself when closed.
    box->open();
}

bool Page::javaScriptConfirm(const QUrl&, const QString& message) {
    // A blocking answer would need a modal box, which stalls every window: show it, answer "no".
    javaScriptAlert(url(), message);
    return false;
}

// Returning false makes the script's prompt() give null, as if the user had cancelled; the default
// value and the result are left untouched.
bool Page::javaScriptPrompt(const QUrl&, const QString& message, const QString&, QString*) {
    javaScriptAlert(url(), message);
    return false;
}

bool Page::acceptNavigationRequest(const QUrl& url, NavigationType, bool isMainFrame) {
    if (!isMainFrame) return true;  // the PDF viewer's own frames
    // Both scheme and host must match: an https address is refused, and so is the page scheme with
    // another host.
    return url.scheme() == QLatin1String(kPageScheme) && url.host() == QLatin1String("localhost");
}

// With no page returned, a script's window.open() or a link that asks for a new window opens
// nothing.
QWebEnginePage* Page::createWindow(WebWindowType) { return nullptr; }

DocumentWindow::DocumentWindow(QtShell& shell, const WindowSpec& spec, QWebEngineProfile* profile)
    : shell_(shell), label_(spec.label) {
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowTitle(QString::fromStdString(spec.title));
    setObjectName(QString::fromStdString(spec.label));

    view_ = new QWebEngineView(this);
    // The view is the page's parent and deletes it. The profile is only borrowed and must outlive
    // the page.
    auto* page = new Page(profile, view_);
    view_->setPage(page);
    page->settings()->setAttribute(QWebEngineSettings::PluginsEnabled, true);
    page->settings()->setAttribute(QWebEngineSettings::JavascriptCanAccessClipboard, true);
    page->settings()->setAttribute(QWebEngineSettings::JavascriptCanPaste, true);

    bridge_ = new Bridge(shell, QString::fromStdString(spec.label), this);
    channel_ = new QWebChannel(this);
    channel_->registerObject(QStringLiteral("bridge"), bridge_);
    page->setWebChannel(channel_);

    // Written as JSON, the label is a valid script literal with its quotes: main becomes "main",
    // and a quote inside it is escaped.
    QString label_json = QString::fromStdString(Json(spec.label).dump());
    auto* scripts = &page->scripts();
    scripts->insert(startup_script(QStringLiteral("qwebchannel"), resource_text(QStringLiteral(":/qtwebchannel/qwebchannel.js"))));
    scripts->insert(startup_script(QStringLiteral("label"), QStringLiteral("window.__QUILLORA_LABEL__ = %1;").arg(label_json)));
    scripts->insert(startup_script(QStringLiteral("bridge"), resource_text(QStringLiteral(":/bridge/bridge.js"))));
    if (spec.init_script) {
        scripts->insert(startup_script(QStringLiteral("init"), QString::fromStdString(*spec.init_script)));
    }

    setCentralWidget(view_);
    resize(static_cast<int>(spec.width), static_cast<int>(spec.height));
    view_->setUrl(page_url(QString::fromStdString(spec.page)));
}

// The view and the bridge are children, deleted later by the base class, so they still exist
// during this call.
DocumentWindow::~DocumentWindow() { shell_.window_destroyed(label_); }

void DocumentWindow::closeEvent(QCloseEvent* event) {
    shell_.window_close_requested(label_);
    event->accept();
}

}  // namespace quillora
