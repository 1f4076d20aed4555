/*
 * Turns the stored font size into a zoom factor and moves it along a fixed table of sizes. Sizes
 * are brought within bounds before they are used, so a damaged stored value cannot give an extreme
 * zoom. A change reads the preferences, steps the size, applies it to the windows and saves last.
 */
#include "core/preferences/zoom.hpp"

#include <algorithm>
#include <array>
#include <variant>

#include "core/preferences/preferences.hpp"

namespace quillora {
namespace {

// 50, 62.5, 75, 87.5, 100, 112.5, 125, 150, 175, 200, 250 and 300 %.
constexpr std::array<uint16_t, 12> kSteps = {8, 10, 12, 14, 16, 18, 20, 24, 28, 32, 40, 48};

}  // namespace

uint16_t usable_font_size(std::optional<uint16_t> stored) {
    if (!stored) return kBaseFontSize;
    return std::clamp(*stored, kSmallestFontSize, kLargestFontSize);
}

uint16_t changed_font_size(uint16_t current, ZoomChange change) {
    current = usable_font_size(current);
    switch (change) {
        case ZoomChange::Reset: return kBaseFontSize;
        case ZoomChange::In:
            // Takes the first strictly larger step, so the table must stay ascending. A size
            // between steps moves to its neighbour: 15 goes in to 16 and out to 14, while 48 finds
            // nothing larger and stays.
            for (uint16_t step : kSteps)
                if (step > current) return step;
            return kLargestFontSize;
        case ZoomChange::Out:
            for (auto it = kSteps.rbegin(); it != kSteps.rend(); ++it)
                if (*it < current) return *it;
            return kSmallestFontSize;
    }
    return current;
}

// The cast avoids integer division: 20 gives 1.25, not 1.
double zoom_factor(uint16_t font_size) { return static_cast<double>(font_size) / kBaseFontSize; }

void apply_stored_zoom(AppContext& ctx) {
    auto prefs = get_preferences(ctx);
    std::optional<uint16_t> stored;
    if (auto* p = std::get_if<AppPreferences>(&prefs)) stored = p->font_size;
    ctx.shell.set_zoom(zoom_factor(usable_font_size(stored)), false);
}

std::optional<std::string> change_zoom(AppContext& ctx, ZoomChange change) {
    auto current = get_preferences(ctx);
    AppPreferences prefs = std::holds_alternative<AppPreferences>(current) ? std::get<AppPreferences>(current) : AppPreferences{};
    uint16_t size = changed_font_size(usable_font_size(prefs.font_size), change);
    ctx.shell.set_zoom(zoom_factor(size), true);
    prefs.font_size = size;
    return save_preferences(ctx, prefs);
}

}  // namespace quillora
