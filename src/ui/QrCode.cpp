/*
 * Turns a text into a grid of modules once and draws that grid as often as needed. Updating
 * replaces the cached grid only for a different text; drawing reads the cache and changes nothing,
 * so an update has to come first.
 */
#include "ui/QrCode.h"

#include "core/Log.h"
#include "ui/OverlayDraw.h"

#include <qrcodegen.hpp>

#include <cmath>
#include <stdexcept>

namespace velm {

void QrCode::update(const std::string& newText) {
    // A text that failed to encode stays cached as well, so it is neither retried nor logged again
    // every frame.
    if (newText == text) return;
    text = newText;
    // Emptied before encoding, so that an exception leaves a consistent "no code" state that
    // drawing skips.
    size = 0;
    modules.clear();
    ++encodings;
    try {
        const auto segments = qrcodegen::QrSegment::makeSegments(text.c_str());
        // The -1 lets the library choose the mask pattern itself.
        const auto code = qrcodegen::QrCode::encodeSegments(segments, qrcodegen::QrCode::Ecc::MEDIUM, 1, 40, -1, true);
        size = code.getSize();
        modules.assign(static_cast<std::size_t>(size * size), false);
        for (int y = 0; y < size; ++y) {
            for (int x = 0; x < size; ++x) modules[static_cast<std::size_t>(y * size + x)] = code.getModule(x, y);
        }
    } catch (const std::length_error&) {
        // qrcodegen reports a text beyond version 40 only by throwing.
        log::warn("Adresse zu lang für einen QR-Code ({} Bytes)", text.size());
    }
}

void QrCode::draw(ImDrawList* list, ImVec2 pos, float side, float opacity, float scale) const {
    if (size <= 0 || opacity <= 0) return;
    // The 8 is the quiet zone, four modules on each side. Whole-pixel modules avoid uneven edges:
    // size 25 in a side of 200 gives floor(200 / 33) = 6 and a plate of 198.
    const float m = std::floor(side / static_cast<float>(size + 8));
    const float plate = m * static_cast<float>(size + 8);
    list->AddRectFilled(pos, ImVec2(pos.x + plate, pos.y + plate), ui::rgbAlpha(255, 255, 255, opacity), 8 * scale);
    if (ui::alphaByte(opacity) == 0) return;
    const ImU32 ink = ui::rgbAlpha(11, 11, 22, opacity);
    for (int y = 0; y < size; ++y) {
        for (int x = 0; x < size; ++x) {
            if (!dark(x, y)) continue;
            const ImVec2 corner(pos.x + static_cast<float>(x + 4) * m, pos.y + static_cast<float>(y + 4) * m);
            list->AddRectFilled(corner, ImVec2(corner.x + m, corner.y + m), ink);
        }
    }
}

}  // namespace velm
