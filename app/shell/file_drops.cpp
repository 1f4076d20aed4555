/*
 * Filters the application's drag events and claims those that carry only local files. While such a
 * drag moves over a window its URLs are remembered, and the drop passes them to the handler, from
 * its own data or else from that memory. Claimed events stop here; the others continue to the
 * widget under the pointer.
 */
#include "file_drops.hpp"

#include <QDropEvent>
#include <QMimeData>
#include <QUrl>
#include <utility>

namespace quillora {

FileDrops::FileDrops(Handler handler, QObject* parent) : QObject(parent), handler_(std::move(handler)) {}

QStringList FileDrops::local_file_urls(const QMimeData* data) {
    QStringList out;
    if (!data || !data->hasUrls()) return out;
    for (const QUrl& url : data->urls()) {
        // One foreign item rejects the whole drag: two files and a web address give an empty list,
        // not two files.
        if (!url.isLocalFile() || url.toLocalFile().isEmpty()) return {};
        out << url.toString(QUrl::FullyEncoded);
    }
    return out;
}

bool FileDrops::eventFilter(QObject* watched, QEvent* event) {
    switch (event->type()) {
        case QEvent::DragEnter:
        case QEvent::DragMove: {
            // A drag-enter event is a kind of drag-move event, so one cast serves both cases.
            auto* drag = static_cast<QDragMoveEvent*>(event);
            QStringList urls = local_file_urls(drag->mimeData());
            if (urls.isEmpty()) {
                dragged_.clear();
                break;
            }
            dragged_ = std::move(urls);
            // Copy tells the source that its files stay where they are; a move could lead it to
            // delete them.
            drag->setDropAction(Qt::CopyAction);
            drag->accept();
            return true;
        }
        // Forgotten on leaving, so that a later drop without readable data cannot open the files
        // of an earlier drag.
        case QEvent::DragLeave: dragged_.clear(); break;
        case QEvent::Drop: {
            auto* drop = static_cast<QDropEvent*>(event);
            // Between programs the drop may no longer carry what the drag showed on entering
            // (the X11 drop's data is asked for again): the files seen then are the ones dropped.
            QStringList urls = local_file_urls(drop->mimeData());
            if (urls.isEmpty()) urls = std::exchange(dragged_, {});
            dragged_.clear();
            if (urls.isEmpty()) break;
            drop->setDropAction(Qt::CopyAction);
            drop->accept();
            if (handler_) handler_(urls);
            return true;
        }
        default: break;
    }
    return QObject::eventFilter(watched, event);
}

}  // namespace quillora
