#pragma once
#include <QMainWindow>
#include <QPointer>
#include <QWebEnginePage>

#include "core/shell.hpp"

class QMessageBox;
class QWebEngineView;
class QWebChannel;
class QWebEngineProfile;

namespace quillora {

class Bridge;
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

class DocumentWindow : public QMainWindow {
    Q_OBJECT
public:
    DocumentWindow(QtShell& shell, const WindowSpec& spec, QWebEngineProfile* profile);
    ~DocumentWindow() override;

    const std::string& label() const { return label_; }
    Bridge* bridge() const { return bridge_; }
    QWebEngineView* view() const { return view_; }
    // Editor windows ask their page before closing, so that no unsaved text is thrown away.
    bool asks_before_close() const { return asks_before_close_; }

protected:
    void closeEvent(QCloseEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void ask_page_before_close();
    void ask_to_discard();

    QtShell& shell_;
    std::string label_;
    bool asks_before_close_ = false;
    bool close_approved_ = false;
    bool page_asked_ = false;
    bool page_alive_ = true;
    QPointer<QMessageBox> discard_box_;
    QWebEngineView* view_ = nullptr;
    QWebChannel* channel_ = nullptr;
    Bridge* bridge_ = nullptr;
};

}  // namespace quillora
