/*
 * Follows a local image from the name a document gives it to the bytes a window may load. The
 * early tests take the steps singly: telling the type from the first bytes, turning a written
 * target into a path, finding targets in rendered HTML and opening a file under a root. The later
 * ones join them through the allow_local_images command, which returns a token and an address per
 * target, and through ImageGrants::open, which checks window, token and path before it opens
 * anything. GrantFixture sets up that state, so a grant must exist before a path is served.
 */
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>

#include "core/images/image_access.hpp"
#include "core/images/local_images.hpp"
#include "harness.hpp"

using quillora::ImageFile;
using quillora::ImageGrants;
using quillora::Json;
using quillora::testing::Harness;
using quillora::testing::TempDir;

namespace {

// The length 16 is needed because the literal holds zero bytes, at the first of which a plain
// conversion would stop. With the 32 zeros this makes 48 bytes: enough to be recognised as a PNG,
// not a picture that could be drawn.
const std::string kPng = std::string("\x89PNG\r\n\x1A\n\0\0\0\rIHDR", 16) + std::string(32, '\0');
// The XML declaration and the comment come before the root element, so recognising this takes
// skipping both.
const std::string kSvg = "<?xml version=\"1.0\"?>\n<!-- drawn -->\n<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"4\" height=\"4\"/>";

// The temporary folder may itself be reached through a symbolic link, which would break
// comparisons with resolved paths. canonical throws when the path does not exist, so call this
// after creating it.
std::string real(const std::string& path) { return std::filesystem::canonical(path).string(); }

// Folds both outcomes into one string so that a table can list them in one column. The prefix
// keeps a reason from being mistaken for a MIME type.
std::string opened(std::variant<ImageFile, std::string> result) {
    if (auto* image = std::get_if<ImageFile>(&result)) return image->mime();
    return "refused: " + std::get<std::string>(result);
}

TEST(ImageSniffing, RecognisesImagesByTheirBytesOnly) {
    // Heads with zero bytes carry an explicit length, as in the 16 for RIFF, four size bytes, WEBP
    // and "VP8 ". An empty mime means "not an image", which is also the answer for empty input.
    // "<svgx>" checks that the element name is matched whole, not as a prefix.
    struct Case {
        std::string head;
        std::string mime;
    } cases[] = {
        {kPng, "image/png"},
        {"\xFF\xD8\xFF\xE0rest", "image/jpeg"},
        {"GIF89a....", "image/gif"},
        {std::string("RIFF\x10\0\0\0WEBPVP8 ", 16), "image/webp"},
        {"BM" + std::string(20, '\0'), "image/bmp"},
        {std::string("\0\0\1\0\1\0\x10\x10", 8), "image/x-icon"},
        {kSvg, "image/svg+xml"},
        {"\xEF\xBB\xBF  <!DOCTYPE svg PUBLIC \"x\">\n<svg>", "image/svg+xml"},
        {"<svgx>", ""},
        {"<html><svg></svg></html>", ""},  // an HTML page holding an SVG is not an SVG
        {"root:x:0:0:root:/root:/bin/bash\n", ""},
        {"", ""},
    };
    for (const auto& c : cases) EXPECT_EQ(quillora::sniff_image_type(c.head), c.mime) << c.head;
}

TEST(ImageTargets, DecodesOnceAndRefusesEncodedEscapes) {
    const std::string dir = "/docs";
    struct Case {
        std::string written;
        // No value means the target is refused; a path here is still only a candidate, since
        // /etc/passwd passes this step and is left for open_image to turn away.
        std::optional<std::string> path;
    } cases[] = {
        {"img/shot.png", "/docs/img/shot.png"},
        {"img/a%20b.png?raw=1#top", "/docs/img/a b.png"},
        {"../shared/up.png", "/docs/../shared/up.png"},  // plain parent steps are left to containment
        {"fish&amp;chips.png", "/docs/fish&chips.png"},
        {"file:///srv/x.png", "/srv/x.png"},
        {"/etc/passwd", "/etc/passwd"},
        {"%2e%2e/%2E%2E/etc/passwd", std::nullopt},
        {"img%2fshot.png", std::nullopt},
        {"%252e%252e/x.png", std::nullopt},  // double-encoded
        {"a%00.png", std::nullopt},
        {"a%zz.png", std::nullopt},
        {"#fragment", std::nullopt},
        {"https://example.com/x.png", std::nullopt},
        {"file://elsewhere/x.png", std::nullopt},
        {"", std::nullopt},
    };
    // In "img/a%20b.png?raw=1#top" the query and fragment go and %20 becomes a space. In
    // "%252e%252e/x.png" one decoding leaves "%2e%2e/x.png", and the remaining percent signs lead
    // to refusal instead of a second decoding.
    for (const auto& c : cases) EXPECT_EQ(quillora::target_to_path(c.written, dir), c.path) << c.written;
    // A raw zero byte must be refused like %00. The length 6 keeps it in the string; without it
    // the target would be just "a".
    EXPECT_EQ(quillora::target_to_path(std::string("a\0.png", 6), dir), std::nullopt);
}

TEST(ImageTargets, FoundOnlyOnImages) {
    const std::string html =
        "<p><img src=\"\" data-target=\"img/a.png\" alt=\"a\" /> <a href=\"#\" data-target=\"guide.md\">g</a>"
        "<img src=\"\" data-target=\"x&amp;y.png\" alt=\"b &gt; c\" /><IMG SRC=\"\" data-target=\"up.svg\"></p>"
        "<img alt=\"data-target=&quot;no.png&quot;\" src=\"https://example.com/x.png\" />";
    // The link's guide.md is left out, the upper-case IMG counts, and &amp; is decoded to &. The
    // last image mentions data-target only inside its alt text, so a plain search for the
    // attribute name would wrongly pick up no.png.
    EXPECT_EQ(quillora::image_targets_in(html), (std::vector<std::string>{"img/a.png", "x&y.png", "up.svg"}));
}

// The hostile table: each file is offered to open_image as if a grant named it.
TEST(OpenImage, ServesOnlyBoundedRegularImagesInsideTheRoot) {
    TempDir outside;
    TempDir tree;
    const std::string root = real(tree.path);
    // A genuine PNG by its bytes, so a refusal of it below can come only from where it lies or how
    // it is reached.
    outside.write("secret.png", kPng);
    tree.write("shot.png", kPng);
    tree.write("drawing.svg", kSvg);
    tree.write("fake.png", "this is text, not a picture\n");
    ASSERT_EQ(::mkdir(tree.file("folder.png").c_str(), 0755), 0);
    // Opening a FIFO for reading normally waits for a writer, and none ever comes here.
    ASSERT_EQ(::mkfifo(tree.file("fifo.png").c_str(), 0644), 0);
    ASSERT_EQ(::symlink(outside.file("secret.png").c_str(), tree.file("escape.png").c_str()), 0);
    // Here the link is a folder in the middle of the path, so checking just the last component for
    // links would miss it.
    ASSERT_EQ(::symlink(outside.path.c_str(), tree.file("outdir").c_str()), 0);
    ASSERT_EQ(::symlink("shot.png", tree.file("inside-link.png").c_str()), 0);
    {
        // A sparse 2 GB file that starts like a PNG.
        int fd = ::open(tree.file("huge.png").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        ASSERT_GE(fd, 0);
        // The PNG head makes size the one reason left to refuse this file.
        ASSERT_EQ(::write(fd, kPng.data(), kPng.size()), static_cast<ssize_t>(kPng.size()));
        // Extends the file without writing data, so it takes almost no disk space. The off_t
        // operand comes before the shift because 2 << 30 does not fit in a 32-bit int.
        ASSERT_EQ(::ftruncate(fd, off_t{2} << 30), 0);
        ::close(fd);
    }
    // The expected reason matters as much as the refusal: it shows which check stopped the path.
    // The "/../" row, for instance, is turned down for its form, and the root itself counts as
    // outside because it names no file within.
    struct Case {
        std::string path;
        std::string result;
    } cases[] = {
        {root + "/shot.png", "image/png"},
        {root + "/drawing.svg", "image/svg+xml"},
        {"/etc/passwd", "refused: outside the document's tree"},
        {root + "/../" + outside.path.substr(outside.path.rfind('/') + 1) + "/secret.png", "refused: not a plain path"},
        {root + "/fake.png", "refused: not an image"},
        {root + "/folder.png", "refused: not a regular file"},
        {root + "/fifo.png", "refused: not a regular file"},
        {root + "/escape.png", "refused: a symbolic link"},
        {root + "/inside-link.png", "refused: a symbolic link"},  // grants name resolved files only
        {root + "/outdir/secret.png", "refused: folder not reachable without links"},
        {root + "/huge.png", "refused: too large"},
        {root + "/missing.png", "refused: not found"},
        {root, "refused: outside the document's tree"},
    };
    // A steady clock is not moved by changes to the system time, so the limit below measures
    // elapsed time alone.
    const auto started = std::chrono::steady_clock::now();
    for (const auto& c : cases) EXPECT_EQ(opened(quillora::open_image(root, c.path)), c.result) << c.path;
    // Nothing above blocks (the FIFO has no writer) or reads the 2 GB.
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(2));
}

TEST(OpenImage, ReadsNoFurtherThanTheSizeItOpenedWith) {
    TempDir tree;
    const std::string root = real(tree.path);
    tree.write("grow.png", kPng);
    auto result = quillora::open_image(root, root + "/grow.png");
    ASSERT_TRUE(std::holds_alternative<ImageFile>(result));
    // Refers into result, which has to stay alive for as long as image is read.
    const ImageFile& image = std::get<ImageFile>(result);
    // The temporary stream is closed at the end of the statement, so the added bytes are in the
    // file before the next read.
    std::ofstream(tree.file("grow.png"), std::ios::app) << std::string(4096, 'x');
    std::string buffer(8192, '\0');
    // The file now holds 48 + 4096 = 4144 bytes and the buffer takes 8192, so neither explains a
    // result of 48. The size noted at opening does, and reading from offset 48 gives 0, the end of
    // the file.
    EXPECT_EQ(image.read_at(0, buffer.data(), buffer.size()), static_cast<ssize_t>(kPng.size()));
    EXPECT_EQ(image.read_at(kPng.size(), buffer.data(), buffer.size()), 0);
}

struct GrantFixture {
    // repo/.git, repo/docs/README.md naming images in, above and outside the working tree.
    Harness h;
    TempDir outside;
    std::string repo, doc;
    // Maps each target as the document writes it to an address, or to null when it was refused.
    Json images;
    std::string token;

