#pragma once
// A window's own find bar over its page, driving the web engine's find: unlike the page's find,
// it also searches inside the PDF viewer. Enter goes to the next match, Shift+Enter to the
// previous one, Escape closes it and ends the search; the bar shows the active match and the count.
#include <QFrame>
#include <functional>

class QLabel;
class QLineEdit;
class QWebEngineView;

namespace quillora {

class FindBar : public QFrame {
public:
    // `found` hears each search's outcome (the number of matches, the 1-based active one), which
    // the page announces to assistive technology.
    FindBar(QWebEngineView* view, QWidget* parent, std::function<void(int matches, int active)> found);

    // Shows the bar with its text selected, or gives it the focus again.
    void open();
    void close_bar();
    // Puts the bar at the bottom right of the page.
    void place();

protected:
    void keyPressEvent(QKeyEvent* event) override;

private:
    void find(bool backwards);

    QWebEngineView* view_;
    QLineEdit* input_;
    QLabel* count_;
    std::function<void(int matches, int active)> found_;
};

}  // namespace quillora
