/*
 * Parks texts in one hash under random tokens. Both put and take sweep out stale entries first; no
 * timer does, so an unread one can outlive its limit until the next call.
 */
#include "result_store.hpp"

#include <QDateTime>
#include <QRandomGenerator>

namespace quillora {

QString ResultStore::put(const QString& label, Text text, QByteArray type) {
    const qint64 now = QDateTime::currentMSecsSinceEpoch();
    expire(now);
    quint32 words[4];
    QRandomGenerator::system()->fillRange(words);
    QString token;
    // Padding to eight digits keeps word boundaries fixed: 0x2a gives "0000002a", and every token
    // has 32 digits.
    for (quint32 w : words) token += QStringLiteral("%1").arg(w, 8, 16, QLatin1Char('0'));
    entries_.insert(token, Entry{label, std::move(text), std::move(type), now});
    return token;
}

ResultStore::Taken ResultStore::take(const QString& token) {
    expire(QDateTime::currentMSecsSinceEpoch());
    auto it = entries_.find(token);
    if (it == entries_.end()) return {};
    Taken taken{std::move(it->text), std::move(it->type)};
    // Erasing invalidates the iterator, so text and type are moved out beforehand.
    entries_.erase(it);
    return taken;
}

void ResultStore::drop_window(const QString& label) {
    entries_.removeIf([&](QHash<QString, Entry>::iterator it) { return it.value().label == label; });
}

void ResultStore::expire(qint64 now) {
    // An entry aged exactly 60000 ms stays; at 60001 it goes.
    entries_.removeIf([&](QHash<QString, Entry>::iterator it) { return now - it.value().parked_at > kLifetimeMs; });
}

ResultStore& result_store() {
    static ResultStore store;
    return store;
}

}  // namespace quillora
