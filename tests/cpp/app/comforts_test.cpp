// The desktop comforts of the backend: the zoom kept in `font_size`, the recent documents under a
// key of their own, and export driven through the page and the shell's dialog and PDF printing.
#include <gtest/gtest.h>

#include <filesystem>

#include "core/documents/export.hpp"
#include "core/documents/recent_files.hpp"
#include "core/preferences/preferences.hpp"
#include "core/preferences/zoom.hpp"
#include "core/windows/windows.hpp"
#include "harness.hpp"

using namespace quillora;
using quillora::testing::Harness;
using quillora::testing::slurp;

namespace {

// An empty result means the record was read and holds no size. If `get_preferences` gives its
// other alternative, `std::get` throws and gtest reports the test as failed.
std::optional<uint16_t> stored_font_size(Harness& h) { return std::get<AppPreferences>(get_preferences(h.ctx)).font_size; }

}  // namespace

// Stored sizes first go through `usable_font_size`, which turns an absent one into 16 and brings
// the rest within 8 to 48. `changed_font_size` then moves to the next step in the wanted
// direction. A size between two steps is kept until a change: 17 stays usable, goes up to 18 and
// down to 16.
TEST(Zoom, StepsBetweenHalfAndThreeTimesAndStoredSizesAreBroughtInside) {
    struct Case {
        std::optional<uint16_t> stored;
        // `in` and `out` are the sizes one step away from `usable`, not from `stored`. A stored 0
        // counts as 8, so zooming in gives 10.
        uint16_t usable, in, out;
    };
    const Case cases[] = {
        {std::nullopt, 16, 18, 14},  // never zoomed: 100 %
        {16, 16, 18, 14},
        {17, 17, 18, 16},            // between two steps: the next step either way
        {48, 48, 48, 40},            // the largest stays
        {8, 8, 10, 8},               // the smallest stays
        {0, 8, 10, 8},               // out of bounds, as another program may have written it
        {65535, 48, 48, 40},
    };
    for (const Case& c : cases) {
        // The stored value names the row in a failure message, since the loop runs the same four
        // checks for each row.
        const std::string what = c.stored ? std::to_string(*c.stored) : "absent";
        EXPECT_EQ(usable_font_size(c.stored), c.usable) << what;
        EXPECT_EQ(changed_font_size(usable_font_size(c.stored), ZoomChange::In), c.in) << what;
        EXPECT_EQ(changed_font_size(usable_font_size(c.stored), ZoomChange::Out), c.out) << what;
        // Reset leads to 16 from any size in the table, also from the two ends where In or Out no
        // longer moves.
        EXPECT_EQ(changed_font_size(usable_font_size(c.stored), ZoomChange::Reset), 16) << what;
    }
    // The factor is the size divided by 16, the size that stands for 100 %: 24 / 16 = 1.5.
    EXPECT_DOUBLE_EQ(zoom_factor(24), 1.5);
}

TEST(Zoom, AChangeIsKeptInFontSizeAloneAndAppliedAtTheNextStart) {
    Harness h;
    // Some fields hold values and others null, so the later comparison would show a zoom that
    // drops, fills in or resets a neighbour. With `font_size` null the first change starts from
    // 16.
    Json dark = Json::parse(R"({"theme":"dark","window_width":1000,"window_height":700,"font_size":null,"word_wrap":true,"show_line_numbers":null})");
    ASSERT_TRUE(h.call("save_preferences", {{"preferences", dark}}).ok);
    // An empty result means the change went through. The two steps lead from 16 to 18 and from 18
    // to 20.
    ASSERT_EQ(change_zoom(h.ctx, ZoomChange::In), std::nullopt);
    ASSERT_EQ(change_zoom(h.ctx, ZoomChange::In), std::nullopt);
    EXPECT_EQ(stored_font_size(h), 20);
    Json expected = dark;
    expected["font_size"] = 20;
    EXPECT_EQ(h.call("get_preferences").value, expected) << "the other preferences stay as they were";
    // Read from the file itself and with no explicit save before it, so a change that lived in
    // memory alone would fail here.
    EXPECT_EQ(Json::parse(slurp(h.data.file(".quillora.dat")))["preferences"]["font_size"], 20) << "saved at once";

    // A second harness with a data folder of its own plays the next start. The file is copied
    // before `apply_stored_zoom` reads the size, and `copy_file` throws if the target already
    // exists, so the new harness must not have written one by then.
    Harness again;
    std::filesystem::copy_file(h.data.file(".quillora.dat"), again.data.file(".quillora.dat"));
    apply_stored_zoom(again.ctx);
    ASSERT_EQ(again.shell.zooms.size(), 1u);
    // 20 / 16 = 1.25, the size the first harness left behind.
    EXPECT_DOUBLE_EQ(again.shell.zooms[0].factor, 1.25);
    EXPECT_FALSE(again.shell.zooms[0].announce) << "the start is not announced";
}

