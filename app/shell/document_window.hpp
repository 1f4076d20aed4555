#pragma once
#include <QMainWindow>
#include <QWebEnginePage>

#include "core/shell.hpp"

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

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    QtShell& shell_;
    std::string label_;
    QWebEngineView* view_ = nullptr;
    QWebChannel* channel_ = nullptr;
    Bridge* bridge_ = nullptr;
};

}  // namespace quillora
