// What an updater is built from: the manifest address, the running executable, the signing key and
// the file layer. The program uses the built-in setup; tests hand in their own key, a fake install
// folder and a failing file layer here, never through the environment or the settings.
#pragma once

#include <filesystem>
#include <string>

#include "update/FileLayer.h"
#include "update/Signature.h"

namespace velm::update {

struct UpdaterSetup {
    std::string manifestUrl;
    std::filesystem::path exePath;
    PublicKey publicKey{};
    FileLayer* files = nullptr;  // not owned; outlives the updater

    // VELMORIA_UPDATE_URL or the built-in address, the running executable, kPublicKey, the real files.
    static UpdaterSetup builtIn();
};

// The manifest address: VELMORIA_UPDATE_URL when set and not empty, else the built-in https address.
std::string manifestAddress();

// The publisher's product page, offered when the manifest names no https page.
std::string productPage();

}  // namespace velm::update
