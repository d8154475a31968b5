// The maker's donation page on the payment service: build settings, empty in a build without one.
#pragma once

#include <string>
#include <string_view>

namespace velm::donation {

extern const std::string_view kPageUrl;
extern const std::string_view kServiceName;

// The page for a fixed amount in euros: kPageUrl + "/" + amount + "EUR"; empty without a page.
std::string urlForAmount(int amount);

}  // namespace velm::donation
