#include "bridge.hpp"

#include <QPointer>

#include "core/commands.hpp"
#include "qt_shell.hpp"

namespace quillora {

Bridge::Bridge(QtShell& shell, QString label, QObject* parent) : QObject(parent), shell_(shell), label_(std::move(label)) {}

void Bridge::invoke(const QString& id, const QString& command, const QString& argsJson) {
    AppContext* ctx = shell_.context();
    if (!ctx) return;
    Json args = Json::parse(argsJson.toStdString(), nullptr, /*allow_exceptions=*/false);
    if (args.is_discarded()) args = nullptr;
    QPointer<Bridge> self(this);
    QtShell* shell = &shell_;
    Reply reply = [self, shell, id](CommandResult result) {
        QString json = QString::fromStdString(result.value.dump(-1, ' ', false, Json::error_handler_t::replace));
        bool ok = result.ok;
        shell->post_to_gui([self, id, ok, json] {
            if (self) self->sendReply(id, ok, json);
        });
    };
    dispatch(*ctx, label_.toStdString(), command.toStdString(), args, reply);
}

}  // namespace quillora
