#pragma once
// Receives documents handed over by later starts of the program.
#include <QLocalServer>
#include <functional>
#include <string>

namespace quillora {

class InstanceServer : public QObject {
    Q_OBJECT
public:
    using Handler = std::function<void(const std::string& url)>;
    InstanceServer(Handler handler, QObject* parent = nullptr);
    // Starts listening on the per-user socket; false when another program already serves it.
    bool listen();

private:
    void accept_connection();
    Handler handler_;
    QLocalServer server_;
};

}  // namespace quillora
