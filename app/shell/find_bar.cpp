/*
 * Lays a small search bar over a web view and runs the engine's text search from it. Typing, the
 * arrow buttons and the Enter keys all lead to one search method, whose result arrives later
 * through a callback that updates the count and informs the owner. Closing or emptying the bar
 * ends the search by looking for an empty text.
 */
#include "find_bar.hpp"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QToolButton>
#include <QWebEngineFindTextResult>
#include <QWebEngineView>

namespace quillora {
namespace {

constexpr int kMargin = 16;

}  // namespace

FindBar::FindBar(QWebEngineView* view, QWidget* parent, std::function<void(int matches, int active)> found)
    : QFrame(parent), view_(view), found_(std::move(found)) {
    // The style sheet below selects the frame by this name, so its border and background do not
    // spread to the child widgets.
    setObjectName(QStringLiteral("find-bar"));
    setFrameShape(QFrame::StyledPanel);
    setAutoFillBackground(true);
    setStyleSheet(QStringLiteral(
        "#find-bar { background: #ffffff; border: 1px solid #d0d7de; border-radius: 8px; }"
        " QLineEdit { border: 1px solid #d0d7de; border-radius: 4px; padding: 3px 6px; min-width: 180px; }"
        " QLabel { color: #57606a; min-width: 70px; }"
        " QToolButton { border: none; padding: 2px 6px; font-size: 14px; }"));
    input_ = new QLineEdit(this);
    input_->setObjectName(QStringLiteral("find-bar-input"));
    input_->setPlaceholderText(QStringLiteral("Find in document"));
    count_ = new QLabel(this);
    count_->setObjectName(QStringLiteral("find-bar-count"));
    count_->setAlignment(Qt::AlignCenter);
    auto button = [this](const QString& text, const QString& tip, auto slot) {
        auto* b = new QToolButton(this);
        b->setText(text);
        b->setToolTip(tip);
        // Clicking a button leaves the focus in the input, so typing and Enter go on working after
        // it.
        b->setFocusPolicy(Qt::NoFocus);
        connect(b, &QToolButton::clicked, this, slot);
        return b;
    };
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(8, 6, 8, 6);
    layout->setSpacing(4);
    layout->addWidget(input_);
    layout->addWidget(count_);
    layout->addWidget(button(QStringLiteral("\u2191"), QStringLiteral("Previous (Shift+Enter)"), [this] { find(true); }));
    layout->addWidget(button(QStringLiteral("\u2193"), QStringLiteral("Next (Enter)"), [this] { find(false); }));
    layout->addWidget(button(QStringLiteral("\u2715"), QStringLiteral("Close (Escape)"), [this] { close_bar(); }));
    // Only the user's edits start a search; text set from code would not emit this signal.
    connect(input_, &QLineEdit::textEdited, this, [this] { find(false); });
    hide();
}

void FindBar::open() {
    show();
    place();
    // The view is a sibling that could cover the bar, so the bar is brought to the front.
    raise();
    input_->setFocus();
    input_->selectAll();
}

void FindBar::close_bar() {
    view_->page()->findText(QString());
    count_->clear();
    hide();
    // Without this the keys would not return to the page once the bar is hidden.
    view_->setFocus();
}

void FindBar::place() {
    // The size must be settled first, since the position is counted back from the far corner. For
    // a page of 800 by 600 at the origin and a bar of 360 by 40, the bar goes to x = 800 - 360 -
    // 16 = 424 and y = 600 - 40 - 16 = 544.
    adjustSize();
    // The bottom right corner is clear of the page's toolbar and of the PDF viewer's.
    const QRect page = view_->geometry();
    move(page.x() + page.width() - width() - kMargin, page.y() + page.height() - height() - kMargin);
}

// Keys that the input leaves unhandled come up to the bar, its parent. Key_Enter is the keypad's
// key, Key_Return the main one.
void FindBar::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Escape) {
        close_bar();
        return;
    }
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        find(event->modifiers() & Qt::ShiftModifier);
        return;
    }
    QFrame::keyPressEvent(event);
}

void FindBar::find(bool backwards) {
    const QString text = input_->text();
    // Emptying the input removes the highlights and the count; `found_` is not called for this.
    if (text.isEmpty()) {
        view_->page()->findText(QString());
        count_->clear();
        return;
    }
    // The engine answers asynchronously, possibly after the window and its bar are gone, so the
    // callback holds a guarded pointer.
    QPointer<FindBar> self(this);
    QWebEnginePage::FindFlags flags;
    if (backwards) flags |= QWebEnginePage::FindBackward;
    view_->page()->findText(text, flags, [self](const QWebEngineFindTextResult& result) {
        if (!self) return;
        if (result.numberOfMatches() == 0) self->count_->setText(QStringLiteral("No matches"));
        else self->count_->setText(QStringLiteral("%1/%2").arg(result.activeMatch()).arg(result.numberOfMatches()));
        if (self->found_) self->found_(result.numberOfMatches(), result.activeMatch());
    });
}

}  // namespace quillora
