/*
 * Runs argument lists through the command line parser and compares the fields it fills, so the
 * tables below serve as the list of what is accepted, adjusted or refused. The lists go through
 * one helper that builds an argv, and a refused command line comes back as an empty optional.
 * Accepted rows carry their own check function, while refused rows need only their arguments. The
 * last test reads the usage text by itself and ties it to the option names. The cases share no
 * state, so their order is free.
 */
#include "app/LaunchOptions.h"

#include <gtest/gtest.h>

#include <functional>
#include <sstream>
#include <string>
#include <vector>

namespace velm {
namespace {

using Arguments = std::vector<std::string>;

// Puts a program name in front, because real arguments start at index 1. The pointers borrow from
// the strings in `arguments`, which outlive the call, and no null pointer follows the last one, so
// the count alone marks the end.
std::optional<LaunchOptions> parse(const Arguments& arguments) {
    std::vector<const char*> argv{"velmoria"};
    for (const std::string& argument : arguments) argv.push_back(argument.c_str());
    return parseLaunchOptions(static_cast<int>(argv.size()), argv.data());
}

// Brackets keep an empty argument visible in a failure message: "--lang" with an empty value
// prints as "[--lang] [] ".
std::string joined(const Arguments& arguments) {
    std::string text;
    for (const std::string& argument : arguments) text += "[" + argument + "] ";
    return text;
}

// Where 0 is a real choice, -1 stands for "not given": clock 0 is the digital one and clock
// position 0 is a valid place, so a default of 0 could not be told from a request.
TEST(LaunchOptions, NoArgumentsGiveTheDefaults) {
    const auto options = parse({});
    ASSERT_TRUE(options);
    EXPECT_EQ(options->mode, -1);
    EXPECT_EQ(options->frames, 0);
    EXPECT_EQ(options->exportFps, 30);
    EXPECT_EQ(options->exportFormat, 0);
    EXPECT_EQ(options->clock, -1);
    EXPECT_EQ(options->clockPosition, -1);
    EXPECT_EQ(options->density, -1.0f);
    // These are tested as conditions, so `view`, read through -> further down, counts as false
    // while it holds nothing.
    EXPECT_FALSE(options->settingsPage || options->language || options->musicPanel || options->view);
    EXPECT_FALSE(options->afterUpdate || options->fresh || options->demo || options->minimized);
    EXPECT_TRUE(options->play.empty() && options->screenshot.empty() && options->libraryView.empty());
}

// Each row is parsed on its own and checks only the fields it names; a side effect on another
// field would pass unnoticed unless the row asks for it.
TEST(LaunchOptions, AcceptedCommandLinesSetTheirFields) {
    struct Case {
        Arguments arguments;
        std::function<void(const LaunchOptions&)> check;
    };
    using Paths = std::vector<std::filesystem::path>;
    // Numbers are read leniently: "zwei" gives 0, "7abc" gives 7 and "800x600x" still gives 800 by
    // 600. Clock positions are clamped to 0..5, so 9 becomes 5 and -3 becomes 0. Frame rates snap
    // to 30 or 60 with the step at 45, and an unknown export format falls back to 0 instead of
    // being refused. A repeated --mode keeps the last value, while --play and --music-folder
    // collect theirs in order.
    const Case cases[] = {
        {{"--mode", "99"}, [](const LaunchOptions& o) { EXPECT_EQ(o.mode, 99); }},
        {{"--mode", "zwei"}, [](const LaunchOptions& o) { EXPECT_EQ(o.mode, 0); }},
        {{"--mode", "7abc"}, [](const LaunchOptions& o) { EXPECT_EQ(o.mode, 7); }},
        {{"--mode", "1", "--mode", "2"}, [](const LaunchOptions& o) { EXPECT_EQ(o.mode, 2); }},
        {{"--settings", "behaviour"}, [](const LaunchOptions& o) { EXPECT_EQ(o.settingsPage, 7); }},
        {{"--settings", "system"}, [](const LaunchOptions& o) { EXPECT_EQ(o.settingsPage, 7); }},
        {{"--settings", "coffee"}, [](const LaunchOptions& o) { EXPECT_EQ(o.settingsPage, 9); }},
        {{"--settings", "look"}, [](const LaunchOptions& o) { EXPECT_EQ(o.settingsPage, 0); }},
        {{"--lang", "de"}, [](const LaunchOptions& o) { EXPECT_EQ(o.language, 1); }},
        {{"--lang", "en"}, [](const LaunchOptions& o) { EXPECT_EQ(o.language, 2); }},
        {{"--size", "1280x720"}, [](const LaunchOptions& o) { EXPECT_EQ(std::pair(o.width, o.height), std::pair(1280, 720)); }},
        {{"--size", "800x600x"}, [](const LaunchOptions& o) { EXPECT_EQ(std::pair(o.width, o.height), std::pair(800, 600)); }},
        {{"--play", "b.mp3", "--demo", "--play", "a.flac"},
         [](const LaunchOptions& o) { EXPECT_EQ(o.play, (Paths{"b.mp3", "a.flac"})); EXPECT_TRUE(o.demo); }},
        {{"--music-folder", "/m1", "--music-folder", "/m2"},
         [](const LaunchOptions& o) { EXPECT_EQ(o.musicFolders, (Paths{"/m1", "/m2"})); }},
        {{"--library", "radio"},
         [](const LaunchOptions& o) { EXPECT_EQ(o.musicPanel, true); EXPECT_EQ(o.libraryView, ""); }},
        {{"--library", "playlist"}, [](const LaunchOptions& o) { EXPECT_EQ(o.musicPanel, false); }},
        {{"--library", "albums"},
         [](const LaunchOptions& o) { EXPECT_FALSE(o.musicPanel); EXPECT_EQ(o.libraryView, "albums"); }},
        {{"--library", "radiosearch"}, [](const LaunchOptions& o) { EXPECT_EQ(o.libraryView, "radiosearch"); }},
        {{"--clock", "analog"}, [](const LaunchOptions& o) { EXPECT_EQ(o.clock, 1); }},
        {{"--clock", "digital"}, [](const LaunchOptions& o) { EXPECT_EQ(o.clock, 0); }},
        {{"--clock-pos", "9"}, [](const LaunchOptions& o) { EXPECT_EQ(o.clockPosition, 5); }},
        {{"--clock-pos", "-3"}, [](const LaunchOptions& o) { EXPECT_EQ(o.clockPosition, 0); }},
        {{"--export-format", "landscape"}, [](const LaunchOptions& o) { EXPECT_EQ(o.exportFormat, 2); }},
        {{"--export-format", "portrait"}, [](const LaunchOptions& o) { EXPECT_EQ(o.exportFormat, 1); }},
        {{"--export-format", "Landscape"}, [](const LaunchOptions& o) { EXPECT_EQ(o.exportFormat, 0); }},
        {{"--export-format", "square"}, [](const LaunchOptions& o) { EXPECT_EQ(o.exportFormat, 0); }},
        {{"--export-fps", "44"}, [](const LaunchOptions& o) { EXPECT_EQ(o.exportFps, 30); }},
        {{"--export-fps", "45"}, [](const LaunchOptions& o) { EXPECT_EQ(o.exportFps, 60); }},
        {{"--view", "0.5,-0.25,2"}, [](const LaunchOptions& o) {
             // A failed ASSERT leaves just this lambda, which is enough to keep the lines below
             // from reading an empty view; the loop then goes on with the next row.
             ASSERT_TRUE(o.view);
             EXPECT_FLOAT_EQ(o.view->yaw, 0.5f);
             EXPECT_FLOAT_EQ(o.view->pitch, -0.25f);
             EXPECT_FLOAT_EQ(o.view->zoom, 2.0f);
         }},
        {{"--density", "0.25"}, [](const LaunchOptions& o) { EXPECT_FLOAT_EQ(o.density, 0.25f); }},
        {{"--frames", "--demo"},  // a value is taken whatever it looks like
         [](const LaunchOptions& o) { EXPECT_EQ(o.frames, 0); EXPECT_FALSE(o.demo); }},
        {{"--screenshot", "/tmp/a b.png", "--frames", "3"}, [](const LaunchOptions& o) {
             // The space belongs to the path: an argument is taken whole and not split again.
             EXPECT_EQ(o.screenshot, "/tmp/a b.png");
             EXPECT_EQ(o.frames, 3);
         }},
        {{"--export-video", "out.mp4", "--edit-tags", "t.mp3", "--album-lookup", "dir", "--cover", "c.jpg"},
         [](const LaunchOptions& o) {
             // File and folder names come back as they were written, still relative.
             EXPECT_EQ(o.exportVideo, "out.mp4");
             EXPECT_EQ(o.editTags, "t.mp3");
             EXPECT_EQ(o.albumLookup, "dir");
             EXPECT_EQ(o.cover, "c.jpg");
         }},
        {{"--radio", "https://127.0.0.1/stream"}, [](const LaunchOptions& o) { EXPECT_EQ(o.radio, "https://127.0.0.1/stream"); }},
        {{"--budget", "7.5", "--wled", "wled.local", "--wled-mode", "2", "--wled-effect", "11"},
         [](const LaunchOptions& o) {
             EXPECT_FLOAT_EQ(o.budgetMs, 7.5f);
             EXPECT_EQ(o.wledHost, "wled.local");
             EXPECT_EQ(o.wledMode, 2);
             EXPECT_EQ(o.wledEffect, 11);
         }},
        // The four options that are ignored as the last argument.
        {{"--demo", "--budget"}, [](const LaunchOptions& o) { EXPECT_TRUE(o.demo); EXPECT_EQ(o.budgetMs, 0.0f); }},
        {{"--wled"}, [](const LaunchOptions& o) { EXPECT_EQ(o.wledHost, ""); }},
        {{"--wled-mode"}, [](const LaunchOptions& o) { EXPECT_EQ(o.wledMode, -1); }},
        {{"--wled-effect"}, [](const LaunchOptions& o) { EXPECT_EQ(o.wledEffect, -1); }},
        {{"--after-update"}, [](const LaunchOptions& o) { EXPECT_TRUE(o.afterUpdate); }},
        {{"--fresh", "--clean", "--menu", "--hud", "--splash", "--gl41", "--voice-demo", "--mono", "--karaoke",
          "--director", "--benchmark", "--minimized"},
         [](const LaunchOptions& o) {
             // One expectation covers all the switches, so a failure says that one is missing but
             // not which.
             EXPECT_TRUE(o.fresh && o.clean && o.menu && o.hud && o.splash && o.gl41 && o.voiceDemo && o.mono &&
                         o.karaoke && o.director && o.benchmark && o.minimized);
             // Switches left out of the row must stay off, which catches one option setting
             // another's field.
             EXPECT_FALSE(o.demo || o.afterUpdate);
         }},
    };
    for (const Case& c : cases) {
        // The checks sit in lambdas away from this loop, so the trace is what links a failure to
        // its command line.
        SCOPED_TRACE(joined(c.arguments));
        const auto options = parse(c.arguments);
        // Guards the dereference below; a refused row ends the whole test here, and later rows are
        // not run.
        ASSERT_TRUE(options);
        c.check(*options);
    }
}

// A request for help and a mistake give the same empty result, and valid options before or after
// it do not save the line.
TEST(LaunchOptions, UsageErrors) {
    // Named values are strict where numbers are lenient: --lang, --clock, --settings and --library
    // refuse unknown words and other capitals. A settings page goes by name only, so "9" is
    // refused although "coffee" selects page 9. A size needs both numbers and a view all three.
    const Arguments cases[] = {
        {"--help"},
        {"--demo", "--mode", "3", "--help"},
        {"--help", "--demo"},
        {"song.mp3"},                       // no free arguments
        {"--demo", "song.mp3"},
        {"--DEMO"},                         // case-sensitive option names
        {"-h"},
        {"--mode=3"},                       // no joined values
        {"--frames"},                       // missing values
        {"--demo", "--mode"},
        {"--play"},
        {"--settings"},
        {"--library"},
        {"--lang"},
        {"--lang", "DE"},                   // case-sensitive values
        {"--lang", "fr"},
        {"--lang", ""},
        {"--clock", "Digital"},
        {"--clock", "analogue"},
        {"--settings", "Look"},
        {"--settings", "9"},
        {"--library", "Radio"},
        {"--library", "everything"},
        {"--size", "800"},
        {"--size", "x600"},
        {"--view", "1,2"},
        {"--view", "yaw,pitch,zoom"},
        {"--budget", "5", "--bogus"},
    };
    for (const Arguments& arguments : cases) {
        // EXPECT lets the remaining rows run after a failure.
        EXPECT_FALSE(parse(arguments)) << joined(arguments);
    }
}

TEST(LaunchOptions, UsageTextHasItsThirtySevenLinesAndDescribesEveryOption) {
    const std::string& text = usageText();
    // Checked separately because std::getline yields no extra line for a trailing line feed, so
    // the count below would stay 37 with or without it.
    EXPECT_NE(text.back(), '\n') << "std::puts adds the last line feed";
    std::vector<std::string> lines;
    std::istringstream stream(text);
    for (std::string line; std::getline(stream, line);) lines.push_back(line);
    // Stops here on a wrong count, so front() and back() are not called on an empty list.
    ASSERT_EQ(lines.size(), 37u);
    // Compared in full, so a new version number has to be entered here too.
    EXPECT_EQ(lines.front(), "Velmoria 1.7.0");
    EXPECT_EQ(lines.back(), "  --after-update       Neustart nach einem Update (wartet auf die alte Instanz)");
    // A new option has to be added to this list by hand. It holds 38 names against 37 lines
    // including the heading, so some options must share a line.
    for (const char* option :
         {"--demo", "--mode", "--settings", "--lang", "--size", "--fresh", "--frames", "--screenshot", "--clean",
          "--play", "--radio", "--library", "--music-folder", "--edit-tags", "--album-lookup", "--menu", "--hud",
          "--clock", "--clock-pos", "--cover", "--export-video", "--export-format", "--export-fps", "--density",
          "--view", "--splash", "--gl41", "--voice-demo", "--mono", "--karaoke", "--director", "--benchmark",
          "--budget", "--wled", "--wled-mode", "--wled-effect", "--minimized", "--after-update"}) {
        // The space after the name keeps a longer option from standing in for a shorter one:
        // "--clock-pos" does not satisfy the search for "--clock ".
        EXPECT_NE(text.find(std::string(option) + " "), std::string::npos) << option;
    }
}

}  // namespace
}  // namespace velm