// Twelve documents are noted in the order d0 to d11, which leaves d11 down to d2 in the list; d0
// and d1 have dropped off the end. Noting d5 again moves it to the front instead of adding a
// second entry, so the length stays ten and nothing else drops off.
TEST(RecentFiles, MostRecentFirstWithoutRepeatsAndNoMoreThanTen) {
    Harness h;
    std::vector<std::string> docs;
    for (int i = 0; i < 12; ++i) docs.push_back(h.dir.write("d" + std::to_string(i) + ".md", "x"));
    for (const auto& d : docs) ASSERT_TRUE(h.call("note_recent_file", {{"path", d}}).ok);
    ASSERT_TRUE(h.call("note_recent_file", {{"path", docs[5]}}).ok);  // opened again: up to the top
    std::vector<std::string> expected = {docs[5], docs[11], docs[10], docs[9], docs[8], docs[7], docs[6], docs[4], docs[3], docs[2]};
    EXPECT_EQ(stored_recent_files(h.ctx), expected);
    // A relative or empty path is answered with ok and simply not listed, so the page gets no
    // error for a document that has no lasting path. A path of the wrong type, as in the last
    // check, is refused.
    EXPECT_TRUE(h.call("note_recent_file", {{"path", "relative.md"}}).ok);
    EXPECT_TRUE(h.call("note_recent_file", {{"path", ""}}).ok);
    EXPECT_EQ(stored_recent_files(h.ctx), expected) << "only absolute paths are listed";
    EXPECT_FALSE(h.call("note_recent_file", {{"path", 3}}).ok);
}

// Two readers of the list are told apart here. `stored_recent_files` gives what is kept without
// looking at the disk, so it still names the removed file. `recent_files_for_showing` leaves out
// missing files and also stores the shortened list, which the next `stored_recent_files` shows.
TEST(RecentFiles, MissingFilesLeaveTheListWhenItIsShownAndThePreferencesStayAsTheyAre) {
    Harness h;
    const std::string kept = h.dir.write("kept.md", "x"), gone = h.dir.write("gone.md", "x");
    ASSERT_EQ(note_recent_file(h.ctx, kept), std::nullopt);
    ASSERT_EQ(note_recent_file(h.ctx, gone), std::nullopt);
    std::filesystem::remove(gone);
    // `gone` was noted last and so stands first, although it no longer exists.
    EXPECT_EQ(stored_recent_files(h.ctx), (std::vector<std::string>{gone, kept}));
    EXPECT_EQ(recent_files_for_showing(h.ctx), std::vector<std::string>{kept});
    EXPECT_EQ(stored_recent_files(h.ctx), std::vector<std::string>{kept});
    // Saving first makes the file hold the shortened list before it is parsed below.
    ASSERT_EQ(h.ctx.store.save(), std::nullopt);
    Json file = Json::parse(slurp(h.data.file(".quillora.dat")));
    EXPECT_EQ(file["recent_files"], Json::array({kept}));
    EXPECT_FALSE(file.contains("preferences")) << "listing a document writes no preferences record";

    // A list another program wrote in some other shape is read for what it holds.
    ASSERT_EQ(h.ctx.store.set(kRecentFilesKey, Json::parse(R"([1, null, ")" + kept + R"(", ")" + kept + R"("])")), std::nullopt);
    // Of `[1, null, kept, kept]` one entry is left: values that are not strings are passed over
    // and the repeat is dropped.
    EXPECT_EQ(stored_recent_files(h.ctx), std::vector<std::string>{kept});
    // A value that is no array at all reads as an empty list, and the next noted document replaces
    // it with a proper one.
    ASSERT_EQ(h.ctx.store.set(kRecentFilesKey, Json::object()), std::nullopt);
    EXPECT_TRUE(stored_recent_files(h.ctx).empty());
    EXPECT_EQ(note_recent_file(h.ctx, kept), std::nullopt);
    EXPECT_EQ(stored_recent_files(h.ctx), std::vector<std::string>{kept});
}

