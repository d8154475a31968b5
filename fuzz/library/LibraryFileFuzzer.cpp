// The library.tsv reader on arbitrary text; the writer's text of what was read must read back to the
// same text (numbers and escapes survive a second round).
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "library/LibraryFile.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const velm::LibraryFileContent content = velm::parseLibraryFile(std::string_view(reinterpret_cast<const char*>(data), size));
    const std::string text = velm::formatLibraryFile(content.folders, content.tracks);
    const velm::LibraryFileContent again = velm::parseLibraryFile(text);
    if (velm::formatLibraryFile(again.folders, again.tracks) != text) std::abort();
    return 0;
}
