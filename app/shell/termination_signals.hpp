#pragma once
// SIGTERM, SIGHUP and SIGINT (logout or shutdown, a closed terminal, Ctrl+C) reach the GUI thread
// as calls of `on_signal` from the event loop. The handler itself only writes the signal's number
// into a pipe, about all a handler may safely do; a socket notifier on the pipe's other end reads
// it. The handlers are installed from construction to destruction and the previous ones restored
// then; a signal that was ignored when the program started (nohup) stays ignored. A third signal
// ends the process from the handler with status 128 + the signal's number, so a program whose
// event loop is stuck still ends when asked again. One instance at a time.
#include <QObject>
#include <functional>

class QSocketNotifier;

namespace quillora {

class TerminationSignals : public QObject {
public:
    explicit TerminationSignals(std::function<void(int signal)> on_signal, QObject* parent = nullptr);
    ~TerminationSignals() override;
    TerminationSignals(const TerminationSignals&) = delete;
    TerminationSignals& operator=(const TerminationSignals&) = delete;

    // False when the pipe could not be made: signals then keep their previous handling.
    bool installed() const { return notifier_ != nullptr; }

private:
    void drain();

    std::function<void(int)> on_signal_;
    int read_fd_ = -1;
    QSocketNotifier* notifier_ = nullptr;
};

}  // namespace quillora
