/*
 * Collects URL texts in pending_ and gives them to the handler as one batch from a zero-delay
 * timer.
 */
#include "hand_over.hpp"

#include <QFileOpenEvent>
#include <QTimer>

namespace quillora {

HandOver::HandOver(Handler handler, QObject* parent) : QObject(parent), handler_(std::move(handler)) {}

void HandOver::add(std::string url) {
    // A non-empty list means a timer is already due.
    if (pending_.empty()) QTimer::singleShot(0, this, &HandOver::deliver);
    pending_.push_back(std::move(url));
}

void HandOver::deliver() {
    std::vector<std::string> urls;
    // Emptied before the handler runs, so a URL added meanwhile starts a new batch.
    urls.swap(pending_);
    if (!urls.empty() && handler_) handler_(urls);
}

bool HandOver::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() != QEvent::FileOpen) return QObject::eventFilter(watched, event);
    auto* open = static_cast<QFileOpenEvent*>(event);
    const QUrl url = open->url().isValid() && !open->url().isEmpty() ? open->url() : QUrl::fromLocalFile(open->file());
    add(url.toString(QUrl::FullyEncoded).toStdString());
    return true;
}

}  // namespace quillora
