// Runs the program on the test display (Xvfb with Mesa's llvmpipe): automated runs with their
// screenshot checked for a picture, exit codes, start-up failures, the settings a run leaves behind
// and the system sound without a sound server, signals, unreadable files. Every run has its own home,
// configuration and temporary folder.
#include <gtest/gtest.h>

#include "app/ProgramRunner.h"
#include "app/ScreenshotRun.h"
#include "core/SettingsFile.h"
#include "library/LibraryFile.h"
#include "render/Image.h"
#include "scenes/ModeCatalog.h"
#include "support/TempDir.h"

#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace velm {
namespace {

namespace fs = std::filesystem;

class AppRunTest : public ::testing::Test {
protected:
    void SetUp() override {
        program.isolate();  // no sound server
    }

    // The log lines of the last run as it wrote them to standard error (where libraries may add lines
    // of their own); a fresh run's log file goes with its folder.
    std::string log() const { return logLines(program.standardError()); }
    bool logHas(const std::string& line) const { return log().find(line) != std::string::npos; }
    std::string logFile() const { return test::readFile(program.configDir() / "velmoria.log"); }

    static std::string logLines(const std::string& text) {
        std::istringstream in(text);
        std::string lines;
        for (std::string line; std::getline(in, line);) {
            if (line.starts_with("[info] ") || line.starts_with("[warn] ") || line.starts_with("[fehler] ")) {
                lines += line + "\n";
            }
        }
        return lines;
    }

