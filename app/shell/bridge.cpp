/*
 * Passes a page's requests to the command dispatcher and brings each answer back to the GUI
 * thread. The answer's kind and size choose its route: an address for served content, a token for
 * large text, a bare identity when the page already holds that text, JSON for the rest. Each
 * posted step first checks that the bridge still exists, since a window may close while its
 * command runs.
 */
#include "bridge.hpp"

#include <QPointer>
#include <memory>

#include "core/app/commands.hpp"
#include "qt_shell.hpp"
#include "result_store.hpp"
#include "scheme.hpp"

namespace quillora {

Bridge::Bridge(QtShell& shell, QString label, QObject* parent) : QObject(parent), shell_(shell), label_(std::move(label)) {}

// Drops what was parked for this window and not fetched, which would otherwise stay in the store
// without a reader.
Bridge::~Bridge() { result_store().drop_window(label_); }

void Bridge::invoke(const QString& id, const QString& command, const QString& argsJson, const QString& held) {
    AppContext* ctx = shell_.context();
    if (!ctx) return;
    Json args = Json::parse(argsJson.toStdString(), nullptr, /*allow_exceptions=*/false);
    // Arguments that do not parse reach the command as null; the request is still dispatched and
    // can be answered.
    if (args.is_discarded()) args = nullptr;
    QPointer<Bridge> self(this);
    QtShell* shell = &shell_;
    // Runs wherever the command answers; the encoding happens there, off the GUI thread.
    Reply reply = [self, shell, id, held = held.toStdString()](CommandResult result) {
        std::shared_ptr<const std::string> text = std::move(result.text);
        if (text && result.ok && !result.served_type.empty()) {
            shell->post_to_gui([self, id, text = std::move(text), type = QByteArray::fromStdString(result.served_type),
                                name = QString::fromStdString(result.served_name)]() mutable {
                if (!self) return;
                const QString token = result_store().put(self->label(), std::move(text), type);
                QUrl address = page_url(QString());
                // The name is set as plain text and encoded below, so "a b#1.pdf" ends as
                // "a%20b%231.pdf" and its "#" does not start a fragment.
                address.setPath(QStringLiteral("/result/") + token + QLatin1Char('/') + name);
                const std::string json = Json(address.toString(QUrl::FullyEncoded).toStdString()).dump();
                self->sendReply(id, true, QString::fromStdString(json));
            });
            return;
        }
        if (!text && result.ok && result.value.is_string() && result.value.get_ref<const std::string&>().size() >= kInlineLimit)
            text = std::make_shared<const std::string>(std::move(result.value.get_ref<std::string&>()));
        if (text && text->size() >= kInlineLimit) {
            const std::string identity = result.identity ? std::to_string(result.identity) : std::string();
            // Identity 0 becomes the empty string and must not match: a page holding nothing also
            // sends an empty `held`. With identity 7 and `held` "7", only "7" goes back.
            if (!identity.empty() && identity == held) {
                shell->post_to_gui([self, id, identity = QString::fromStdString(identity)] {
                    if (self) emit self->replyHeld(id, identity);
                });
                return;
            }
            shell->post_to_gui([self, id, text = std::move(text), identity = QString::fromStdString(identity)]() mutable {
                if (!self) return;
                emit self->replyText(id, result_store().put(self->label(), std::move(text)), identity);
            });
            return;
        }
        if (text) result.value = *text;
        // Bytes that are not valid UTF-8 are replaced; by default dump() would throw here and the
        // page would get no answer.
        QString json = QString::fromStdString(result.value.dump(-1, ' ', false, Json::error_handler_t::replace));
        bool ok = result.ok;
        shell->post_to_gui([self, id, ok, json] {
            if (self) self->sendReply(id, ok, json);
        });
    };
    dispatch(*ctx, label_.toStdString(), command.toStdString(), args, reply);
}

}  // namespace quillora
