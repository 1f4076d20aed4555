#include "scheme.hpp"

#include <QFile>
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

void PageSchemeHandler::requestStarted(QWebEngineUrlRequestJob* job) {
    static const QStringList kPages = {"/index.html", "/main.js", "/styles.css", "/editor.html", "/editor.js", "/editor.css"};
    const QUrl url = job->requestUrl();
    const QString path = url.path();
    if (url.host() != QLatin1String("localhost") || !kPages.contains(path)) {
        job->fail(QWebEngineUrlRequestJob::UrlNotFound);
        return;
    }
    auto* file = new QFile(QStringLiteral(":/pages") + path, job);
    if (!file->open(QIODevice::ReadOnly)) {
        job->fail(QWebEngineUrlRequestJob::UrlNotFound);
        return;
    }
    QByteArray mime = "text/html";
    if (path.endsWith(QLatin1String(".js"))) mime = "text/javascript";
    else if (path.endsWith(QLatin1String(".css"))) mime = "text/css";
    job->reply(mime, file);
}

}  // namespace quillora
