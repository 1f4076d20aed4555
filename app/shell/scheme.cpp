#include "scheme.hpp"

#include <QFile>
#include <QRegularExpression>
#include <QWebEngineUrlRequestJob>
#include <QWebEngineUrlScheme>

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

}  // namespace

void PageSchemeHandler::requestStarted(QWebEngineUrlRequestJob* job) {
    const QUrl url = job->requestUrl();
    const QString path = url.path();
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
