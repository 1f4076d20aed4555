/*
 * Listens on a per-user local socket for documents that later starts of the program send, one
 * "open <url>" line each. Every accepted line goes to the handler and is then answered with "ok".
 * Taking the socket name also settles whether another instance is already serving it.
 */
#include "instance_server.hpp"

#include <QLocalSocket>

#include "core/launch/instance.hpp"

namespace quillora {

InstanceServer::InstanceServer(Handler handler, QObject* parent) : QObject(parent), handler_(std::move(handler)) {
    // Takes effect only if set before listen(); it limits the socket to the current user.
    server_.setSocketOptions(QLocalServer::UserAccessOption);
    connect(&server_, &QLocalServer::newConnection, this, &InstanceServer::accept_connection);
}

bool InstanceServer::listen() {
    auto path = instance::socket_path();
    if (!path) return false;
    const QString name = QString::fromStdString(*path);
    if (server_.listen(name)) return true;
    if (server_.serverError() != QAbstractSocket::AddressInUseError) return false;
    // A socket file is there: if nobody answers on it, it is left over from a program that ended.
    QLocalSocket probe;
    probe.connectToServer(name);
    // An answer within 200 ms means a running instance owns the name, so its socket must not be
    // removed.
    if (probe.waitForConnected(200)) return false;
    QLocalServer::removeServer(name);
    return server_.listen(name);
}

void InstanceServer::accept_connection() {
    while (QLocalSocket* socket = server_.nextPendingConnection()) {
        connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
        connect(socket, &QLocalSocket::readyRead, socket, [this, socket] {
            // One read may bring several lines or part of one; an unfinished line stays buffered
            // until its newline arrives.
            while (socket->canReadLine()) {
                QByteArray line = socket->readLine(1 << 20).trimmed();
                if (!line.startsWith("open ")) continue;
                handler_(line.mid(5).toStdString());
                socket->write("ok\n");
                socket->flush();
            }
            if (socket->bytesAvailable() > (1 << 20)) socket->abort();  // no line that long is ours
        });
    }
}

}  // namespace quillora
