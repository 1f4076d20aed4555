#include "scheme.hpp"

#include <QBuffer>
#include <QFile>
#include <QRegularExpression>
#include <QWebEngineUrlRequestInfo>
#include <QWebEngineUrlRequestJob>
#include <QWebEngineUrlScheme>
#include <algorithm>
#include <cstdio>
#include <cstring>

#include "core/images/image_access.hpp"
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
constexpr QLatin1String kImagePrefix("/image/");
constexpr uint64_t kWholeImageBytes = 1024 * 1024;

// Streams an opened image to the page, never past the size it was opened with.
class ImageDevice : public QIODevice {
public:
    ImageDevice(ImageFile image, QObject* parent) : QIODevice(parent), image_(std::move(image)) { open(QIODevice::ReadOnly); }
    bool isSequential() const override { return false; }
    qint64 size() const override { return static_cast<qint64>(image_.size()); }

protected:
    qint64 readData(char* data, qint64 max) override {
        if (max <= 0) return 0;
        return image_.read_at(static_cast<uint64_t>(pos()), data, static_cast<size_t>(max));
    }
    qint64 writeData(const char*, qint64) override { return -1; }

private:
    ImageFile image_;
};

// The token of an image request's path ("/image/<token>/..."), or empty.
QString image_token(const QUrl& url) {
    if (url.scheme() != QLatin1String(kPageScheme) || url.host() != QLatin1String("localhost")) return {};
    const QString path = url.path(QUrl::FullyEncoded);
    if (!path.startsWith(kImagePrefix)) return {};
    return path.mid(kImagePrefix.size()).section(QLatin1Char('/'), 0, 0);
}

}  // namespace

void WindowRequestInterceptor::interceptRequest(QWebEngineUrlRequestInfo& info) {
    const QString token = image_token(info.requestUrl());
    if (token.isEmpty()) return;
    if (!grants_.owned_by(token.toStdString(), label_.toStdString())) {
        info.block(true);
        return;
    }
    info.setHttpHeader(kWindowHeader, label_.toUtf8());
}

// Local images are served only as core/image_access.hpp allows: the requesting window (named by
// its interceptor), its token and a path its document named.
void PageSchemeHandler::serve_image(QWebEngineUrlRequestJob* job) {
    const QUrl url = job->requestUrl();
    const QString path = url.path(QUrl::FullyEncoded);
    const QString rest = path.mid(kImagePrefix.size());
    const QString token = rest.section(QLatin1Char('/'), 0, 0);
    const QByteArray encoded = rest.section(QLatin1Char('/'), 1).toLatin1();
    const std::string label = job->requestHeaders().value(kWindowHeader).toStdString();
    ImageGrants* grants = grants_ ? grants_() : nullptr;
    if (!grants) {
        job->fail(QWebEngineUrlRequestJob::RequestDenied);
        return;
    }
    auto opened = grants->open(label, token.toStdString(), std::string_view(encoded.constData(), static_cast<size_t>(encoded.size())));
    if (auto* refusal = std::get_if<std::string>(&opened)) {
        std::fprintf(stderr, "Refused local image %s: %s\n", qPrintable(url.toString(QUrl::RemoveQuery)), refusal->c_str());
        job->fail(QWebEngineUrlRequestJob::RequestDenied);
        return;
    }
    ImageFile& image = std::get<ImageFile>(opened);
    const QByteArray mime = QByteArray::fromStdString(image.mime());
    if (image.size() <= kWholeImageBytes) {
        // A small image goes in one piece: the engine reads a device a chunk at a time, each a trip
        // between threads, which dominates the time of a page with many small images.
        QByteArray bytes(static_cast<qsizetype>(image.size()), Qt::Uninitialized);
        ssize_t got = image.read_at(0, bytes.data(), static_cast<size_t>(bytes.size()));
        if (got < 0) {
            job->fail(QWebEngineUrlRequestJob::RequestFailed);
            return;
        }
        bytes.truncate(got);
        auto* buffer = new QBuffer(job);
        buffer->setData(bytes);
        buffer->open(QIODevice::ReadOnly);
        job->reply(mime, buffer);
        return;
    }
    job->reply(mime, new ImageDevice(std::move(image), job));
}

void PageSchemeHandler::requestStarted(QWebEngineUrlRequestJob* job) {
    const QUrl url = job->requestUrl();
    const QString path = url.path();
    if (url.host() == QLatin1String("localhost") && url.path(QUrl::FullyEncoded).startsWith(kImagePrefix)) {
        serve_image(job);
        return;
    }
    if (url.host() == QLatin1String("localhost") && path.startsWith(kResultPrefix)) {
        // "/result/<token>", or "/result/<token>/<file name>" for what is served by address.
        ResultStore::Taken taken = result_store().take(path.mid(kResultPrefix.size()).section(QLatin1Char('/'), 0, 0));
        if (!taken.text) {
            job->fail(QWebEngineUrlRequestJob::UrlNotFound);
            return;
        }
        job->reply(taken.type, new SharedTextDevice(std::move(taken.text), job));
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
