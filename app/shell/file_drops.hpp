#pragma once
// Files dropped on a window: taken before the page sees them, and handed on as file URLs to the
// same handler as the documents the desktop hands over, so that each opens in its own window (or
// brings forward the window that shows it) as from the command line. A drag that carries anything
// but local files (text dragged within the editor, a web address) is left to the page.
#include <QObject>
#include <QStringList>
#include <functional>

class QMimeData;

namespace quillora {

class FileDrops : public QObject {
public:
    using Handler = std::function<void(const QStringList& urls)>;
    explicit FileDrops(Handler handler, QObject* parent = nullptr);

    // The file URLs of a drag, or none when it carries anything else too.
    static QStringList local_file_urls(const QMimeData* data);

    // Install on the application: takes drags of local files over any of its widgets.
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    Handler handler_;
    QStringList dragged_;  // the files of the drag over a window now
};

}  // namespace quillora
