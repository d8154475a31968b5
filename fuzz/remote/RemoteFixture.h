// What both remote fuzzers run against: a library and a karaoke index in a private temporary folder
// (removed at the end) and the phone API over them.
#pragma once

#include <stdlib.h>

#include <filesystem>
#include <memory>
#include <string>
#include <system_error>

#include "library/KaraokeIndex.h"
#include "library/Library.h"
#include "remote/RemoteControl.h"

namespace velm::fuzz {

struct RemoteFixture {
    // prefix: the temporary folder's name before its random part.
    explicit RemoteFixture(const std::string& prefix) {
        std::string pattern = "/tmp/" + prefix + "_XXXXXX";
        dir = ::mkdtemp(pattern.data()) != nullptr ? pattern : "/tmp";
        library = std::make_unique<Library>(dir);
        karaoke = std::make_unique<KaraokeIndex>(dir / "karaoke.txt", dir / "lyrics");
        control = std::make_unique<RemoteControl>(library.get(), karaoke.get());
    }
    RemoteFixture(const RemoteFixture&) = delete;
    RemoteFixture& operator=(const RemoteFixture&) = delete;
    virtual ~RemoteFixture() {
        control.reset();
        karaoke.reset();
        library.reset();
        std::error_code error;
        if (dir != "/tmp") std::filesystem::remove_all(dir, error);
    }

    std::filesystem::path dir;
    std::unique_ptr<Library> library;
    std::unique_ptr<KaraokeIndex> karaoke;
    std::unique_ptr<RemoteControl> control;
};

}  // namespace velm::fuzz
