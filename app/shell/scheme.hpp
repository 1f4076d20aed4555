#pragma once
// The program's own URL scheme, which serves the stored pages, parked answers and, under a
// window's grant, the local images its document names.
#include <QUrl>
#include <functional>
#include <QWebEngineUrlRequestInterceptor>
#include <QWebEngineUrlSchemeHandler>

namespace quillora {

inline constexpr const char* kPageScheme = "quillora";

// Must run before the QApplication is created.
void register_page_scheme();

QUrl page_url(const QString& page);

class ImageGrants;

// The request header by which a window's interceptor names the window to the scheme handler.
inline constexpr const char* kWindowHeader = "X-Quillora-Window";

class PageSchemeHandler : public QWebEngineUrlSchemeHandler {
    Q_OBJECT
public:
    // `grants` gives what decides which local images a window may load (core/image_access.hpp),
    // or null before the backend exists.
    PageSchemeHandler(std::function<ImageGrants*()> grants, QObject* parent)
        : QWebEngineUrlSchemeHandler(parent), grants_(std::move(grants)) {}
    void requestStarted(QWebEngineUrlRequestJob* job) override;

private:
    void serve_image(QWebEngineUrlRequestJob* job);
    std::function<ImageGrants*()> grants_;
};

// Ties the image route to the pages. The scheme handler cannot tell which page asked, so each
// window's page has an interceptor of its own, which sees only that page's requests: it blocks an
// image request under another window's token and names its window in kWindowHeader on the rest
// (overwriting whatever the page wrote there). The handler serves only when the named window owns
// the token. A request that no window's interceptor saw names no window and is refused. There is
// deliberately no interceptor on the profile: Qt skips a page's interceptor for a request that the
// profile's interceptor has changed.
class WindowRequestInterceptor : public QWebEngineUrlRequestInterceptor {
    Q_OBJECT
public:
    WindowRequestInterceptor(ImageGrants& grants, QString label, QObject* parent)
        : QWebEngineUrlRequestInterceptor(parent), grants_(grants), label_(std::move(label)) {}
    void interceptRequest(QWebEngineUrlRequestInfo& info) override;

private:
    ImageGrants& grants_;
    QString label_;
};

}  // namespace quillora
