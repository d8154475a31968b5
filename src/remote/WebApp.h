// The phone web app: one self-contained page (style and script inline) served at "/".
#pragma once

#include <string>

namespace velm::remote {

// The page text.
const std::string& phonePage();
// The page's Content-Security-Policy: its one inline script is allowed by its SHA-256 hash, so no
// other script (and no handler in the markup) can run.
const std::string& phonePagePolicy();

}  // namespace velm::remote
