#pragma once
#include <QDeadlineTimer>
#include <QMainWindow>
#include <QPageLayout>
#include <QPageRanges>
#include <QPointer>
#include <QWebEnginePage>
#include <functional>
#include <map>
#include <vector>

#include "core/app/shell.hpp"

class QLabel;
class QMessageBox;
class QTimer;
class QWebEngineView;
class QWebChannel;
class QWebEngineProfile;

namespace quillora {

class Bridge;
class FindBar;
class QtShell;

// A web page whose script dialogs do not block the other windows.
class Page : public QWebEnginePage {
    Q_OBJECT
public:
    using QWebEnginePage::QWebEnginePage;

protected:
    void javaScriptAlert(const QUrl& origin, const QString& message) override;
    bool javaScriptConfirm(const QUrl& origin, const QString& message) override;
    bool javaScriptPrompt(const QUrl& origin, const QString& message, const QString& defaultValue, QString* result) override;
    // The page may never leave the program's own pages (a dropped file, a link that got through).
    bool acceptNavigationRequest(const QUrl& url, NavigationType type, bool isMainFrame) override;
    QWebEnginePage* createWindow(WebWindowType type) override;
};

// A window of the program showing one of its pages: the viewer for a document or an empty window,
// or the editor.
class PageWindow : public QMainWindow {
    Q_OBJECT
public:
    PageWindow(QtShell& shell, const WindowSpec& spec, QWebEngineProfile* profile);
    ~PageWindow() override;

    const std::string& label() const { return label_; }
    Bridge* bridge() const { return bridge_; }
    QWebEngineView* view() const { return view_; }
    // Editor windows ask their page before closing, so that no unsaved text is thrown away.
    bool asks_before_close() const { return asks_before_close_; }
    // Runs a script (an expression) in the page once it has loaded and calls `answer` once with
    // what its value settles to (Shell::eval_answered). The page keeps the settled value and is
    // asked for it every kAnswerPollInterval; kAnswerWaitLimit without one answers not ok, as
    // does an answer nested deeper than kAnswerMaxDepth.
    void eval_answered(const QString& script, std::function<void(PageAnswer)> answer);
    static constexpr int kAnswerPollInterval = 20;  // ms
    static constexpr int kAnswerWaitLimit = 60000;  // ms
    static constexpr size_t kAnswerMaxDepth = 64;

    // Shows the page at this zoom factor (kept across loads); `announce` shows the level for
    // kZoomShownFor over the page.
    void set_zoom(double factor, bool announce);
    static constexpr int kZoomShownFor = 1200;  // ms
    // Writes the page, laid out for print, as a PDF with its text; `done` is called once, also
    // when the window goes first.
    void print_to_pdf(const QString& path, const QPageLayout& layout, const QPageRanges& ranges,
                      std::function<void(ShellError)> done);
    // Opens the window's find bar (find_bar.hpp).
    void open_find_bar();

protected:
    void closeEvent(QCloseEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void ask_page_before_close();
    void ask_to_discard();
    void start_answered(int id, const QString& script);
    void poll_answer(int id, QDeadlineTimer limit);
    void answer(int id, PageAnswer answer);
    // Every awaited answer is given as not ok, for this reason.
    void give_up_answers(const std::string& reason);

    QtShell& shell_;
    std::string label_;
    bool asks_before_close_ = false;
    bool close_approved_ = false;
    bool page_asked_ = false;
    bool page_alive_ = true;
    bool page_loaded_ = false;
    int next_answer_id_ = 1;
    std::map<int, std::function<void(PageAnswer)>> awaited_;        // by answer id
    std::vector<std::pair<int, QString>> waiting_for_load_;          // scripts to start once loaded
    QPointer<QMessageBox> discard_box_;
    double zoom_ = 1.0;
    QLabel* zoom_level_ = nullptr;
    FindBar* find_bar_ = nullptr;
    QTimer* zoom_level_timer_ = nullptr;
    // PDF prints under way, by file, each answered once.
    std::map<QString, std::function<void(ShellError)>> pdf_prints_;
    QWebEngineView* view_ = nullptr;
    QWebChannel* channel_ = nullptr;
    Bridge* bridge_ = nullptr;
};

}  // namespace quillora
