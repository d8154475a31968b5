// Velmoria's entry point: the command line decides the run; exit codes 0 normal end, 1 failure or
// an unexpected error, 2 usage text shown.
#include "app/Application.h"
#include "app/LaunchOptions.h"
#include "update/Relaunch.h"

#include <cstdio>
#include <exception>
#include <utility>

namespace {

constexpr int kExitFailure = 1;
constexpr int kExitUsage = 2;

int run(int argc, char** argv) {
    auto options = velm::parseLaunchOptions(argc, argv);
    if (!options) {
        std::puts(velm::usageText().c_str());
        return kExitUsage;
    }
    int code = 0;
    {
        velm::Application application(std::move(*options));
        code = application.run();
    }
    // An installed update starts only after everything of this run has shut down and saved.
    const std::filesystem::path relaunch = velm::update::takeRelaunchRequest();
    if (!relaunch.empty()) velm::update::execRelaunch(relaunch);
    return code;
}

}  // namespace

int main(int argc, char** argv) {
    try {
        return run(argc, argv);
    } catch (const std::exception& error) {
        std::fprintf(stderr, "Unerwarteter Fehler: %s\n", error.what());
        return kExitFailure;
    }
}
