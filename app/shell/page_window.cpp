/*
 * Builds a top-level window around one web page and carries requests between that page and the
 * shell. The constructor prepares the page's scripts, web channel and signal handlers, and loads
 * the address last. Scripts that need an answer get an id, wait for the first load if necessary,
 * and are then polled until the page has a result; PDF prints wait in a similar map under their
 * file path. If the render process ends or the window is destroyed, both maps are emptied by
 * answering what is still pending. Closing an editor takes two passes: the page is asked first,
 * and a second close goes through once approved.
 */
#include "page_window.hpp"

#include <QCloseEvent>
#include <QResizeEvent>
#include <QFile>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>
#include <QWebChannel>
#include <QWebEngineProfile>
#include <QWebEngineScript>
#include <QWebEngineScriptCollection>
#include <QWebEngineSettings>
#include <QWebEngineView>

#include "bridge.hpp"
#include "find_bar.hpp"
#include "core/support/json_reader.hpp"
#include "qt_shell.hpp"
#include "scheme.hpp"

namespace quillora {
namespace {

// Gives an empty string when the resource cannot be opened, so a startup script built from it does
// nothing.
QString resource_text(const QString& path) {
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) return {};
    return QString::fromUtf8(f.readAll());
}

// The script runs before the page's own scripts and in their world, so the globals it sets are
// visible to them. Subframes, such as those of the PDF viewer, do not get it.
QWebEngineScript startup_script(const QString& name, const QString& source) {
    QWebEngineScript script;
    script.setName(name);
    script.setSourceCode(source);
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
    box->open();
}

bool Page::javaScriptConfirm(const QUrl&, const QString& message) {
    // A blocking answer would need a modal box, which stalls every window: show it, answer "no".
    javaScriptAlert(url(), message);
    return false;
}

// Returning false tells the page the prompt was cancelled; the result string is left untouched.
bool Page::javaScriptPrompt(const QUrl&, const QString& message, const QString&, QString*) {
    javaScriptAlert(url(), message);
    return false;
}

bool Page::acceptNavigationRequest(const QUrl& url, NavigationType, bool isMainFrame) {
    if (!isMainFrame) return true;  // the PDF viewer's own frames
    return url.scheme() == QLatin1String(kPageScheme) && url.host() == QLatin1String("localhost");
}

// With no page to give, window.open() and links that ask for a new window open nothing.
QWebEnginePage* Page::createWindow(WebWindowType) { return nullptr; }

PageWindow::PageWindow(QtShell& shell, const WindowSpec& spec, QWebEngineProfile* profile)
    : shell_(shell), label_(spec.label) {
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowTitle(QString::fromStdString(spec.title));
    setObjectName(QString::fromStdString(spec.label));

    view_ = new QWebEngineView(this);
    auto* page = new Page(profile, view_);
    view_->setPage(page);
    if (AppContext* ctx = shell.context())
        page->setUrlRequestInterceptor(new WindowRequestInterceptor(ctx->image_grants, QString::fromStdString(spec.label), page));
    page->settings()->setAttribute(QWebEngineSettings::PluginsEnabled, true);
    page->settings()->setAttribute(QWebEngineSettings::JavascriptCanAccessClipboard, true);
    page->settings()->setAttribute(QWebEngineSettings::JavascriptCanPaste, true);

    bridge_ = new Bridge(shell, QString::fromStdString(spec.label), this);
    channel_ = new QWebChannel(this);
    channel_->registerObject(QStringLiteral("bridge"), bridge_);
    page->setWebChannel(channel_);

    // Dumping the label as JSON gives a quoted and escaped JavaScript literal: a label a"b becomes
    // "a\"b", which can be pasted into the script below as it is.
    QString label_json = QString::fromStdString(Json(spec.label).dump());
    auto* scripts = &page->scripts();
    scripts->insert(startup_script(QStringLiteral("qwebchannel"), resource_text(QStringLiteral(":/qtwebchannel/qwebchannel.js"))));
    scripts->insert(startup_script(QStringLiteral("label"), QStringLiteral("window.__QUILLORA_LABEL__ = %1;").arg(label_json)));
    // The languages the editor's spell checking can use; none when no dictionary was found.
    Json languages = Json::array();
    if (profile->isSpellCheckEnabled())
        for (const QString& language : profile->spellCheckLanguages()) languages.push_back(language.toStdString());
    scripts->insert(startup_script(QStringLiteral("spelling"),
                                   QStringLiteral("window.__QUILLORA_SPELLING__ = %1;").arg(QString::fromStdString(languages.dump()))));
    scripts->insert(startup_script(QStringLiteral("bridge"), resource_text(QStringLiteral(":/bridge/bridge.js"))));
    if (spec.init_script) {
        scripts->insert(startup_script(QStringLiteral("init"), QString::fromStdString(*spec.init_script)));
    }

    // The page's own print (`window.print()`, which the viewer's Ctrl+P and "menu-print" run)
    // only asks for one: it gets the platform's print dialog, as print_window gives.
    connect(page, &QWebEnginePage::printRequested, this, [this] { shell_.print_window(label_); });

    asks_before_close_ = spec.page == "editor.html";
    // The engine reports only the path, which is why prints are keyed by it. The entry leaves the
    // map before its callback runs, so the callback may start another print to the same file.
    connect(page, &QWebEnginePage::pdfPrintingFinished, this, [this](const QString& path, bool ok) {
        auto it = pdf_prints_.find(path);
        if (it == pdf_prints_.end()) return;
        auto done = std::move(it->second);
        pdf_prints_.erase(it);
        done(ok ? std::nullopt : ShellError("the PDF could not be written"));
    });
    // Runs after every load, failed ones included, and applies the stored zoom again. The waiting
    // scripts are moved out before they start, in the order they were asked for, so a later load
    // does not start them twice.
    connect(page, &QWebEnginePage::loadFinished, this, [this] {
        view_->setZoomFactor(zoom_);
        page_loaded_ = true;
        auto scripts = std::move(waiting_for_load_);
        waiting_for_load_.clear();
        for (const auto& [id, script] : scripts) start_answered(id, script);
    });
    connect(page, &QWebEnginePage::renderProcessTerminated, this, [this] {
        give_up_answers("the page's process ended");
        auto prints = std::move(pdf_prints_);
        pdf_prints_.clear();
        for (auto& [path, done] : prints) done(std::string("the page's process ended"));
        // Nothing is left to save; a close waiting for the page's answer goes ahead.
        page_alive_ = false;
        // Clearing the flag first makes a late reply to the question return without effect;
        // close() then passes closeEvent, since the page no longer counts as alive.
        if (page_asked_) {
            page_asked_ = false;
            close();
        }
    });

    setCentralWidget(view_);
    resize(static_cast<int>(spec.width), static_cast<int>(spec.height));
    // Loading comes last because the scripts act at document creation: one inserted after that
    // point would miss this document.
    view_->setUrl(page_url(QString::fromStdString(spec.page)));
}

// Callbacks still owed are answered while the members exist. The shell is told last, since it
// drops its entry for this label and may end the application when no window remains.
PageWindow::~PageWindow() {
    give_up_answers("the window closed");
    auto prints = std::move(pdf_prints_);
    for (auto& [path, done] : prints) done(std::string("the window closed"));
    shell_.window_destroyed(label_);
}

void PageWindow::set_zoom(double factor, bool announce) {
    zoom_ = factor;
    view_->setZoomFactor(factor);
    if (!announce) return;
    // The label and its timer are made on the first announced change and reused afterwards.
    if (!zoom_level_) {
        zoom_level_ = new QLabel(this);
        zoom_level_->setObjectName(QStringLiteral("zoom-level"));
        zoom_level_->setAlignment(Qt::AlignCenter);
        zoom_level_->setAttribute(Qt::WA_TransparentForMouseEvents);
        zoom_level_->setStyleSheet(QStringLiteral(
            "QLabel { background: rgba(36, 41, 47, 0.85); color: white; border-radius: 8px; padding: 8px 18px;"
            " font-size: 15px; font-weight: 600; }"));
        zoom_level_timer_ = new QTimer(this);
        zoom_level_timer_->setSingleShot(true);
        connect(zoom_level_timer_, &QTimer::timeout, zoom_level_, &QWidget::hide);
    }
    // Rounding matters because factors are binary fractions: 1.15 * 100 comes out just under 115,
    // and a plain cast would show 114.
    zoom_level_->setText(QStringLiteral("Zoom %1%").arg(qRound(factor * 100)));
    // The label must take its new size before it is centred by its width. For a page 1000 wide and
    // 800 high, a label 120 wide lands 440 from the left and 160 below the top.
    zoom_level_->adjustSize();
    // In the middle of the page, a little below its top.
    const QRect page = view_->geometry();
    zoom_level_->move(page.x() + (page.width() - zoom_level_->width()) / 2, page.y() + page.height() / 5);
    zoom_level_->show();
    zoom_level_->raise();
    // Starting a running timer restarts it, so during quick zoom steps the label stays until 1200
    // ms after the last one.
    zoom_level_timer_->start(kZoomShownFor);
}

void PageWindow::open_find_bar() {
    if (!find_bar_) {
        find_bar_ = new FindBar(view_, this, [this](int matches, int active) {
            bridge_->sendEvent(QStringLiteral("find-bar-result"),
                               QString::fromStdString(Json{{"matches", matches}, {"active", active}}.dump()));
        });
    }
    find_bar_->open();
}

// A refusal calls `done` before this returns; otherwise it is called later from the finished
// signal, the end of the render process or the destructor. Two prints to one path are refused
// because their finished signals could not be told apart.
void PageWindow::print_to_pdf(const QString& path, const QPageLayout& layout, const QPageRanges& ranges,
                              std::function<void(ShellError)> done) {
    if (!page_alive_) return done(std::string("the page's process ended"));
    if (pdf_prints_.contains(path)) return done(std::string("a PDF is being written there already"));
    pdf_prints_.emplace(path, std::move(done));
    view_->page()->printToPdf(path, layout, ranges);
}

// With the page's process gone, `answer` runs before this returns. Otherwise it is stored under a
// new id before the script starts or queues, so that polling finds it.
void PageWindow::eval_answered(const QString& script, std::function<void(PageAnswer)> answer) {
    if (!page_alive_) {
        answer(PageAnswer{false, "the page's process ended"});
        return;
    }
    const int id = next_answer_id_++;
    awaited_.emplace(id, std::move(answer));
    if (page_loaded_) start_answered(id, script);
    else waiting_for_load_.emplace_back(id, script);
}

// runJavaScript gives a script's value as it is, a promise as nothing: the page settles the
// promise itself and keeps the outcome, as JSON, under the answer's id until it is collected.
void PageWindow::start_answered(int id, const QString& script) {
    // The expression sits on lines of its own, so a trailing // comment in it cannot swallow the
    // closing brackets. Throwing inside the Promise executor rejects it and ends as ok: false. The
    // script is filled in after the id, so a %1 in its text stays as written.
    const QString start = QStringLiteral(
        "(() => {"
        " const kept = window.__quilloraAnswers || (window.__quilloraAnswers = {});"
        " const keep = (ok, value) => {"
        "   try { kept[%1] = JSON.stringify({ ok, value: value === undefined ? null : value }); }"
        "   catch (e) { kept[%1] = JSON.stringify({ ok: false, value: 'the answer is not JSON: ' + e }); }"
        " };"
        " new Promise((settle) => settle((\n%2\n)))"
        "   .then((v) => keep(true, v), (e) => keep(false, String(e && e.message ? e.message : e)));"
        "})()")
                              .arg(id)
                              .arg(script);
    view_->page()->runJavaScript(start);
    // The time limit starts here, so waiting for the page to load does not count towards it.
    poll_answer(id, QDeadlineTimer(kAnswerWaitLimit));
}

void PageWindow::poll_answer(int id, QDeadlineTimer limit) {
    if (!awaited_.contains(id)) return;
    QPointer<PageWindow> self(this);
    // Reading the outcome also deletes it in the page. Null means not settled yet; a script 1 + 1
    // yields the string {"ok":true,"value":2}, which becomes an answer of true with value 2.
    const QString collect = QStringLiteral(
        "(() => { const kept = window.__quilloraAnswers; const a = kept && kept[%1];"
        " if (a === undefined) return null; delete kept[%1]; return a; })()")
                                .arg(id);
    view_->page()->runJavaScript(collect, QWebEngineScript::MainWorld, [self, id, limit](const QVariant& kept) {
        if (!self || !self->awaited_.contains(id)) return;
        if (kept.typeId() == QMetaType::QString) {
            std::optional<Json> settled = json_reader::parse_bounded(kept.toString().toStdString(), kAnswerMaxDepth);
            // The kept object lives in the page's own world, where other scripts can write to it,
            // so the shape is checked before the fields are read.
            if (settled && settled->is_object() && settled->contains("ok") && (*settled)["ok"].is_boolean()) {
                self->answer(id, PageAnswer{(*settled)["ok"].get<bool>(), settled->value("value", Json())});
            } else {
                self->answer(id, PageAnswer{false, "the page's answer could not be read"});
            }
            return;
        }
        // Checked only after a poll came back without a result, so an outcome that is already
        // there counts even if the limit has just passed.
        if (limit.hasExpired()) {
            self->answer(id, PageAnswer{false, "no answer within " + std::to_string(kAnswerWaitLimit / 1000) + " s"});
            return;
        }
        QTimer::singleShot(kAnswerPollInterval, self, [self, id, limit] {
            if (self) self->poll_answer(id, limit);
        });
    });
}

// The entry is erased before the callback runs, which keeps each answer to one call even if the
// callback comes back into this window. A script still waiting for the load is dropped too, so it
// does not run after being given up.
void PageWindow::answer(int id, PageAnswer answer) {
    auto it = awaited_.find(id);
    if (it == awaited_.end()) return;
    auto fn = std::move(it->second);
    awaited_.erase(it);
    std::erase_if(waiting_for_load_, [id](const auto& w) { return w.first == id; });
    fn(std::move(answer));
}

// Takes the first entry afresh each time, because answering erases it and the callback may change
// the map.
void PageWindow::give_up_answers(const std::string& reason) {
    while (!awaited_.empty()) answer(awaited_.begin()->first, PageAnswer{false, reason});
}

void PageWindow::resizeEvent(QResizeEvent* event) {
    QMainWindow::resizeEvent(event);
    if (find_bar_ && find_bar_->isVisible()) find_bar_->place();
    // The size given at creation is not a change; only later resizes of a shown window are.
    if (!isVisible() || !event->oldSize().isValid()) return;
    // Qt gives logical sizes and the shell expects physical pixels: 800 x 600 at a ratio of 1.5 is
    // reported as 1200 x 900.
    const qreal ratio = devicePixelRatioF();
    shell_.window_resized(label_, static_cast<uint32_t>(qRound(event->size().width() * ratio)),
                          static_cast<uint32_t>(qRound(event->size().height() * ratio)));
}

// An editor's first close is ignored while the page is asked; the reply may call close() again
// with close_approved_ set. The shell hears of the close only once it is accepted, as it then
// stops listing the window.
void PageWindow::closeEvent(QCloseEvent* event) {
    if (asks_before_close_ && !close_approved_ && page_alive_) {
        event->ignore();
        ask_page_before_close();
        return;
    }
    shell_.window_close_requested(label_);
    event->accept();
}

// The page answers true (nothing unsaved), false (it is writing its text and asks to close again
// when done) or "unsaved" (the text could not be written). A page without the question closes.
void PageWindow::ask_page_before_close() {
    // Further close attempts while the question or the discard box is open add no second one.
    if (page_asked_ || discard_box_) return;
    page_asked_ = true;
    QPointer<PageWindow> self(this);
    view_->page()->runJavaScript(
        QStringLiteral("typeof window.__quilloraBeforeClose === 'function' ? window.__quilloraBeforeClose() : true"),
        QWebEngineScript::MainWorld, [self](const QVariant& answer) {
            // The window may be gone by now, or the end of the render process may have settled the
            // question already.
            if (!self || !self->page_asked_) return;
            self->page_asked_ = false;
            if (answer.typeId() == QMetaType::Bool && !answer.toBool()) return;
            if (answer.typeId() == QMetaType::QString && answer.toString() == QLatin1String("unsaved")) {
                self->ask_to_discard();
                return;
            }
            // Every other reply counts as approval, including an empty one from a script that
            // failed.
            self->close_approved_ = true;
            self->close();
        });
}

// Window-modal and answered through a callback, so every other window stays live meanwhile.
void PageWindow::ask_to_discard() {
    auto* box = new QMessageBox(QMessageBox::Warning, QStringLiteral("Quillora"),
                                QStringLiteral("Your changes could not be saved."), QMessageBox::NoButton, this);
    box->setInformativeText(QStringLiteral("Close the editor and discard them?"));
    QPushButton* discard = box->addButton(QStringLiteral("&Discard"), QMessageBox::DestructiveRole);
    QPushButton* keep = box->addButton(QStringLiteral("&Keep Editing"), QMessageBox::RejectRole);
    // Enter and Escape both keep the text; discarding takes a deliberate choice.
    box->setDefaultButton(keep);
    box->setEscapeButton(keep);
    box->setAttribute(Qt::WA_DeleteOnClose);
    // This pointer clears itself when the box is deleted, which lets a later close ask again.
    discard_box_ = box;
    connect(box, &QMessageBox::finished, this, [this, box, discard] {
        if (box->clickedButton() == discard) {
            close_approved_ = true;
            close();
        } else {
            shell_.cancel_quit();
        }
    });
    box->open();
}

}  // namespace quillora
