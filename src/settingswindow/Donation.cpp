#include "settingswindow/Donation.h"

namespace velm::donation {

const std::string_view kPageUrl = VELM_DONATION_URL;
const std::string_view kServiceName = VELM_PAYMENT_SERVICE;

std::string urlForAmount(int amount) {
    if (kPageUrl.empty()) return {};  // "/5EUR" alone would be no address
    return std::string(kPageUrl) + "/" + std::to_string(amount) + "EUR";
}

}  // namespace velm::donation