// The last dot of the file name starts the extension, unless it is the name's first character. So
// `archive.tar.md` loses `.md` alone, and `.hidden` keeps its whole name and gains `.html`. A path
// that ends in a slash has no name to build on and gets `document`.
TEST(Export, SuggestsTheDocumentsFolderAndNameWithTheFormatsExtension) {
    const std::pair<std::string, std::string> cases[] = {
        {"/d/notes.md", "/d/notes.html"},
        {"/d/archive.tar.md", "/d/archive.tar.html"},
        {"/d/README", "/d/README.html"},
        {"/d.v2/README", "/d.v2/README.html"},  // a dot of the folder is not the extension's
        {"/d/.hidden", "/d/.hidden.html"},
        {"/d/", "/d/document.html"},
    };
    for (const auto& [document, suggested] : cases) EXPECT_EQ(suggested_export_path(document, ExportFormat::Html), suggested) << document;
    EXPECT_EQ(suggested_export_path("/d/notes.md", ExportFormat::Pdf), "/d/notes.pdf");
}

// Starts each test with one focused window that shows `note.md`. An export is a chain of questions
// to the page: the fake shell stores each in `asked` with its continuation, and nothing goes on
// until the test calls `answer`. A test therefore has to answer in the order the export asks.
struct ExportFixture : ::testing::Test {
    Harness h;
    std::string label;
    std::string doc;

    void SetUp() override {
        doc = h.dir.write("note.md", "# Note\n");
        ASSERT_TRUE(create_window_with_file(h.ctx, doc).ok);
        label = h.shell.windows[0].first;
        // `export_document` works on the window that has the focus. Without this it would ask the
        // page nothing.
        h.shell.active = label;
    }
    // Answers the page's oldest open question.
    void answer(bool ok, Json value) {
        ASSERT_FALSE(h.shell.asked.empty());
        // The question is moved out and erased before its continuation runs, because that may ask
        // the next one. The push could reallocate `asked` under a reference still in use, and a
        // later erase would have to find the right entry again.
        auto asked = std::move(h.shell.asked.front());
        h.shell.asked.erase(h.shell.asked.begin());
        asked.answer(PageAnswer{ok, std::move(value)});
        h.settle();
    }
    // Picks the messages shown to the reader out of the evaluated scripts; `rfind` at position 0
    // tests for a prefix. Other scripts, such as the one that restores the page after a PDF, are
    // left out.
    std::vector<std::string> alerts() {
        std::vector<std::string> out;
        for (const auto& [l, script] : h.shell.evaluated)
            if (script.rfind("alert(", 0) == 0) out.push_back(script);
        return out;
    }
};

TEST_F(ExportFixture, HtmlFromThePageIsWrittenWhereTheReaderChose) {
    // The name differs from the suggested `note.html`, so a write to the suggestion instead of the
    // chosen path would be noticed.
    const std::string target = h.dir.file("out.html");
    h.shell.save_answer = target;
    export_document(h.ctx, ExportFormat::Html);
    EXPECT_EQ(h.shell.asked.at(0).script, "window.__quilloraExport ? window.__quilloraExport.describe() : null");
    answer(true, Json{{"path", doc}, {"kind", "markdown"}});
    EXPECT_EQ(h.shell.save_suggested, h.dir.file("note.html"));
    EXPECT_EQ(h.shell.dialog_filters.at(0).extensions, (std::vector<std::string>{"html", "htm"}));
    // The second answer is the finished HTML text, which must reach the file byte for byte.
    answer(true, "<!DOCTYPE html><p>Note</p>");
    EXPECT_EQ(slurp(target), "<!DOCTYPE html><p>Note</p>");
    EXPECT_TRUE(alerts().empty());
}

