// Backend latencies seen at the command boundary (request dispatched -> answer delivered):
// render_file_to_html for 1 MB Markdown uncached and cached and for 10 MB uncached, and the time
// from a file's last write to "file-changed" leaving the backend (debounce plus notifier latency).
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <mutex>
#include <optional>
#include <thread>

#include "core/app/commands.hpp"
#include "core/documents/render_service.hpp"
#include "fake_shell.hpp"

using Clock = std::chrono::steady_clock;
using quillora::Json;

namespace {

double ms_since(Clock::time_point t) { return std::chrono::duration<double, std::milli>(Clock::now() - t).count(); }

// Repeats a numbered section until the text is long enough, then cuts it to exactly the size asked
// for. The cut may fall in the middle of a section, but the text is all ASCII, so it never splits
// a character.
std::string markdown_of_size(size_t bytes) {
    std::string out;
    int n = 0;
    while (out.size() < bytes) {
        out += "## Section " + std::to_string(++n) + "\n\nSome *emphasis*, `code`, a [link](https://example.org) and **bold** text.\n\n";
        out += "- item one\n- item two\n\n| a | b |\n|---|---|\n| 1 | 2 |\n\n```cpp\nint main() { return 0; }\n```\n\n";
    }
    out.resize(bytes);
    return out;
}

struct Bench {
    quillora::testing::FakeShell shell;
    quillora::Runtime runtime{2, 4};
    std::string dir;
    // Built from shell and runtime, so it must stay declared after them.
    quillora::AppContext ctx{shell, runtime, {}, std::string("/tmp")};
    // Runs before any member is destroyed, so the runtime shuts down while ctx and shell still
    // exist.
    ~Bench() { runtime.shutdown(); }

    // Milliseconds from dispatch to answer.
    double call(const std::string& command, const Json& args) {
        // Guards result, which the callback may set from another thread than the one polling
        // below.
        std::mutex m;
        std::optional<quillora::CommandResult> result;
        auto start = Clock::now();
        quillora::dispatch(ctx, "markdown-bench", command, args, [&](quillora::CommandResult r) {
            std::lock_guard<std::mutex> l(m);
            result = std::move(r);
        });
        for (;;) {
            // This thread stands in for the GUI thread, so each pass runs its pending work before
            // looking for the answer. There is no timeout: a command that never answers keeps the
            // loop going.
            shell.run_gui();
            {
                std::lock_guard<std::mutex> l(m);
                if (result) break;
            }
            std::this_thread::yield();
        }
        double elapsed = ms_since(start);
        // A failed command is reported, yet its time is still returned and counts in the caller's
        // figures.
        if (!result->ok) std::fprintf(stderr, "%s failed: %s\n", command.c_str(), result->value.dump().c_str());
        return elapsed;
    }
};

// Sorts a copy, so the caller's order is kept. For an even count this is the upper of the two
// middle values: with 20 samples v[10], the eleventh smallest. v must not be empty.
double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

}  // namespace

int main() {
    char tmpl[] = "/tmp/quillora-bench-XXXXXX";
    std::string dir = ::mkdtemp(tmpl);
    Bench b;
    for (size_t mb : {1, 10}) {
        std::string path = dir + "/doc" + std::to_string(mb) + ".md";
        // The temporary stream closes at the end of the statement, so the file is complete before
        // it is rendered. For mb = 1 the size is 1,048,576 bytes.
        std::ofstream(path) << markdown_of_size(mb << 20);
        std::vector<double> uncached, cached;
        for (int i = 0; i < 3; ++i) {
            quillora::invalidate_cache_for_path(b.ctx, path);
            uncached.push_back(b.call("render_file_to_html", {{"path", path}, {"theme", "light"}}));
        }
        for (int i = 0; i < 20; ++i) cached.push_back(b.call("render_file_to_html", {{"path", path}, {"theme", "light"}}));
        std::printf("render %2zu MB Markdown: uncached %.1f ms (median of 3), cached median %.2f ms, min %.2f ms (of 20)\n", mb,
                    median(uncached), median(cached), *std::min_element(cached.begin(), cached.end()));
    }

    std::string watched = dir + "/watched.md";
    std::ofstream(watched) << "start";
    b.shell.create_window({"w", "index.html", "", 1, 1, true, std::nullopt});
    b.call("start_file_watcher", {{"filePath", watched}, {"windowLabel", "w"}});
    std::vector<double> latency;
    for (int i = 0; i < 10; ++i) {
        // Counted before the write, so an event that comes at once still ends the wait below.
        size_t before = b.shell.emitted.size();
        std::ofstream(watched) << "change " << i;
        // Taken after the stream has closed, so the time spent writing is left out.
        auto written = Clock::now();
        while (b.shell.emitted.size() == before) {
            b.shell.run_gui();
            std::this_thread::sleep_for(std::chrono::microseconds(100));
        }
        latency.push_back(ms_since(written));
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    std::printf("last write -> file-changed: median %.1f ms, max %.1f ms (debounce 250 ms included)\n", median(latency),
                *std::max_element(latency.begin(), latency.end()));
    std::string cleanup = "rm -rf '" + dir + "'";
    return std::system(cleanup.c_str()) == 0 ? 0 : 1;
}
