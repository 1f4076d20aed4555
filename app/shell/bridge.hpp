#pragma once
// One bridge object per window: the page's requests come in through invoke(), answers and
// events go out through signals that the page-side bootstrap turns into promises and listeners.
//
// Small answers travel as JSON inside the web channel. A text answer of kInlineLimit bytes or
// more (a rendered document, a file's bytes) is parked in the result store and the page reads it
// once through the page scheme, as text: it is never JSON-encoded, and the channel carries only
// its token. A rendered document the page already holds (the same identity) is not sent again.
#include <QObject>
#include <QString>

namespace quillora {

class QtShell;

class Bridge : public QObject {
    Q_OBJECT
public:
    static constexpr size_t kInlineLimit = 256 * 1024;

    Bridge(QtShell& shell, QString label, QObject* parent = nullptr);
    ~Bridge() override;
    const QString& label() const { return label_; }

    // `held` is the identity of the large answer the page keeps from earlier, or empty.
    Q_INVOKABLE void invoke(const QString& id, const QString& command, const QString& argsJson, const QString& held);

    void sendReply(const QString& id, bool ok, const QString& json) { emit reply(id, ok, json); }
    void sendEvent(const QString& name, const QString& payloadJson) { emit event(name, payloadJson); }

signals:
    void reply(const QString& id, bool ok, const QString& json);
    // The answer is text waiting under `token`; `identity` names it for later requests, or is empty.
    void replyText(const QString& id, const QString& token, const QString& identity);
    // The answer is the large text the page holds under `identity`, unchanged.
    void replyHeld(const QString& id, const QString& identity);
    void event(const QString& name, const QString& payloadJson);

private:
    QtShell& shell_;
    QString label_;
};

}  // namespace quillora
