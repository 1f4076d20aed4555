// Documents handed over through Qt's file-open events (macOS's way) reach the opened-files
// handler: parked before set-up, opened or focused afterwards.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QFileOpenEvent>
#include <QGuiApplication>
#include <QUrl>

#include "../app/harness.hpp"
#include "core/support/base64.hpp"
#include "core/app/lifecycle.hpp"
#include "hand_over.hpp"

namespace {

using quillora::testing::Harness;

struct HandOverFixture : ::testing::Test {
    Harness h;
    quillora::HandOver hand_over{[this](const std::vector<std::string>& urls) { quillora::handle_opened_urls(h.ctx, urls); }};
    HandOverFixture() { qApp->installEventFilter(&hand_over); }
    ~HandOverFixture() override { qApp->removeEventFilter(&hand_over); }

    // As the platform sends them: to the application, one event per document.
    static void open(const QString& file_or_url) {
        if (file_or_url.startsWith(QLatin1String("file:"))) {
            QFileOpenEvent event{QUrl(file_or_url)};
            QCoreApplication::sendEvent(qApp, &event);
        } else {
            QFileOpenEvent event{file_or_url};
            QCoreApplication::sendEvent(qApp, &event);
        }
    }
    std::vector<std::string> opened() { return **h.ctx.state.opened_files->lock(); }
};

TEST_F(HandOverFixture, BeforeSetUpTheDocumentsOfOneRequestWaitTogetherInOrder) {
    open(QStringLiteral("file:///tmp/a.md"));
    open(QStringLiteral("/tmp/b c.md"));  // a path: handed on as its file URL
    EXPECT_TRUE(opened().empty()) << "delivered on the next turn, with the rest of the request";
    QCoreApplication::processEvents();
    EXPECT_EQ(opened(), (std::vector<std::string>{"file:///tmp/a.md", "file:///tmp/b%20c.md"}));
    EXPECT_TRUE(h.shell.windows.empty());

    open(QStringLiteral("file:///tmp/later.md"));  // a request of its own replaces the waiting ones
    QCoreApplication::processEvents();
    EXPECT_EQ(opened(), std::vector<std::string>{"file:///tmp/later.md"});
}

TEST_F(HandOverFixture, AfterSetUpADocumentOpensItsWindowOrFocusesIt) {
    ASSERT_FALSE(quillora::run_setup(h.ctx, std::nullopt).has_value());
    ASSERT_EQ(h.shell.windows.size(), 1u);  // the empty first window
    const std::string doc = h.dir.write("x y.md", "# x");
    open(QString::fromStdString(doc));
    QCoreApplication::processEvents();
    const std::string label = "markdown-file-" + quillora::base64::encode_url_safe(doc);
    ASSERT_EQ(h.shell.windows.size(), 2u);
    EXPECT_EQ(h.shell.windows.back().first, label);
    EXPECT_FALSE(h.shell.windows.back().second.visible) << "its page shows it once the document is displayed";

    open(QUrl::fromLocalFile(QString::fromStdString(doc)).toString(QUrl::FullyEncoded));
    QCoreApplication::processEvents();
    EXPECT_EQ(h.shell.windows.size(), 2u);
    EXPECT_TRUE(h.shell.windows.back().second.focused);
    EXPECT_TRUE(opened().empty());
}

}  // namespace

int main(int argc, char** argv) {
    // Drag events need the GUI application; the platform that draws nothing needs no display.
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
