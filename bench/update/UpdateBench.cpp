// Usage: UpdateBench [work folder]. Prints the time of unpack (64 MiB whole and as a patch) beside
// `zstd -d`, of sha512File beside `sha512sum`, and the peak memory of installing a 256 MiB file.
#include <sodium.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include <fmt/format.h>

#include "support/LoopbackServer.h"
#include "update/InstallFolder.h"
#include "update/Signature.h"
#include "update/UpdatePlan.h"
#include "update/Updater.h"

namespace {

namespace fs = std::filesystem;
using namespace velm::update;

// Being 64 bits wide, it keeps products such as 256 * kMiB out of int arithmetic.
constexpr std::uint64_t kMiB = 1024 * 1024;
constexpr int kRounds = 7;

// Text of 16 letters in runs, written in blocks (the generator never holds the file); `changed` bytes
// in the middle differ per seed so that old and new share all but that.
void writeSample(const fs::path& path, std::uint64_t size, std::uint32_t seed, std::uint64_t changed) {
    std::ofstream out(path, std::ios::binary);
    std::vector<char> block(kMiB);
    for (std::uint64_t at = 0; at < size; at += block.size()) {
        for (std::size_t i = 0; i < block.size(); ++i) {
            const std::uint64_t pos = at + i;
            // The changed range starts at the middle of the file: for 64 MiB with 2 MiB changed it
            // covers offsets from 32 up to 34 MiB. With changed at 0 no byte takes the seed, so
            // the old files are the common base.
            const bool differs = pos >= size / 2 && pos < size / 2 + changed;
            // Dividing by 3 gives three neighbouring bytes the same mixed value. The content
            // depends on position and seed alone, so every run writes the same files.
            std::uint64_t mixed = (pos / 3) * 0x9E3779B97F4A7C15ull + (differs ? seed : 0);
            mixed ^= mixed >> 31;
            mixed *= 0xBF58476D1CE4E5B9ull;
            mixed ^= mixed >> 29;
            // The top four bits give 0 to 15 and pos % 3 adds 0 to 2, so a value of 5 at a
            // position divisible by 3 starts the run "fgh".
            block[i] = static_cast<char>('a' + (mixed >> 60) + (pos % 3));
        }
        // The last write is cut to what is left of size, so a size that is no multiple of 1 MiB
        // still comes out exact.
        out.write(block.data(), static_cast<std::streamsize>(std::min<std::uint64_t>(block.size(), size - at)));
    }
}

std::vector<std::uint8_t> readAll(const fs::path& path) {
    // file_size throws when the file is missing, so a failed preparation step ends the bench here.
    std::vector<std::uint8_t> bytes(fs::file_size(path));
    std::ifstream in(path, std::ios::binary);
    in.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    return bytes;
}

// Keeps the fastest round, since other load on the machine can only lengthen a run. The work is
// called kRounds times and must be repeatable.
double bestSeconds(const std::function<void()>& work) {
    double best = 1e9;
    for (int round = 0; round < kRounds; ++round) {
        const auto start = std::chrono::steady_clock::now();
        work();
        best = std::min(best, std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    }
    return best;
}

// Any nonzero result ends the whole bench, so no figure is printed for a command that failed.
void shell(const std::string& command) {
    if (std::system(command.c_str()) != 0) {
        fmt::print(stderr, "failed: {}\n", command);
        std::exit(1);
    }
}

// The quotes keep a path with spaces together as one shell word.
std::string quoted(const fs::path& path) {
    return "'" + path.string() + "'";
}

// The ratio is ours divided by the tool's: 0.2 s against 0.4 s prints 0.50, so below 1 means the
// program's own code was faster.
void compare(const char* what, double ours, double theirs, const char* tool) {
    fmt::print("{:<34} {:8.3f} s   {:<28} {:8.3f} s   ratio {:.2f}\n", what, ours, tool, theirs, ours / theirs);
}

void speed(const fs::path& work) {
    const fs::path old = work / "old64", fresh = work / "new64";
    writeSample(old, 64 * kMiB, 1, 0);
    writeSample(fresh, 64 * kMiB, 7, 2 * kMiB);
    // A window of 2^27 bytes is 128 MiB, more than the whole 64 MiB sample.
    shell("zstd -q -f --long=27 " + quoted(fresh) + " -o " + quoted(work / "new64.zst"));
    shell("zstd -q -f --long=27 --patch-from=" + quoted(old) + " " + quoted(fresh) + " -o " +
          quoted(work / "new64.patch"));
    std::vector<std::uint8_t> out;
    const auto oldBytes = readAll(old);
    // The packed file is read inside the timed work because the command line tool has to read it
    // too. The tool's time also includes starting a shell and a process.
    const double whole = bestSeconds([&] {
        const auto packed = readAll(work / "new64.zst");
        if (!unpack(packed, {}, out).empty()) std::exit(1);
    });
    const double wholeTool = bestSeconds(
        [&] { shell("zstd -q -d --long=28 -c " + quoted(work / "new64.zst") + " > /dev/null"); });
    const double patch = bestSeconds([&] {
        const auto packed = readAll(work / "new64.patch");
        // unpack reports failure through a non-empty result, which ends the bench. oldBytes was
        // loaded before the timing, while the tool reads the old file in each round.
        if (!unpack(packed, oldBytes, out).empty()) std::exit(1);
    });
    const double patchTool = bestSeconds([&] {
        shell("zstd -q -d --long=28 --patch-from=" + quoted(old) + " -c " + quoted(work / "new64.patch") +
              " > /dev/null");
    });
    const double hash = bestSeconds([&] {
        if (sha512File(fresh).empty()) std::exit(1);
    });
    const double hashTool = bestSeconds([&] { shell("sha512sum " + quoted(fresh) + " > /dev/null"); });
    fmt::print("packed {:.1f} MiB, patch {:.2f} MiB\n", fs::file_size(work / "new64.zst") / double(kMiB),
               fs::file_size(work / "new64.patch") / double(kMiB));
    compare("unpack 64 MiB whole", whole, wholeTool, "zstd -d");
    compare("unpack 64 MiB patch", patch, patchTool, "zstd -d --patch-from");
    compare("sha512File 64 MiB", hash, hashTool, "sha512sum");
}

// Returns the detached signature as hex text. The secret must point to crypto_sign_SECRETKEYBYTES
// bytes, as the pointer carries no length.
std::string signHex(const std::string& message, const unsigned char* secret) {
    unsigned char signature[crypto_sign_BYTES];
    crypto_sign_detached(signature, nullptr, reinterpret_cast<const unsigned char*>(message.data()), message.size(),
                         secret);
    // Two digits per byte plus the closing NUL that sodium_bin2hex writes.
    char hex[2 * crypto_sign_BYTES + 1];
    sodium_bin2hex(hex, sizeof hex, signature, sizeof signature);
    return hex;
}

// The install of the child process: check and install from the manifest at url; exit code 0 on success.
int installChild(const fs::path& root, const std::string& url, const std::string& keyHex) {
    PublicKey key{};
    const auto bytes = fromHex(keyHex);
    // The length must match before the copy below, which would otherwise write past the fixed-size
    // key. Exit code 2 sets a bad key apart from a failed install.
    if (!bytes || bytes->size() != key.size()) return 2;
    std::copy(bytes->begin(), bytes->end(), key.begin());
    Updater updater({url, root / "bin/velmoria", key, nullptr});
    updater.check(false);
    // Polls every 5 ms while the state reads 1, at most 60000 times, which is about five minutes.
    for (int i = 0; i < 60000 && updater.status().state == 1; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    updater.install();
    // This wait relies on state 4 being set by the time install returns; any other state ends it
    // at once. Only state 5 counts as success below.
    for (int i = 0; i < 60000 && updater.status().state == 4; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    const auto status = updater.status();
    if (status.state != 5) fmt::print(stderr, "install failed: {}\n", status.error);
    return status.state == 5 ? 0 : 1;
}

// Installs the 256 MiB file in a fresh process (nothing of this one is inherited) and returns that
// process's peak resident memory in KiB.
long installPeakKiB(const fs::path& root, const fs::path& oldCopy, const std::string& url, const PublicKey& key) {
    // Puts the old file back before each run, because the previous install replaced it and a patch
    // applies only to the content it was made from.
    fs::copy_file(oldCopy, root / "bin/velmoria", fs::copy_options::overwrite_existing);
    char keyHex[2 * 32 + 1];
    sodium_bin2hex(keyHex, sizeof keyHex, key.data(), key.size());
    // These are local, non-const strings because execv takes pointers to mutable characters. The
    // link in /proc names the running binary however it was started.
    std::string self = fs::read_symlink("/proc/self/exe").string(), flag = "--install", rootText = root.string(),
                urlText = url;
    // Five entries before the null pointer, matching the argc == 5 test in main.
    char* const argv[] = {self.data(), flag.data(), rootText.data(), urlText.data(), keyHex, nullptr};
    const pid_t child = ::fork();
    if (child == 0) {
        ::execv(self.c_str(), argv);
        ::_exit(127);
    }
    int status = 0;
    // wait4 fills this for the one child it waits for, so the server process is not part of the
    // figure. Linux gives ru_maxrss in KiB.
    rusage usage{};
    ::wait4(child, &status, 0, &usage);
    // Also catches the 127 of a failed execv, so a peak is returned only for an install that
    // succeeded.
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) std::exit(1);
    return usage.ru_maxrss;
}

void peakMemory(const fs::path& work) {
    const std::uint64_t size = 256 * kMiB;
    const fs::path root = work / "install";
    // copy_file in installPeakKiB creates no folders, so bin has to exist first.
    fs::create_directories(root / "bin");
    fs::create_directories(root / "share/velmoria");
    std::ofstream(root / kInstallMarker) << "";
    writeSample(work / "old256", size, 1, 0);
    writeSample(work / "new256", size, 7, 8 * kMiB);
    shell("zstd -q -f -3 " + quoted(work / "new256") + " -o " + quoted(work / "new256.zst"));
    // 2^28 bytes is 256 MiB, the size of the old file, so matches can reach back to the same
    // offset in it.
    shell("zstd -q -f -3 --long=28 --patch-from=" + quoted(work / "old256") + " " + quoted(work / "new256") + " -o " +
          quoted(work / "new256.patch"));
    const std::string hash = sha512File(work / "new256");
    const std::uint64_t packed = fs::file_size(work / "new256.zst");
    const std::uint64_t patch = fs::file_size(work / "new256.patch");

    // Must come before the key pair is made. A result of 1 means the library was already
    // initialised, so only negative values are failures.
    if (sodium_init() < 0) std::exit(1);
    PublicKey key{};
    unsigned char secret[crypto_sign_SECRETKEYBYTES];
    crypto_sign_keypair(key.data(), secret);
    const auto manifest = [&](bool withPatch) {
        std::string patches;
        if (withPatch) {
            // The entry names its base by the hash of the old file. Doubled braces are fmt's
            // escape for a single literal brace.
            patches = fmt::format(R"(, "patches": [{{"from": "{}", "url": "new256.patch", "size": {}}}])",
                                  sha512File(work / "old256"), patch);
        }
        return fmt::format(R"({{"product": "Velmoria", "schema": 1, "version": "9.0.0", "platforms": {{"{}": {{"files": [
            {{"path": "bin/velmoria", "sha512": "{}", "url": "new256.zst", "size": {}, "packed": {}{}}}]}}}}}})",
                           platformKey(), hash, size, packed, patches);
    };
    // Both texts are built once before the fork, so the server signs exactly the bytes it sends.
    const std::string whole = manifest(false), patched = manifest(true);

    // The server runs in a process of its own, so its copies of the files do not count.
    int ready[2];
    if (::pipe(ready) != 0) std::exit(1);
    const pid_t server = ::fork();
    if (server == 0) {
        std::string packedText, patchText;
        {
            // The inner block frees both vectors once their bytes are in the strings.
            const auto a = readAll(work / "new256.zst");
            const auto b = readAll(work / "new256.patch");
            packedText.assign(a.begin(), a.end());
            patchText.assign(b.begin(), b.end());
        }
        velm::test::LoopbackServer loopback([&](const velm::test::ReceivedRequest& request) {
            // Some branches yield temporaries, so the conditional makes a new string, which the
            // const reference keeps alive until the handler returns.
            const std::string& body = request.path == "/whole.json"       ? whole
                                      : request.path == "/whole.json.sig" ? signHex(whole, secret)
                                      : request.path == "/patch.json"     ? patched
                                      : request.path == "/patch.json.sig" ? signHex(patched, secret)
                                      : request.path == "/new256.zst"     ? packedText
                                      : request.path == "/new256.patch"   ? patchText
                                                                          : std::string();
            return velm::test::answer(body.empty() ? 404 : 200, "application/octet-stream", body);
        });
        const std::uint16_t port = loopback.port();
        // Sent only once the server object exists, so the parent's blocking read doubles as the
        // signal that it can connect. The child then pauses until killed and never runs on into
        // the parent's code.
        if (::write(ready[1], &port, sizeof port) != sizeof port) ::_exit(1);
        while (true) ::pause();
    }
    std::uint16_t port = 0;
    if (::read(ready[0], &port, sizeof port) != sizeof port) std::exit(1);
    const std::string base = "http://127.0.0.1:" + std::to_string(port);
    const long wholeKiB = installPeakKiB(root, work / "old256", base + "/whole.json", key);
    const long patchKiB = installPeakKiB(root, work / "old256", base + "/patch.json", key);
    ::kill(server, SIGKILL);
    ::waitpid(server, nullptr, 0);

    const auto mib = [](double bytes) { return bytes / double(kMiB); };
    // ru_maxrss is divided by 1024 to get MiB: 307200 KiB prints as 300. The budget is printed for
    // comparison only; exceeding it does not fail the bench.
    fmt::print("install 256 MiB whole: peak {:.0f} MiB, budget packed {:.0f} + new 256 + 32 = {:.0f} MiB\n",
               wholeKiB / 1024.0, mib(packed), mib(packed) + 256 + 32);
    // 512 stands for the old and the new file at 256 MiB each.
    fmt::print("install 256 MiB patch: peak {:.0f} MiB, budget patch {:.0f} + old 256 + new 256 + 32 = {:.0f} MiB\n",
               patchKiB / 1024.0, mib(patch), mib(patch) + 512 + 32);
}

}  // namespace

int main(int argc, char** argv) {
    // Has to come before the folder handling: the install child would otherwise delete the work
    // folder its parent is using.
    if (argc == 5 && std::string(argv[1]) == "--install") return installChild(argv[2], argv[3], argv[4]);
    const fs::path work = argc > 1 ? fs::path(argv[1]) : fs::temp_directory_path() / "velm-update-bench";
    // Whatever the folder holds is deleted here and again at the end, so an argument must name a
    // folder with nothing worth keeping.
    fs::remove_all(work);
    fs::create_directories(work);
    speed(work);
    peakMemory(work);
    fs::remove_all(work);
    return 0;
}
