#pragma once
// The program's own URL scheme, which serves the stored pages.
#include <QUrl>
#include <QWebEngineUrlSchemeHandler>

namespace quillora {

inline constexpr const char* kPageScheme = "quillora";

// Must run before the QApplication is created.
void register_page_scheme();

QUrl page_url(const QString& page);

class PageSchemeHandler : public QWebEngineUrlSchemeHandler {
    Q_OBJECT
public:
    using QWebEngineUrlSchemeHandler::QWebEngineUrlSchemeHandler;
    void requestStarted(QWebEngineUrlRequestJob* job) override;
};

}  // namespace quillora