TEST_F(ExportFixture, TheReaderIsToldWhyNothingWasWrittenAndTheDocumentIsNeverReplaced) {
    struct Case {
        const char* what;
        Json shown;
        std::optional<std::string> chosen;
        const char* told;  // empty: nothing said
    };
    const std::string missing_folder = h.dir.file("no/such/out.html");
    const Case cases[] = {
        {"an empty window", nullptr, std::nullopt, "This window shows no document to export."},
        {"a PDF", Json{{"path", "/d/a.pdf"}, {"kind", "pdf"}, {"refused", "Already a PDF."}}, std::nullopt, "Already a PDF."},
        {"a cancelled dialog", Json{{"path", doc}}, std::nullopt, ""},
        {"the document itself", Json{{"path", doc}}, doc, "The export would replace the document itself; choose another file."},
        {"a folder that is not there", Json{{"path", doc}}, missing_folder, "Failed to export as HTML to "},
    };
    for (const Case& c : cases) {
        // The harness is shared by the cases, so earlier alerts are cleared to let `alerts()`
        // return what this case said.
        h.shell.evaluated.clear();
        h.shell.save_answer = c.chosen;
        export_document(h.ctx, ExportFormat::Html);
        answer(true, c.shown);
        // A case that stops before the page is asked for its HTML leaves no open question, and
        // `answer` would fail on an empty list.
        if (!h.shell.asked.empty()) answer(true, "<p>x</p>");
        std::vector<std::string> said = alerts();
        if (*c.told) {
            ASSERT_EQ(said.size(), 1u) << c.what;
            EXPECT_NE(said[0].find(c.told), std::string::npos) << c.what << ": " << said[0];
        } else {
            EXPECT_TRUE(said.empty()) << c.what;
        }
    }
    // Checked after the whole table, so it also covers the case where the document itself was the
    // chosen target.
    EXPECT_EQ(slurp(doc), "# Note\n");
    h.shell.active.reset();
    export_document(h.ctx, ExportFormat::Html);
    EXPECT_TRUE(h.shell.asked.empty()) << "no window has the focus";
}

// The order matters: the page describes its document, the dialog gives the target, the page lays
// itself out for printing, and then the shell prints. The print ends through `done`, after which
// the page is put back.
TEST_F(ExportFixture, PdfIsPrintedByTheShellOnceThePageIsLaidOutAndThePageGoesBackAfter) {
    const std::string target = h.dir.file("note.pdf");
    h.shell.save_answer = target;
    export_document(h.ctx, ExportFormat::Pdf);
    answer(true, Json{{"path", doc}, {"kind", "markdown"}});
    EXPECT_EQ(h.shell.dialog_filters.at(0).extensions, std::vector<std::string>{"pdf"});
    EXPECT_EQ(h.shell.asked.at(0).script, "window.__quilloraExport.beforePdf()");
    EXPECT_TRUE(h.shell.pdf_prints.empty()) << "not before the page is ready";
    answer(true, nullptr);
    ASSERT_EQ(h.shell.pdf_prints.size(), 1u);
    EXPECT_EQ(h.shell.pdf_prints[0].label, label);
    EXPECT_EQ(h.shell.pdf_prints[0].path, target);
    // A text given to `done` is the print's error. The page must be restored after a failed print
    // as well.
    h.shell.pdf_prints[0].done(std::string("no space left"));
    // The size is unsigned, so with fewer than two scripts the index `size() - 2` below would wrap
    // around.
    ASSERT_GE(h.shell.evaluated.size(), 2u);
    // The restoring script is last but one, ahead of the alert, because an alert holds up the page
    // until it is dismissed.
    EXPECT_EQ(h.shell.evaluated[h.shell.evaluated.size() - 2].second, "window.__quilloraExport && window.__quilloraExport.afterPdf()");
    ASSERT_EQ(alerts().size(), 1u);
    EXPECT_NE(alerts()[0].find("Failed to export as PDF to " + target + ": no space left"), std::string::npos);

    // A page that could not get ready (its text did not load) is not printed.
    export_document(h.ctx, ExportFormat::Pdf);
    answer(true, Json{{"path", doc}, {"kind", "json"}});
    answer(false, "the document text did not load");
    // Still the one print of the first export. The earlier alert is also still recorded, which is
    // why the next check takes the last one.
    EXPECT_EQ(h.shell.pdf_prints.size(), 1u);
    EXPECT_NE(alerts().back().find("Failed to export as PDF: the document text did not load"), std::string::npos);
}

TEST(ViewPdf, ThePdfIsServedAsItsBytesUnderItsFileName) {
    Harness h;
    // The length is given because the bytes contain a NUL, where a plain C string would end: 8 + 1
    // + 6 = 15.
    const std::string pdf = h.dir.write("Annual report.pdf", std::string("%PDF-1.4\0binary", 15));
    CommandResult r = h.call("view_pdf", {{"path", pdf}});
    ASSERT_TRUE(r.ok);
    EXPECT_EQ(r.value, std::string("%PDF-1.4\0binary", 15));
    EXPECT_EQ(r.served_type, "application/pdf");
    EXPECT_EQ(r.served_name, "Annual report.pdf");
    CommandResult missing = h.call("view_pdf", {{"path", h.dir.file("missing.pdf")}});
    EXPECT_FALSE(missing.ok);
    // Only the start of the message is compared; the system's reason follows it.
    EXPECT_EQ(missing.value.get<std::string>().rfind("Failed to read file bytes: ", 0), 0u) << missing.value;
    EXPECT_TRUE(missing.served_type.empty());
}
