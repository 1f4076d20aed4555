#pragma once
// Documents handed over by the desktop while the program runs: Qt's file-open events (how macOS
// hands them over) and the URLs that later starts of the program send (how Linux desktops do).
//
// Everything that arrives within one turn of the event loop is one hand-over. The platform sends
// the documents of one request together (an "Open With" on several files), but Qt delivers each
// of them as a file-open event of its own; taken one by one, a later one would replace the earlier
// ones while they wait for the first window.
#include <QObject>
#include <functional>
#include <string>
#include <vector>

namespace quillora {

class HandOver : public QObject {
public:
    using Handler = std::function<void(const std::vector<std::string>& urls)>;
    explicit HandOver(Handler handler, QObject* parent = nullptr);

    // Queues one URL text; the handler gets it, with the others of this turn, on the next turn.
    void add(std::string url);

    // Install on the application: takes its file-open events.
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void deliver();
    Handler handler_;
    std::vector<std::string> pending_;
};

}  // namespace quillora
