// Release notes from a manifest drawn by the update block: the first byte picks the height limit, the
// rest is the Markdown; each input is drawn twice under a new key and once from the cache.
#include <cstddef>
#include <cstdint>
#include <string>

#include "ImGuiFrame.h"
#include "update/UpdateView.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static velm::test::ImGuiFrame frame;
    if (size == 0) return 0;
    const float maxHeight = static_cast<float>(data[0]) * 4.0f;
    const std::string notes(reinterpret_cast<const char*>(data + 1), size - 1);
    velm::update::UpdateView view;
    frame.frame([&] {
        view.notes("2.0.0", notes, maxHeight);
        view.notes("2.0.0", notes, maxHeight);
        view.notes("9.9.9", notes, 1e9f);
    });
    return 0;
}
