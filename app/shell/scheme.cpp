#include "scheme.hpp"

#include <QFile>
#include <QRegularExpression>
#include <QWebEngineUrlRequestJob>
#include <QWebEngineUrlScheme>
#include <algorithm>
#include <cstring>

#include "result_store.hpp"

namespace quillora {

void register_page_scheme() {
    QWebEngineUrlScheme scheme(kPageScheme);
    scheme.setSyntax(QWebEngineUrlScheme::Syntax::Host);
    scheme.setDefaultPort(QWebEngineUrlScheme::PortUnspecified);
    scheme.setFlags(QWebEngineUrlScheme::SecureScheme | QWebEngineUrlScheme::LocalScheme |
                    QWebEngineUrlScheme::LocalAccessAllowed | QWebEngineUrlScheme::CorsEnabled);
    QWebEngineUrlScheme::registerScheme(scheme);
}

QUrl page_url(const QString& page) {
    QUrl url;
    url.setScheme(QString::fromLatin1(kPageScheme));
    url.setHost(QStringLiteral("localhost"));
    url.setPath(QStringLiteral("/") + page);
    return url;
}

namespace {

// Page files are plain names under pages/ (one folder level for shared modules): no dots but the
// extension's, so nothing outside the stored pages can be named.
bool is_page_path(const QString& path) {
    static const QRegularExpression kPagePath(QStringLiteral("^/(?:[a-z0-9_-]+/)?[a-z0-9_-]+\\.(?:html|js|css)$"));
    return kPagePath.match(path).hasMatch();
}

QByteArray mime_of(const QString& path) {
    if (path.endsWith(QLatin1String(".js"))) return "text/javascript";
    if (path.endsWith(QLatin1String(".css"))) return "text/css";
    return "text/html";
}

// Reads a parked answer without copying it; the device keeps the text alive until the page has it.
class SharedTextDevice : public QIODevice {
public:
    SharedTextDevice(ResultStore::Text text, QObject* parent) : QIODevice(parent), text_(std::move(text)) {
        open(QIODevice::ReadOnly);
    }
    bool isSequential() const override { return false; }
    qint64 size() const override { return static_cast<qint64>(text_->size()); }

protected:
    qint64 readData(char* data, qint64 max) override {
        const qint64 at = pos();
        const qint64 n = std::min(max, size() - at);
        if (n <= 0) return n == 0 ? 0 : -1;
        std::memcpy(data, text_->data() + at, static_cast<size_t>(n));
        return n;
    }
    qint64 writeData(const char*, qint64) override { return -1; }

private:
    ResultStore::Text text_;
};

constexpr QLatin1String kResultPrefix("/result/");

}  // namespace

void PageSchemeHandler::requestStarted(QWebEngineUrlRequestJob* job) {
    const QUrl url = job->requestUrl();
    const QString path = url.path();
    if (url.host() == QLatin1String("localhost") && path.startsWith(kResultPrefix)) {
        ResultStore::Text text = result_store().take(path.mid(kResultPrefix.size()));
        if (!text) {
            job->fail(QWebEngineUrlRequestJob::UrlNotFound);
            return;
        }
        job->reply("text/plain;charset=utf-8", new SharedTextDevice(std::move(text), job));
        return;
    }
    if (url.host() != QLatin1String("localhost") || !is_page_path(path)) {
        job->fail(QWebEngineUrlRequestJob::UrlNotFound);
        return;
    }
    auto* file = new QFile(QStringLiteral(":/pages") + path, job);
    if (!file->open(QIODevice::ReadOnly)) {
        job->fail(QWebEngineUrlRequestJob::UrlNotFound);
        return;
    }
    job->reply(mime_of(path), file);
}

}  // namespace quillora
