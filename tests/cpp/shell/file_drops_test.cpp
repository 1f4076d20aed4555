// Files dropped on a window are taken before the page and handed on as file URLs; any other drag
// is left to the page.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDropEvent>
#include <QMimeData>
#include <QUrl>

#include "file_drops.hpp"

namespace {

using quillora::FileDrops;

struct Dropped {
    QStringList urls;
    int drops = 0;
};

// Sends a drag's events to `target` as the window system would: enter, move, drop.
bool drag(QObject* target, const QMimeData& data, QEvent::Type type) {
    if (type == QEvent::Drop) {
        QDropEvent event(QPointF(5, 5), Qt::CopyAction | Qt::MoveAction, &data, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(target, &event);
        return event.isAccepted();
    }
    if (type == QEvent::DragEnter) {
        QDragEnterEvent event(QPoint(5, 5), Qt::CopyAction | Qt::MoveAction, &data, Qt::LeftButton, Qt::NoModifier);
        event.ignore();
        QCoreApplication::sendEvent(target, &event);
        return event.isAccepted();
    }
    QDragMoveEvent event(QPoint(5, 5), Qt::CopyAction | Qt::MoveAction, &data, Qt::LeftButton, Qt::NoModifier);
    event.ignore();
    QCoreApplication::sendEvent(target, &event);
    return event.isAccepted();
}

}  // namespace

TEST(FileDrops, LocalFilesAreTakenAndHandedOnAsFileUrls) {
    Dropped got;
    FileDrops drops([&got](const QStringList& urls) {
        got.urls += urls;
        ++got.drops;
    });
    qApp->installEventFilter(&drops);
    QObject page;
    QMimeData files;
    files.setUrls({QUrl::fromLocalFile(QStringLiteral("/tmp/a b.md")), QUrl::fromLocalFile(QStringLiteral("/tmp/c.json"))});
    EXPECT_TRUE(drag(&page, files, QEvent::DragEnter));
    EXPECT_TRUE(drag(&page, files, QEvent::DragMove));
    EXPECT_TRUE(drag(&page, files, QEvent::Drop));
    EXPECT_EQ(got.drops, 1);
    EXPECT_EQ(got.urls, (QStringList{QStringLiteral("file:///tmp/a%20b.md"), QStringLiteral("file:///tmp/c.json")}));

    // Text, a web address or a mix with one are the page's to take or refuse.
    QMimeData text;
    text.setText(QStringLiteral("/tmp/a.md"));
    QMimeData web;
    web.setUrls({QUrl(QStringLiteral("https://example.org/a.md"))});
    QMimeData mixed;
    mixed.setUrls({QUrl::fromLocalFile(QStringLiteral("/tmp/a.md")), QUrl(QStringLiteral("https://example.org/"))});
    for (const QMimeData* data : {&text, &web, &mixed}) {
        EXPECT_FALSE(drag(&page, *data, QEvent::DragEnter));
        EXPECT_FALSE(drag(&page, *data, QEvent::Drop));
    }
    EXPECT_EQ(got.drops, 1);

    // From another program the drop itself may come without the data the drag showed on entering.
    QMimeData none;
    EXPECT_TRUE(drag(&page, files, QEvent::DragEnter));
    EXPECT_TRUE(drag(&page, none, QEvent::Drop));
    EXPECT_EQ(got.drops, 2);
    EXPECT_EQ(got.urls.mid(2), (QStringList{QStringLiteral("file:///tmp/a%20b.md"), QStringLiteral("file:///tmp/c.json")}));
    EXPECT_FALSE(drag(&page, none, QEvent::Drop)) << "a drop is taken once";
    qApp->removeEventFilter(&drops);
}
