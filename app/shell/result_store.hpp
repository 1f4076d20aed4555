#pragma once
// Large command answers waiting for their page to fetch them.
//
// A text answer too large to travel inside the web channel's JSON is parked here under a random
// token and the page reads it once through the page scheme (`/result/<token>`). A token is 128
// random bits, is taken at its first read, is dropped with its window and expires unread after a
// minute, so a page can read only what its own request produced and nothing lingers.
#include <QByteArray>
#include <QHash>
#include <QString>
#include <memory>
#include <string>

namespace quillora {

class ResultStore {
public:
    using Text = std::shared_ptr<const std::string>;

    // Parks `text` for the window `label`, to be served as `type`; returns the token.
    QString put(const QString& label, Text text, QByteArray type = "text/plain;charset=utf-8");
    struct Taken {
        Text text;  // null when unknown, taken or expired
        QByteArray type;
    };
    // The text under `token` and its type, removed from the store.
    Taken take(const QString& token);
    // Drops everything parked for a window (it closed).
    void drop_window(const QString& label);

    static constexpr qint64 kLifetimeMs = 60'000;

private:
    struct Entry {
        QString label;
        Text text;
        QByteArray type;
        qint64 parked_at = 0;
    };
    void expire(qint64 now);
    QHash<QString, Entry> entries_;
};

// The one store of the program; used from the GUI thread only.
ResultStore& result_store();

}  // namespace quillora