    // Starts a run without a frame limit and sends it `signal` once it has drawn for a while.
    test::Outcome runUntilSignal(const std::vector<std::string>& arguments, int signal) {
        const pid_t child = program.start(arguments);
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (!logHas("[info] OpenGL ") && std::chrono::steady_clock::now() < deadline) {
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        // Well inside the frame loop, also when a loaded machine needs long for the first frame.
        std::this_thread::sleep_for(std::chrono::seconds(3));
        if (child > 0) ::kill(child, signal);
        return program.finish(child, std::chrono::seconds(30));
    }

    // Polls the log of the running `child` until it holds `line`; false when the child ended or a
    // minute passed without it. The child is left for finish to collect.
    bool waitForLog(pid_t child, const std::string& line) const {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (!logHas(line)) {
            siginfo_t info{};
            const bool ended = ::waitid(P_PID, static_cast<id_t>(child), &info, WEXITED | WNOHANG | WNOWAIT) == 0 &&
                               info.si_pid == child;
            if (ended) return logHas(line);
            if (std::chrono::steady_clock::now() > deadline) return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        return true;
    }

    // A short, valid WAV file (16-bit mono silence) for the queue and the library.
    static void writeWav(const fs::path& path) {
        constexpr std::uint32_t kRate = 8000;
        constexpr std::uint32_t kBytes = kRate / 10 * 2;
        std::string wav = "RIFF";
        const auto add = [&wav](std::uint32_t value, int bytes) {
            for (int i = 0; i < bytes; ++i) wav.push_back(static_cast<char>(value >> (8 * i)));
        };
        add(36 + kBytes, 4);
        wav += "WAVEfmt ";
        add(16, 4);
        add(1, 2);  // PCM
        add(1, 2);  // mono
        add(kRate, 4);
        add(kRate * 2, 4);  // bytes per second
        add(2, 2);          // bytes per frame
        add(16, 2);
        wav += "data";
        add(kBytes, 4);
        wav.append(kBytes, '\0');
        test::writeFile(path, wav);
    }

    // Takes every name a copy of `file` could be set aside as, the last with a folder, which no rename
    // replaces: the file can then neither be used nor set aside.
    static void blockEveryCopy(const fs::path& file) {
        for (int copy = 1; copy <= 20; ++copy) {
            fs::create_directories(file.string() + ".bad" + (copy > 1 ? "." + std::to_string(copy) : "") + "/x");
        }
    }

    // How many different colours the picture has: a cleared or black window has one.
    static std::size_t colourCount(const DecodedImage& image) {
        std::set<std::uint32_t> colours;
        for (std::size_t i = 0; i + 3 < image.pixels.size(); i += 4) {
            colours.insert(image.pixels[i] | image.pixels[i + 1] << 8 | image.pixels[i + 2] << 16);
        }
        return colours.size();
    }

    void writeSettings(const std::string& lines) {
        fs::create_directories(program.configDir());
        std::ofstream(program.configDir() / "settings.ini") << lines;
    }

    test::TempDir tempDir{"velm_apprun"};
    test::ProgramRunner program{tempDir.path()};
};

TEST_F(AppRunTest, FreshDemoRunWritesAPictureOfTheModeAndLeavesNothingBehind) {
    fs::create_directories(program.configDir());
    std::ofstream(program.configDir() / "velmoria.log") << "[info] der letzte normale Lauf\n";
    const fs::path shot = tempDir / "out.png";
    const test::Outcome outcome =
        program.run({"--fresh", "--demo", "--size", "640x360", "--frames", "120", "--screenshot", shot.string()});
    EXPECT_EQ(outcome.exitCode, 0) << outcome.err;
    EXPECT_EQ(outcome.out, "");
    const DecodedImage image = test::readPicture(shot);
    EXPECT_EQ(image.width, 640);
    EXPECT_EQ(image.height, 360);
    EXPECT_GT(colourCount(image), 16u) << "the picture shows the mode, not an empty window";
    EXPECT_TRUE(log().starts_with("[info] Velmoria 1.7.0 startet\n")) << log();
    EXPECT_TRUE(log().ends_with("[info] Velmoria beendet\n")) << log();
    EXPECT_TRUE(logHas("[info] OpenGL ")) << log();
    EXPECT_FALSE(fs::exists(program.configDir() / "settings.ini")) << "a fresh run saves no settings";
    EXPECT_EQ(logFile(), "[info] der letzte normale Lauf\n") << "a fresh run leaves the user's log alone";
    EXPECT_TRUE(fs::is_empty(tempDir / "tmp")) << "the fresh data folder is removed at the end";
}

TEST_F(AppRunTest, OptionsReachTheSavedSettingsOfANormalRun) {
    writeSettings("volume=0.25\nwindow_x=-1\n");
    const test::Outcome outcome =
        program.run({"--demo", "--mode", "60", "--size", "320x200", "--director", "--mono", "--frames", "3"});
    ASSERT_EQ(outcome.exitCode, 0) << outcome.err;
    const Settings saved = loadSettings(program.configDir() / "settings.ini");
    EXPECT_EQ(saved.audio_source, 1);
    EXPECT_EQ(saved.mode, 51) << "--mode 60 is the last mode";
    EXPECT_TRUE(saved.auto_cycle);
    EXPECT_TRUE(saved.director);
    EXPECT_FALSE(saved.stereo);
    EXPECT_EQ(saved.volume, 0.25f) << "the file's own values were read and kept";
    EXPECT_EQ(saved.window_width, 320);
    EXPECT_EQ(saved.window_height, 200);
    EXPECT_GT(saved.usage_seconds, 0.0);
    EXPECT_EQ(logFile(), log()) << "a normal run logs into the configuration folder";
    struct stat info {};
    ASSERT_EQ(::stat((program.configDir() / "velmoria.log").c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u) << "the log is for its owner only";
}

TEST_F(AppRunTest, ARunInFullScreenKeepsTheWindowedPlaceForTheNextStart) {
    writeSettings("window_x=100\nwindow_y=80\nwindow_width=400\nwindow_height=300\nfullscreen=1\n");
    const test::Outcome outcome = program.run({"--demo", "--frames", "3"});
    ASSERT_EQ(outcome.exitCode, 0) << outcome.err;
    const Settings saved = loadSettings(program.configDir() / "settings.ini");
    EXPECT_TRUE(saved.fullscreen);
    EXPECT_EQ(saved.window_x, 100);
    EXPECT_EQ(saved.window_y, 80);
    EXPECT_EQ(saved.window_width, 400);
    EXPECT_EQ(saved.window_height, 300);
}

TEST_F(AppRunTest, ModeOptionIsClampedAndTheTimerStepsInMenuOrder) {
    writeSettings("auto_cycle=1\ndirector=0\ncycle_seconds=5\ncycle_on_beat=0\nfps_mode=1\nbackground_saver=0\n");
    // 30 frames per second at most: 200 frames last more than the 5 s of the mode timer.
    const auto begin = std::chrono::steady_clock::now();
    const test::Outcome outcome = program.run({"--demo", "--mode", "60", "--size", "160x90", "--frames", "200"});
    const double elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count();
    ASSERT_EQ(outcome.exitCode, 0) << outcome.err;
    const int mode = loadSettings(program.configDir() / "settings.ini").mode;
    // One step in menu order from mode 51 every 5 s of the run, however slow the machine is today.
    std::vector<int> reachable;
    for (int step = stepMode(51, +1), k = 1; k <= static_cast<int>(elapsed / 5) + 1; ++k, step = stepMode(step, +1)) {
        reachable.push_back(step);
    }
    EXPECT_NE(std::find(reachable.begin(), reachable.end(), mode), reachable.end()) << mode << " after " << elapsed;
}

TEST_F(AppRunTest, Gl41TakesThePathWithoutComputeShaders) {
    const fs::path shot = tempDir / "gl41.png";
    const fs::path cover = tempDir / "cover.png";  // a test cover whose transition starts on the third frame
    std::vector<std::uint8_t> pixels(64 * 64 * 4);
    for (std::size_t i = 0; i < pixels.size(); ++i) pixels[i] = static_cast<std::uint8_t>(i * 13);
    ASSERT_TRUE(writePng(cover, 64, 64, pixels));
    const test::Outcome outcome = program.run({"--fresh", "--demo", "--gl41", "--size", "320x180", "--frames", "30",
                                               "--cover", cover.string(), "--screenshot", shot.string()});
    EXPECT_EQ(outcome.exitCode, 0) << outcome.err;
    EXPECT_TRUE(logHas("[info] OpenGL 4.1 (--gl41, Treiber: ")) << log();
    EXPECT_TRUE(logHas(" · ohne Compute-Shader: Partikel per Transform Feedback\n")) << log();
    EXPECT_GT(colourCount(test::readPicture(shot)), 16u);
    EXPECT_FALSE(logHas("Testbild")) << log();
}

TEST_F(AppRunTest, WithoutASoundServerOrWithABrokenCoverTheRunGoesOn) {
    const fs::path shot = tempDir / "nosound.png";
    const fs::path cover = tempDir / "cover.jpg";
    std::ofstream(cover) << "not a picture";
    const test::Outcome outcome = program.run(
        {"--fresh", "--size", "320x180", "--frames", "20", "--cover", cover.string(), "--screenshot", shot.string()});
    EXPECT_EQ(outcome.exitCode, 0) << outcome.err;
    EXPECT_TRUE(fs::exists(shot));
    EXPECT_TRUE(logHas("[warn] Testbild nicht lesbar: " + cover.string() + "\n")) << "a broken test cover only warns";
    EXPECT_TRUE(logHas("[warn] System-Sound (PulseAudio) nicht verfügbar")) << log();
    EXPECT_TRUE(logHas("[info] Velmoria beendet\n"));
}

TEST_F(AppRunTest, AScreenshotThatCannotBeWrittenEndsTheRunWithOne) {
    const fs::path shot = tempDir / "missing" / "out.png";
    const test::Outcome outcome = program.run({"--fresh", "--demo", "--frames", "2", "--size", "160x90", "--screenshot", shot.string()});
    EXPECT_EQ(outcome.exitCode, 1);
    EXPECT_TRUE(logHas("[fehler] Screenshot fehlgeschlagen\n")) << log();
    EXPECT_TRUE(logHas("[info] Velmoria beendet\n")) << "the run still shuts down normally";
    EXPECT_FALSE(fs::exists(shot));
}

TEST_F(AppRunTest, NoOpenGl41IsAStartUpFailureInTheChosenLanguage) {
    program.environment["MESA_GL_VERSION_OVERRIDE"] = "3.3";
    writeSettings("mode=4\n");
    const std::string before = test::readFile(program.configDir() / "settings.ini");
    struct Case {
        const char* language;
        const char* message;
    };
    const Case cases[] = {
        {"de", "[fehler] Velmoria braucht eine Grafikkarte mit OpenGL 4.1. Bitte den Grafiktreiber aktualisieren.\n"},
        {"en", "[fehler] Velmoria needs a graphics card with OpenGL 4.1. Please update your graphics driver.\n"},
    };
    for (const Case& c : cases) {
        const test::Outcome outcome = program.run({"--demo", "--lang", c.language, "--frames", "2"});
        EXPECT_EQ(outcome.exitCode, 1);
        EXPECT_TRUE(logHas(c.message)) << log();
        EXPECT_FALSE(logHas("Velmoria beendet"));
    }
    EXPECT_EQ(test::readFile(program.configDir() / "settings.ini"), before) << "a failed start saves nothing";
}

TEST_F(AppRunTest, SigtermAndSigintEndTheRunThroughTheNormalShutdown) {
    const test::Outcome outcome = runUntilSignal({"--demo", "--size", "320x200"}, SIGTERM);
    EXPECT_EQ(outcome.exitCode, 0) << outcome.err;
    EXPECT_TRUE(logHas("[info] Signal 15 empfangen\n")) << log();
    EXPECT_TRUE(log().ends_with("[info] Velmoria beendet\n")) << log();
    const Settings saved = loadSettings(program.configDir() / "settings.ini");
    EXPECT_EQ(saved.window_width, 320) << "the settings were saved with the window";
    EXPECT_GT(saved.usage_seconds, 0.0);

    const test::Outcome fresh = runUntilSignal({"--fresh", "--demo", "--size", "320x200"}, SIGINT);
    EXPECT_EQ(fresh.exitCode, 0) << fresh.err;
    EXPECT_TRUE(logHas("[info] Signal 2 empfangen\n")) << log();
    EXPECT_TRUE(log().ends_with("[info] Velmoria beendet\n")) << log();
    EXPECT_TRUE(fs::is_empty(tempDir / "tmp")) << "the fresh data folder is removed";
}

// `timeout` and desktops at logout send two stop signals at once, one to the program and one to its
// process group, and a third may follow. None costs the saves: settings, queue and library hold the
// run's state, and a signal after the saves ends the run at once at most.
TEST_F(AppRunTest, TwoStopSignalsAtOnceAndAThirdLaterStillSaveTheRun) {
    const fs::path music = tempDir / "music";
    const fs::path song = music / "a.wav";
    writeWav(song);
    program.ownProcessGroup = true;
    const pid_t child = program.start({"--demo", "--size", "320x200", "--mode", "7", "--play", song.string(),
                                       "--music-folder", music.string()});
    ASSERT_GT(child, 0);
    // The handlers are in place before the first line; the run's state is set before the first frame.
    EXPECT_TRUE(waitForLog(child, " startet\n")) << log();
    // The group's signal once the program has taken the first: two that are both still pending merge
    // into one, which the program always survived.
    ::kill(child, SIGTERM);
    EXPECT_TRUE(waitForLog(child, "[info] Signal 15 empfangen\n")) << log();
    ::kill(-child, SIGTERM);
    EXPECT_TRUE(waitForLog(child, "[info] Speichern beim Beenden abgeschlossen\n")) << log();
    ::kill(child, SIGTERM);  // a zombie already, when the run ended first: then it reaches nothing
    const test::Outcome outcome = program.finish(child, std::chrono::seconds(60));
    const std::string lines = log();
    const auto inOrder = [&lines](const std::string& first, const std::string& then) {
        const std::size_t at = lines.find(first);
        return at != std::string::npos && lines.find(then, at) != std::string::npos;
    };
    const std::string saves = "[info] Speichern beim Beenden abgeschlossen\n";
    EXPECT_TRUE(inOrder("[info] Signal 15 empfangen\n", saves)) << lines;
    if (outcome.exitCode == 128 + SIGTERM) {
        EXPECT_TRUE(inOrder(saves, "[warn] Signal 15 nach dem Speichern: Velmoria wird sofort beendet\n")) << lines;
    } else {
        EXPECT_EQ(outcome.exitCode, 0) << outcome.err;
        EXPECT_TRUE(inOrder(saves, "[info] Velmoria beendet\n")) << lines;
    }
    const Settings saved = loadSettings(program.configDir() / "settings.ini");
    EXPECT_EQ(saved.window_width, 320);
    EXPECT_EQ(saved.window_height, 200);
    EXPECT_EQ(saved.mode, 7);
    EXPECT_EQ(saved.audio_source, 1);
    EXPECT_NE(test::readFile(program.configDir() / "playlist.m3u8").find(song.string() + "\n"), std::string::npos);
    EXPECT_EQ(parseLibraryFile(test::readFile(program.configDir() / "library.tsv")).folders,
              std::vector<fs::path>{music});
}

// Settings and library that can neither be used nor set aside (every name for a copy is taken) stay
// exactly as they are: the run goes on with defaults and an empty library and never writes over them.
TEST_F(AppRunTest, StoresThatCanNeitherBeUsedNorSetAsideAreLeftAsTheyAre) {
    const fs::path settingsFile = program.configDir() / "settings.ini";
    const fs::path libraryFile = program.configDir() / "library.tsv";
    std::string garbage(2048, '\0');
    for (std::size_t i = 0; i < garbage.size(); ++i) garbage[i] = static_cast<char>(i * 131 % 251);
    for (const fs::path& file : {settingsFile, libraryFile}) {
        test::writeFile(file, garbage);
        blockEveryCopy(file);
    }
    const fs::path music = tempDir / "music";
    writeWav(music / "a.wav");
    const test::Outcome outcome =
        program.run({"--demo", "--size", "320x200", "--frames", "3", "--music-folder", music.string()});
    EXPECT_EQ(outcome.exitCode, 0) << outcome.err;
    for (const fs::path& file : {settingsFile, libraryFile}) {
        EXPECT_TRUE(test::readFile(file) == garbage) << file << " was written over";
        EXPECT_TRUE(logHas("die Datei bleibt in diesem Lauf unverändert: " + file.string() + "\n")) << log();
    }
    EXPECT_TRUE(logHas("[warn] Einstellungen unbrauchbar (keine Einstellung erkannt) und nicht beiseitezulegen ("))
        << log();
    EXPECT_TRUE(logHas("[warn] Bibliothek unbrauchbar (keine Bibliotheksdatei) und nicht beiseitezulegen ("))
        << log();
    EXPECT_TRUE(logHas("[info] Velmoria beendet\n")) << log();
}

TEST_F(AppRunTest, ANegativeSavedPositionInsideAWorkAreaIsRestored) {
    // Xvfb has one monitor at 0, 0; a monitor left of or above it would have such coordinates too.
    writeSettings("window_x=-30\nwindow_y=-6\nwindow_width=400\nwindow_height=300\n");
    const test::Outcome outcome = program.run({"--demo", "--frames", "3"});
    ASSERT_EQ(outcome.exitCode, 0) << outcome.err;
    const Settings saved = loadSettings(program.configDir() / "settings.ini");
    EXPECT_EQ(saved.window_x, -30);
    EXPECT_EQ(saved.window_y, -6);
}

TEST_F(AppRunTest, ACoverThatIsAFolderOrAFifoOnlyWarns) {
    const fs::path folder = tempDir / "cover-folder";
    const fs::path fifo = tempDir / "cover-fifo";
    fs::create_directories(folder);
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    for (const fs::path& cover : {folder, fifo}) {
        const test::Outcome outcome =
            program.run({"--fresh", "--demo", "--size", "160x90", "--frames", "3", "--cover", cover.string()});
        EXPECT_EQ(outcome.exitCode, 0) << outcome.err;
        EXPECT_TRUE(logHas("[warn] Testbild nicht lesbar: " + cover.string() + "\n")) << log();
        EXPECT_TRUE(logHas("[info] Velmoria beendet\n")) << log();
    }
}

TEST_F(AppRunTest, AFreshRunWithoutATemporaryFolderWarnsAndRuns) {
    program.environment["TMPDIR"] = (tempDir / "no-such-folder").string();
    const test::Outcome outcome = program.run({"--fresh", "--demo", "--size", "160x90", "--frames", "3"});
    EXPECT_EQ(outcome.exitCode, 0) << outcome.err;
    EXPECT_TRUE(logHas("[warn] Kein temporärer Ordner für den Neustart: ")) << log();
    EXPECT_TRUE(logHas("[info] Velmoria beendet\n")) << log();
    EXPECT_FALSE(fs::exists(program.configDir() / "velmoria.log")) << "not even then the user's own log";
}

TEST_F(AppRunTest, ASettingsFileThatCannotBeUsedGivesTheDefaultsAndIsNeverLostSilently) {
    // A folder of that name: read and save both fail, each with one warning naming it.
    const fs::path settingsPath = program.configDir() / "settings.ini";
    fs::create_directories(settingsPath / "inside");
    test::Outcome outcome = program.run({"--demo", "--size", "160x90", "--frames", "3"});
    EXPECT_EQ(outcome.exitCode, 0) << outcome.err;
    EXPECT_TRUE(logHas("[warn] Einstellungen nicht lesbar (keine normale Datei), es gelten die Standardwerte: " +
                       settingsPath.string() + "\n")) << log();
    EXPECT_TRUE(logHas("[warn] Einstellungen konnten nicht gespeichert werden: " + settingsPath.string() + " ("))
        << log();
    EXPECT_TRUE(logHas("[info] Velmoria beendet\n")) << log();

    // A FIFO that nobody writes: the start does not wait for it; the save at the end replaces it.
    fs::remove_all(settingsPath);
    ASSERT_EQ(::mkfifo(settingsPath.c_str(), 0600), 0);
    outcome = program.finish(program.start({"--demo", "--size", "400x300", "--frames", "3"}), std::chrono::seconds(60));
    EXPECT_EQ(outcome.exitCode, 0) << outcome.err;
    EXPECT_TRUE(logHas("[warn] Einstellungen nicht lesbar (keine normale Datei), es gelten die Standardwerte: " +
                       settingsPath.string() + "\n")) << log();
    EXPECT_EQ(loadSettings(settingsPath).window_width, 400);

    // Garbage: kept as settings.ini.bad, the run goes on with the defaults and saves them.
    fs::remove_all(settingsPath);
    std::string garbage(4096, '\0');
    for (std::size_t i = 0; i < garbage.size(); ++i) garbage[i] = static_cast<char>(i * 131 % 251);
    std::ofstream(settingsPath, std::ios::binary) << garbage;
    outcome = program.run({"--demo", "--size", "400x300", "--frames", "3"});
    EXPECT_EQ(outcome.exitCode, 0) << outcome.err;
    EXPECT_EQ(test::readFile(program.configDir() / "settings.ini.bad"), garbage);
    EXPECT_TRUE(logHas("aufbewahrt als " + (program.configDir() / "settings.ini.bad").string())) << log();
    EXPECT_EQ(loadSettings(settingsPath).window_width, 400) << "the run saved its settings in place";

    // Garbage again at the next start: a copy of its own beside the first.
    std::ofstream(settingsPath, std::ios::binary) << "noch mehr Unsinn\n";
    outcome = program.run({"--demo", "--size", "400x300", "--frames", "3"});
    EXPECT_EQ(outcome.exitCode, 0) << outcome.err;
    EXPECT_EQ(test::readFile(program.configDir() / "settings.ini.bad"), garbage) << "the first copy stays";
    EXPECT_EQ(test::readFile(program.configDir() / "settings.ini.bad.2"), "noch mehr Unsinn\n");
    EXPECT_TRUE(logHas("aufbewahrt als " + (program.configDir() / "settings.ini.bad.2").string() + "\n")) << log();
}

}  // namespace
}  // namespace velm

namespace velm {
namespace {

// The simulated modes (fluid, slime mould, reaction-diffusion, voxel flight and the GPU particle
// modes) through the whole program, with compute shaders and with --gl41: each run ends normally with
// a picture of the mode. A third of a second of frames is enough: the simulations' own tests run them
// longer, and here each mode has long shown thousands of colours by then.
class SimulationModeRunTest : public AppRunTest, public ::testing::WithParamInterface<std::tuple<int, bool>> {};

TEST_P(SimulationModeRunTest, DemoRunWritesAPictureOnThePath) {
    const auto [mode, gl41] = GetParam();
    const fs::path shot = tempDir / "mode.png";
    std::vector<std::string> arguments = {"--fresh", "--demo", "--mode", std::to_string(mode), "--size", "320x180",
                                          "--density", "0", "--frames", "10", "--screenshot", shot.string()};
    if (gl41) arguments.push_back("--gl41");
    const test::Outcome outcome = program.run(arguments);
    EXPECT_EQ(outcome.exitCode, 0) << outcome.err;
    EXPECT_GT(colourCount(test::readPicture(shot)), 16u) << modeInfo(mode).name;
    EXPECT_EQ(logHas(" · ohne Compute-Shader: Partikel per Transform Feedback\n"), gl41) << log();
    EXPECT_FALSE(logHas("nicht enthalten")) << "no stand-in draws the mode: " << log();
}

std::string pathCaseName(const ::testing::TestParamInfo<std::tuple<int, bool>>& info) {
    return "Mode" + std::to_string(std::get<0>(info.param)) + (std::get<1>(info.param) ? "Gl41" : "Compute");
}

INSTANTIATE_TEST_SUITE_P(Modes, SimulationModeRunTest,
                         ::testing::Combine(::testing::Values(11, 30, 35, 38, 41, 42), ::testing::Bool()),
                         pathCaseName);

// The GPU particle modes the same way.
INSTANTIATE_TEST_SUITE_P(ParticleModes, SimulationModeRunTest,
                         ::testing::Combine(::testing::Values(7, 8, 9, 10, 16, 22, 23, 24, 25, 31, 33), ::testing::Bool()),
                         pathCaseName);

}  // namespace
}  // namespace velm
