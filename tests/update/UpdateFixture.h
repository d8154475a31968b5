// Shared pieces of the update tests: bytes from files, the zstd program, a signing key made at test
// time, a file layer whose n-th swap rename fails, and the files of a folder.
#pragma once

#include <gtest/gtest.h>
#include <sodium.h>

#include <array>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <system_error>
#include <string>
#include <vector>

#include "support/TempDir.h"
#include "update/FileLayer.h"
#include "update/Signature.h"

namespace velm::test {

using Bytes = std::vector<std::uint8_t>;

inline Bytes bytesOf(const std::string& text) {
    return Bytes(text.begin(), text.end());
}

inline Bytes readBytes(const std::filesystem::path& path) {
    return bytesOf(readFile(path));
}

inline void writeText(const std::filesystem::path& path, const std::string& text) {
    std::filesystem::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << text;
}

// Runs a shell command of the test (paths in the test's own folder); true on exit code 0.
inline bool run(const std::string& command) {
    return std::system(command.c_str()) == 0;
}

inline std::string quoted(const std::filesystem::path& path) {
    return "'" + path.string() + "'";
}

// The file compressed by the zstd program into one frame that records its size.
inline std::string zstdFile(const std::filesystem::path& input, const std::filesystem::path& output) {
    EXPECT_TRUE(run("zstd -q -f -c " + quoted(input) + " > " + quoted(output)));
    return readFile(output);
}

// A patch of the zstd program from the old to the new file.
inline std::string zstdPatch(const std::filesystem::path& old, const std::filesystem::path& input,
                             const std::filesystem::path& output) {
    EXPECT_TRUE(run("zstd -q -f --patch-from=" + quoted(old) + " " + quoted(input) + " -o " + quoted(output)));
    return readFile(output);
}

// A random text of printable bytes that compresses a little.
inline std::string sampleText(std::size_t size, std::uint32_t seed) {
    std::string text(size, ' ');
    std::uint32_t state = seed * 2654435761u + 1;
    for (char& c : text) {
        state = state * 1664525u + 1013904223u;
        c = static_cast<char>('a' + (state >> 27) % 16);
    }
    return text;
}

inline std::string sha512Of(const std::string& text) {
    return update::sha512Hex(bytesOf(text));
}

// An Ed25519 key pair made for one test run.
struct SigningKey {
    update::PublicKey publicKey{};
    std::array<std::uint8_t, crypto_sign_SECRETKEYBYTES> secretKey{};

    SigningKey() {
        EXPECT_GE(sodium_init(), 0);
        crypto_sign_keypair(publicKey.data(), secretKey.data());
    }

    // The signature file's text: 128 lower-case hex digits and a line feed.
    std::string sign(const std::string& message) const {
        std::array<std::uint8_t, crypto_sign_BYTES> signature{};
        crypto_sign_detached(signature.data(), nullptr, reinterpret_cast<const unsigned char*>(message.data()),
                             message.size(), secretKey.data());
        std::array<char, 2 * crypto_sign_BYTES + 1> hex{};
        sodium_bin2hex(hex.data(), hex.size(), signature.data(), signature.size());
        return std::string(hex.data()) + "\n";
    }
};

// Fails the n-th rename that puts a staged file in place (counting from 1).
class FailingRename : public update::FileLayer {
public:
    explicit FailingRename(int failing) : failing_(failing) {}
    std::error_code rename(const std::filesystem::path& from, const std::filesystem::path& to) override {
        if (from.string().ends_with(".vl-new") && ++count_ == failing_) return std::make_error_code(std::errc::io_error);
        return update::FileLayer::rename(from, to);
    }

private:
    int failing_;
    int count_ = 0;
};

// Every regular file under root (relative path to content), leaving out the one named `skip`.
inline std::map<std::string, std::string> folderFiles(const std::filesystem::path& root, const std::string& skip = {}) {
    std::map<std::string, std::string> found;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(root)) {
        const std::string path = std::filesystem::relative(entry.path(), root).string();
        if (entry.is_regular_file() && path != skip) found[path] = readFile(entry.path());
    }
    return found;
}

}  // namespace velm::test
