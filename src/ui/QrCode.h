// One cached QR code of a text (the remote control's address) and its drawing as dark modules on a
// white plate with a four-module quiet zone. The corner code and the party card share one; the
// settings window's remote page keeps its own. A different text encodes once. Main thread.
#pragma once

#include <imgui.h>

#include <string>
#include <vector>

namespace velm {

class QrCode {
public:
    // Encodes `text` at error correction level medium (boosted), versions 1 to 40, unless it is the
    // cached text. A text too long for a code leaves no code (size 0) and logs one line, without the
    // text (the address carries the phones' access token).
    void update(const std::string& text);
    // Draws the cached code into a square plate of the largest whole module size that fits `size`;
    // nothing without a code or at opacity 0. `scale` rounds the plate's corners.
    void draw(ImDrawList* list, ImVec2 pos, float size, float opacity, float scale) const;

    bool dark(int x, int y) const { return modules[static_cast<std::size_t>(y * size + x)]; }

    std::string text;           // what the cached code encodes
    int size = 0;               // modules per side; 0 = no code
    std::vector<bool> modules;  // size x size, row-major, true = dark
    int encodings = 0;          // how many times a new text was encoded
};

}  // namespace velm
