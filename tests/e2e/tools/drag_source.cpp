// Drags files as a file manager does, for the end-to-end tests: `drag_source FILE...` shows a
// small window titled "drag-source" at the top left of the screen; a press on it starts a drag of
// the files' URLs, which the pointer carries to wherever it is released. Exits when the drag ends.
#include <QApplication>
#include <cstdio>
#include <QDrag>
#include <QFileInfo>
#include <QMimeData>
#include <QUrl>
#include <QWidget>

namespace {

class Source : public QWidget {
public:
    explicit Source(QList<QUrl> urls) : urls_(std::move(urls)) {}

protected:
    void mousePressEvent(QMouseEvent*) override {
        auto* data = new QMimeData;
        data->setUrls(urls_);
        auto* drag = new QDrag(this);
        drag->setMimeData(data);
        const Qt::DropAction done = drag->exec(Qt::CopyAction);
        std::printf("%s\n", done == Qt::CopyAction ? "dropped" : "refused");
        std::fflush(stdout);
        QApplication::quit();
    }

private:
    QList<QUrl> urls_;
};

}  // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    QList<QUrl> urls;
    for (const QString& file : app.arguments().mid(1)) urls << QUrl::fromLocalFile(QFileInfo(file).absoluteFilePath());
    Source source(urls);
    source.setWindowTitle(QStringLiteral("drag-source"));
    source.setGeometry(0, 0, 120, 120);
    source.show();
    return app.exec();
}
