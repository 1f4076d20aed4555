#pragma once
// One bridge object per window: the page's requests come in through invoke(), answers and
// events go out through signals that the page-side bootstrap turns into promises and listeners.
#include <QObject>
#include <QString>

namespace quillora {

class QtShell;

class Bridge : public QObject {
    Q_OBJECT
public:
    Bridge(QtShell& shell, QString label, QObject* parent = nullptr);
    const QString& label() const { return label_; }

    Q_INVOKABLE void invoke(const QString& id, const QString& command, const QString& argsJson);

    void sendReply(const QString& id, bool ok, const QString& json) { emit reply(id, ok, json); }
    void sendEvent(const QString& name, const QString& payloadJson) { emit event(name, payloadJson); }

signals:
    void reply(const QString& id, bool ok, const QString& json);
    void event(const QString& name, const QString& payloadJson);

private:
    QtShell& shell_;
    QString label_;
};

}  // namespace quillora
