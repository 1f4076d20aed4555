#pragma once
// The zoom of every window, kept in the preferences' `font_size`: the size in CSS pixels at which
// the document's body text is shown, 16 being 100 %. Owns the zoom steps; a change is saved and
// applied to all windows at once, like the theme.
#include <cstdint>
#include <optional>

#include "core/app/context.hpp"

namespace quillora {

inline constexpr uint16_t kBaseFontSize = 16;
inline constexpr uint16_t kSmallestFontSize = 8;   // 50 %
inline constexpr uint16_t kLargestFontSize = 48;   // 300 %

enum class ZoomChange { In, Out, Reset };

// A stored size within the bounds (absent is the base size; one outside is brought inside).
uint16_t usable_font_size(std::optional<uint16_t> stored);
// The size one step away in the direction of the change, or the base size for Reset.
uint16_t changed_font_size(uint16_t current, ZoomChange change);
// The zoom factor a size stands for (16 -> 1.0).
double zoom_factor(uint16_t font_size);

// Applies the stored zoom to the windows without announcing it (at set-up).
void apply_stored_zoom(AppContext& ctx);
// Steps the zoom, saves it in the preferences, applies it to every window and announces it;
// the error text when the preferences cannot be saved (the zoom still applies).
std::optional<std::string> change_zoom(AppContext& ctx, ZoomChange change);

}  // namespace quillora