    explicit GrantFixture(const std::string& label = "markdown-test") {
        repo = real(h.dir.path);
        // An empty .git folder is enough to make repo the root, which is why addresses start with
        // docs/ or shared/ and ../shared/up.png is within bounds.
        std::filesystem::create_directories(repo + "/.git");
        std::filesystem::create_directories(repo + "/docs/img");
        std::filesystem::create_directories(repo + "/shared");
        h.dir.write("docs/img/shot.png", kPng);
        // A valid image in the tree that the document does not mention, to tell "inside the root"
        // from "named by the document".
        h.dir.write("docs/img/unnamed.png", kPng);
        h.dir.write("shared/up.png", kPng);
        h.dir.write("docs/fake.png", "not an image");
        outside.write("secret.png", kPng);
        std::filesystem::create_symlink(outside.file("secret.png"), repo + "/docs/escape.png");
        // Eight references but seven distinct targets, as img/shot.png appears twice. The third
        // climbs out to the neighbouring temporary folder, whose name is taken from the end of its
        // path.
        doc = h.dir.write("docs/README.md",
                          "![shot](img/shot.png) ![up](../shared/up.png) ![out](../../" +
                              outside.path.substr(outside.path.rfind('/') + 1) +
                              "/secret.png)\n![esc](escape.png) ![gone](missing.png) ![fake](fake.png) "
                              "![dots](%2e%2e/shared/up.png) ![again](img/shot.png)\n");
        auto r = h.call("allow_local_images", {{"path", doc}}, label);
        // A constructor cannot use the ASSERT macros, because they return from the function; a
        // failure here is recorded and the setup goes on.
        EXPECT_TRUE(r.ok) << r.value.dump();
        images = r.value.value("images", Json::object());
        token = r.value.value("token", "");
    }
    // A target's address without its version, or "" when it has none.
    std::string address(const std::string& target) const {
        // The null default makes a target that is missing from the map look like a refused one.
        // Tests that must tell them apart read images directly.
        const Json& url = images.value(target, Json());
        return url.is_string() ? url.get<std::string>().substr(0, url.get<std::string>().find('?')) : "";
    }
};

TEST(ImageGrant, NamesOnlyFilesInsideTheWorkingTree) {
    GrantFixture f;
    ASSERT_EQ(f.token.size(), 32u);
    EXPECT_EQ(f.address("img/shot.png"), "/image/" + f.token + "/docs/img/shot.png");
    EXPECT_EQ(f.address("../shared/up.png"), "/image/" + f.token + "/shared/up.png");  // ../ inside the repository
    EXPECT_TRUE(f.images.value("fake.png", Json()).is_string());  // granted, refused when served (not an image)
    // The default "absent" is not null, so a target left out of the map fails too: refused targets
    // must be listed, with null.
    for (const char* refused : {"escape.png", "missing.png", "%2e%2e/shared/up.png"})
        EXPECT_TRUE(f.images.value(refused, Json("absent")).is_null()) << refused;
    // The target outside the repository contains a random folder name, so it is found by the word
    // "secret" in it.
    for (auto& [target, url] : f.images.items())
        EXPECT_TRUE(target.find("secret") == std::string::npos || url.is_null()) << target;
    EXPECT_EQ(f.images.size(), 7u);  // each distinct target once
}

TEST(ImageGrant, ServesTheGrantedPathsToTheGrantedWindowOnly) {
    GrantFixture f;
    ImageGrants& grants = f.h.ctx.image_grants;
    // Another window with a grant of its own.
    const std::string other_token = [&] {
        auto r = f.h.call("allow_local_images", {{"path", f.doc}}, "markdown-other");
        return r.value.value("token", "");
    }();
    ASSERT_FALSE(other_token.empty());
    // Both windows show the same document, so different tokens prove that a grant belongs to a
    // window and not to a file.
    ASSERT_NE(other_token, f.token);
    // The encoded column is the part of an address after the token, still percent-encoded. A
    // borrowed token and an invented one get the same reason, so the answer does not reveal
    // whether a token exists. README.md lies inside the root and is still refused, as the document
    // does not name it as an image.
    struct Case {
        std::string label, token, encoded, result;
    } cases[] = {
        {"markdown-test", f.token, "docs/img/shot.png", "image/png"},
        {"markdown-test", f.token, "shared/up.png", "image/png"},
        {"markdown-test", f.token, "docs/fake.png", "refused: not an image"},
        {"markdown-other", f.token, "docs/img/shot.png", "refused: no such grant for this window"},
        {"markdown-test", other_token, "docs/img/shot.png", "refused: no such grant for this window"},
        {"markdown-test", "0123456789abcdef0123456789abcdef", "docs/img/shot.png", "refused: no such grant for this window"},
        {"markdown-test", f.token, "docs/img/unnamed.png", "refused: not named by the document"},
        {"markdown-test", f.token, "docs/README.md", "refused: not named by the document"},
        {"markdown-test", f.token, "../../../../etc/passwd", "refused: not named by the document"},
        {"markdown-test", f.token, "docs/%2e%2e/shared/up.png", "refused: malformed path"},
        {"markdown-test", f.token, "docs/img%2fshot.png", "refused: malformed path"},
        {"markdown-test", f.token, "docs/img/shot%252epng", "refused: malformed path"},
        {"markdown-test", f.token, "docs/img/shot.png%00", "refused: malformed path"},
        {"markdown-test", f.token, "docs/escape.png", "refused: not named by the document"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(opened(grants.open(c.label, c.token, c.encoded)), c.result) << c.label << " " << c.encoded;
    EXPECT_TRUE(grants.owned_by(f.token, "markdown-test"));
    EXPECT_FALSE(grants.owned_by(f.token, "markdown-other"));

    // A closed window's grant is gone.
    grants.drop_window("markdown-other");
    EXPECT_EQ(opened(grants.open("markdown-other", other_token, "docs/img/shot.png")), "refused: no such grant for this window");
    f.h.settle();
}

// A new rendering of an unchanged document keeps its addresses, so the page shows its images again
// at once; a changed image gets a new version and a document naming other files a new token.
TEST(ImageGrant, AddressesChangeWithTheFilesOnly) {
    GrantFixture f;
    // No label is passed, so this uses the harness's default window. The comparisons with f.token
    // need that to be markdown-test, the window the fixture used.
    auto grant = [&] { return f.h.call("allow_local_images", {{"path", f.doc}}).value; };
    const Json same = grant();
    EXPECT_EQ(same["token"], f.token);
    EXPECT_EQ(same["images"], f.images);

    // Leaves the access time alone and sets the modification time to a fixed past second. Size and
    // content stay the same, so a new version can come only from that time.
    struct timespec times[2] = {{0, UTIME_OMIT}, {1'000'000'000, 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, (f.repo + "/docs/img/shot.png").c_str(), times, 0), 0);
    const Json touched = grant();
    EXPECT_EQ(touched["token"], f.token);
    EXPECT_NE(touched["images"]["img/shot.png"], f.images["img/shot.png"]);
    EXPECT_EQ(touched["images"]["../shared/up.png"], f.images["../shared/up.png"]);

    f.h.dir.write("docs/README.md", "![only](img/unnamed.png)\n");
    const Json other = grant();
    ASSERT_NE(other["token"], f.token);
    // The new grant replaces the window's old one, so addresses from the previous rendering stop
    // working at once.
    EXPECT_EQ(opened(f.h.ctx.image_grants.open("markdown-test", f.token, "docs/img/shot.png")), "refused: no such grant for this window");
    EXPECT_EQ(opened(f.h.ctx.image_grants.open("markdown-test", other["token"], "docs/img/shot.png")), "refused: not named by the document");
    EXPECT_EQ(opened(f.h.ctx.image_grants.open("markdown-test", other["token"], "docs/img/unnamed.png")), "image/png");
    f.h.settle();
}

TEST(ImageGrant, DocumentOutsideAnyRepositoryIsConfinedToItsFolder) {
    Harness h;
    const std::string base = real(h.dir.path);
    std::filesystem::create_directories(base + "/docs");
    h.dir.write("up.png", kPng);
    h.dir.write("docs/here.png", kPng);
    const std::string doc = h.dir.write("docs/README.md", "![a](here.png) ![b](../up.png)\n");
    auto r = h.call("allow_local_images", {{"path", doc}});
    ASSERT_TRUE(r.ok) << r.value.dump();
    EXPECT_TRUE(r.value["images"]["here.png"].is_string());
    // The same kind of target is granted in the fixture above. Here there is no .git folder, so
    // the root is docs and one step up already leaves it.
    EXPECT_TRUE(r.value["images"]["../up.png"].is_null());
    h.settle();
}

// A grant reads the rendering the window was given, so a refresh with images allowed (every save
// in an editor) renders the document once, not twice. A same-length change within the second is
// not seen by the cache: the grant names what the window shows, not what the disk now says.
TEST(ImageGrant, TheViewersCachedRenderingIsUsed) {
    Harness h;
    h.dir.write("here.png", kPng);
    h.dir.write("else.png", kPng);
    const std::string doc = h.dir.write("README.md", "![a](here.png)\n");
    // Both versions of the document are 15 bytes long and get this same time, so neither size nor
    // modification time gives the change away.
    struct timeval second[2] = {{1700000000, 0}, {1700000000, 0}};
    ASSERT_EQ(::utimes(doc.c_str(), second), 0);
    ASSERT_TRUE(h.call("render_file_to_html", {{"path", doc}, {"theme", "dark"}, {"targets", true}}).ok);
    h.dir.write("README.md", "![a](else.png)\n");
    ASSERT_EQ(::utimes(doc.c_str(), second), 0);
    // The theme matches that of the rendering above, so the cached entry can serve this call as
    // well.
    auto r = h.call("allow_local_images", {{"path", doc}, {"theme", "dark"}});
    ASSERT_TRUE(r.ok) << r.value.dump();
    EXPECT_TRUE(r.value["images"]["here.png"].is_string()) << r.value.dump();
    EXPECT_FALSE(r.value["images"].contains("else.png"));
    // A second rendering under another key would have added an entry.
    EXPECT_EQ((*h.ctx.state.render_cache->lock())->size(), 1u);
    h.settle();
}

TEST(ImageGrant, AlwaysIsKeptApartFromThePreferencesRecord) {
    Harness h;
    EXPECT_EQ(h.call("get_local_images_always").value, false);
    ASSERT_TRUE(h.call("save_preferences", {{"preferences", {{"theme", "dark"}, {"window_width", 900}, {"window_height", 800}, {"font_size", nullptr}, {"word_wrap", nullptr}, {"show_line_numbers", nullptr}}}}).ok);
    ASSERT_TRUE(h.call("set_local_images_always", {{"always", true}}).ok);
    EXPECT_EQ(h.call("get_local_images_always").value, true);
    // Reads the stored file itself, because the commands would not show whether the setting sits
    // beside the preferences or inside them.
    const Json stored = Json::parse(quillora::testing::slurp(h.ctx.store.file_path()));
    EXPECT_EQ(stored["show_local_images"], true);
    EXPECT_EQ(stored["preferences"]["theme"], "dark");
    // The six fields saved above and nothing more: the image setting did not slip into the record.
    EXPECT_EQ(stored["preferences"].size(), 6u);
    ASSERT_TRUE(h.call("set_local_images_always", {{"always", false}}).ok);
    EXPECT_EQ(h.call("get_local_images_always").value, false);
}

}  // namespace
