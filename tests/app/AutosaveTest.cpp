// When the settings reach their file during a run: at most once a minute, only after a change or
// five minutes of use, and counted as saved only when the write worked.
#include "app/Autosave.h"

#include <gtest/gtest.h>

#include "core/Log.h"
#include "core/SettingsFile.h"
#include "support/TempDir.h"

#include <algorithm>
#include <fstream>

namespace velm {
namespace {

namespace fs = std::filesystem;
using std::chrono::seconds;

// Drives an Autosave with made-up times counted from start, so a minute passes without waiting.
// Each step() gets the current settings, the last saved copy, the path and a time. It returns true
// when it wrote the file, and saved then equals settings. The object remembers its earlier looks,
// so times within a test must rise.
class AutosaveTest : public ::testing::Test {
protected:
    bool written() const { return fs::exists(path); }
    void forget() { fs::remove(path); }

    // Members initialise in declaration order: path is built from tempDir, and autosave from
    // start.
    test::TempDir tempDir{"velm_autosave"};
    fs::path path = tempDir / "settings.ini";
    SteadyTime start{};
    Autosave autosave{start};
    Settings settings;
    Settings saved;
};

TEST_F(AutosaveTest, AChangeIsWrittenOnceAfterAMinute) {
    settings.volume = 0.3f;
    EXPECT_FALSE(autosave.step(settings, saved, path, start + seconds(30)));
    EXPECT_FALSE(autosave.step(settings, saved, path, start + seconds(60))) << "more than 60 s must pass";
    EXPECT_FALSE(written());
    EXPECT_TRUE(autosave.step(settings, saved, path, start + seconds(61)));
    EXPECT_EQ(loadSettings(path).volume, 0.3f);
    EXPECT_TRUE(saved == settings);

    // With the file gone, a second write would show as a new one. At 122 s, 61 s have passed since
    // the write, so only the lack of a change holds it back.
    forget();
    EXPECT_FALSE(autosave.step(settings, saved, path, start + seconds(122))) << "nothing changed since";
    EXPECT_FALSE(written());
}

TEST_F(AutosaveTest, ChangesWaitForTheNextMinutelyLook) {
    EXPECT_FALSE(autosave.step(settings, saved, path, start + seconds(61)));  // a look without a change
    settings.mode = 7;
    // The look at 61 s restarted the minute although it wrote nothing: 100 - 61 = 39 s is too
    // soon, 122 - 61 = 61 s is enough.
    EXPECT_FALSE(autosave.step(settings, saved, path, start + seconds(100)));
    EXPECT_TRUE(autosave.step(settings, saved, path, start + seconds(122)));
}

TEST_F(AutosaveTest, UsageAloneIsWrittenOnlyAfterFiveMinutesOfIt) {
    settings.usage_seconds = 299;
    EXPECT_FALSE(autosave.step(settings, saved, path, start + seconds(61)));
    settings.usage_seconds = 301;
    EXPECT_TRUE(autosave.step(settings, saved, path, start + seconds(122)));
    EXPECT_EQ(saved.usage_seconds, 301);
}

TEST_F(AutosaveTest, AFailedWriteIsNotCountedAsSavedAndIsTriedAgain) {
    const fs::path blocked = tempDir / "blocked";  // a file where the folder should be
    std::ofstream(blocked) << "x";
    // A regular file cannot have entries beneath it, so this path cannot be opened whatever the
    // permissions.
    path = blocked / "settings.ini";
    settings.volume = 0.2f;
    log::openFile(tempDir / "velmoria.log");
    EXPECT_FALSE(autosave.step(settings, saved, path, start + seconds(61)));
    EXPECT_FALSE(saved == settings);
    const std::string logged = test::readFile(tempDir / "velmoria.log");
    EXPECT_TRUE(logged.starts_with("[warn] Einstellungen konnten nicht gespeichert werden: " + path.string() + " ("))
        << logged;
    EXPECT_EQ(std::count(logged.begin(), logged.end(), '\n'), 1) << "one warning: " << logged;
    fs::remove(blocked);
    fs::create_directory(blocked);
    // The settings were not touched again; this write happens because saved still differs from
    // them.
    EXPECT_TRUE(autosave.step(settings, saved, path, start + seconds(122)));
    EXPECT_TRUE(saved == settings);
    EXPECT_EQ(loadSettings(path).volume, 0.2f);
}

}  // namespace
}  // namespace velm
