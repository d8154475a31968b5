// Pieces of the phone API's JSON answers, shared with tests and the web app's server side.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace velm::remote {

// Appends text as a JSON string of valid UTF-8: control characters escaped, text that is no UTF-8
// read as Latin-1.
void appendJson(std::string& out, std::string_view text);
// A path's native bytes, which are UTF-8 on this system; phones send them back in `f`.
std::string utf8(const std::filesystem::path& path);
// Whether a path can go to a phone and come back: its bytes are valid UTF-8.
bool offeredToPhones(const std::filesystem::path& path);
// The tag that lets a phone recognise its own wishes: FNV-1a of the guest id, eight hex digits.
std::string guestTag(std::string_view guestId);
// A guest id the phone chose: 8 to 32 ASCII letters or digits.
bool validGuestId(std::string_view id);

}  // namespace velm::remote
