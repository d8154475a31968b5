/*
 * Checks the file dialog that runs beside the program and is asked for its result by polling.
 * Shell scripts named like the real dialog programs stand first on PATH, and a fake desktop portal
 * answers on a private session bus, so no window ever opens. A script records its arguments and
 * pid in the test's folder before it answers; the tests then compare the returned paths, those
 * records and the number of log lines. PATH, the bus address and the log file belong to the whole
 * process, so the fixture sets them before each test opens a dialog.
 */
#include "core/AsyncFileDialog.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "core/FakePortal.h"
#include "core/Log.h"
#include "support/TempDir.h"

// The window library's call for the parent window's X11 id, as the loaded library would answer it
// (the test program exports its symbols, so the dialog layer finds this one).
extern "C" unsigned long glfwGetX11Window(void* window) { return window != nullptr ? 0x3a00007 : 0; }

namespace velm {
namespace {

using Paths = std::vector<std::filesystem::path>;

// Only a test that is about to fail waits this long; a result ends the wait at once.
constexpr auto kResultLimit = std::chrono::seconds(10);

// A folder with fake dialog programs first on PATH (or alone on it), no session bus unless a test
// starts one, and the log in a file of its own.
class FileDialogTest : public ::testing::Test {
protected:
    // The fake folder goes in front of the saved PATH, so a script there wins over an installed
    // program of the same name. The bus address names a socket that does not exist in the folder,
    // which keeps a real desktop portal out of the test.
    void SetUp() override {
        std::filesystem::create_directory(bin());
        setenv("PATH", (bin().string() + ":" + savedPath).c_str(), 1);
        setenv("DBUS_SESSION_BUS_ADDRESS", ("unix:path=" + (folder / "no-bus").string()).c_str(), 1);
        log::openFile(logPath());
    }
    // Each fixture saves PATH when it is constructed, so without this the next test would inherit
    // this one's folder.
    void TearDown() override { setenv("PATH", savedPath.c_str(), 1); }

    std::filesystem::path bin() const { return folder / "bin"; }
    std::filesystem::path logPath() const { return folder / "log.txt"; }

    // A dialog program that records its arguments (NUL-separated) and its pid, waits for the file
    // "release" when asked to, then runs `behaviour` (shell text).
    void fakeProgram(const std::string& name, const std::string& behaviour, bool waitForRelease = false) {
        // The folder path is put between single quotes in the script, so it must not contain one
        // itself.
        const std::string dir = folder.path().string();
        // The script sets its own PATH because some tests leave only the fake folder on it, where
        // cat and sleep could not be found.
        std::string script = "#!/bin/sh\nPATH=/usr/bin:/bin\n";
        script += "echo $$ > '" + dir + "/pid'\n";
        // No argument can contain a NUL, so this separator keeps arguments with spaces or line
        // feeds whole.
        script += "for a in \"$@\"; do printf '%s\\0' \"$a\"; done > '" + dir + "/args'\n";
        if (waitForRelease) {
            // Gives up after 600 * 0.05 = 30 s, so a script that is never released does not stay
            // around.
            script += "i=0; while [ ! -e '" + dir + "/release' ] && [ $i -lt 600 ]; do sleep 0.05; i=$((i+1)); done\n";
        }
        script += behaviour + "\n";
        const std::filesystem::path path = bin() / name;
        // The temporary stream is flushed and closed at the end of this statement, before the
        // script can be run.
        std::ofstream(path) << script;
        std::filesystem::permissions(path, std::filesystem::perms::owner_all);
    }

    // A program that prints exactly these bytes and exits with the code.
    void fakePrinting(const std::string& name, const std::string& output, int exitCode = 0) {
        // The bytes travel through a file and not through shell quoting, so quotes, invalid UTF-8
        // and trailing line feeds reach the dialog unchanged.
        std::ofstream(folder / "output", std::ios::binary) << output;
        fakeProgram(name, "cat '" + (folder / "output").string() + "'\nexit " + std::to_string(exitCode));
    }

    // Splits the recorded text at each NUL and keeps empty arguments. The loop relies on the NUL
    // that the script writes after every argument, the last one included. For "a", NUL, "bc", NUL
    // it takes 0 to 1, then 2 to 4, and stops at 5.
    std::vector<std::string> arguments() const {
        std::vector<std::string> args;
        const std::string text = test::readFile(folder / "args");
        for (size_t start = 0; start < text.size();) {
            const size_t end = text.find('\0', start);
            args.push_back(text.substr(start, end - start));
            start = end + 1;
        }
        return args;
    }

    // Counts log lines of every level, so an expected 0 means that nothing at all was logged.
    int warnings() const {
        const std::string text = test::readFile(logPath());
        return static_cast<int>(std::count(text.begin(), text.end(), '\n'));
    }

    // No value means that time ran out. An empty list is a real result, as after a cancelled
    // dialog.
    static std::optional<Paths> waitForResult(AsyncFileDialog& dialog) {
        const auto deadline = std::chrono::steady_clock::now() + kResultLimit;
        while (std::chrono::steady_clock::now() < deadline) {
            if (auto result = dialog.poll()) return result;
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return std::nullopt;
    }

    // Also gives no value when open() refuses. The dialog lives only for this call, so it is gone
    // before the caller checks anything.
    static std::optional<Paths> choose(DialogKind kind, void* window = nullptr) {
        AsyncFileDialog dialog;
        if (!dialog.open(window, kind)) return std::nullopt;
        return waitForResult(dialog);
    }

    test::TempDir folder{"velm_dialog"};
    // Read at construction, before SetUp() changes PATH.
    std::string savedPath = getenv("PATH") != nullptr ? getenv("PATH") : "/usr/bin:/bin";
};

// One run of a dialog program: what it prints and how it ends, and what must come of it. An empty
// list of expected paths still requires a result to arrive.
struct ProgramCase {
    const char* name;
    DialogKind kind;
    std::string output;
    int exitCode;  // -9: the program is killed
    Paths expected;
    std::vector<std::string> arguments;  // among those the program got
    int logLines;
};

// GoogleTest finds this by argument lookup and prints the case's name where it would otherwise
// dump the raw bytes.
void PrintTo(const ProgramCase& c, std::ostream* os) { *os << c.name; }

// A case of a fake dialog program: what the dialog hands back, the arguments the program got and the
// log lines it left.
class ProgramCaseTest : public FileDialogTest, public ::testing::WithParamInterface<ProgramCase> {
protected:
    void expectChoice(const ProgramCase& c) {
        const std::optional<Paths> paths = choose(c.kind);
        ASSERT_TRUE(paths.has_value());
        EXPECT_EQ(*paths, c.expected);
        // The script writes its arguments before it produces output or ends, so the record is
        // complete once the result is here.
        const std::vector<std::string> got = arguments();
        for (const std::string& argument : c.arguments) {
            // Only the presence of an argument is checked, not its position.
            EXPECT_NE(std::find(got.begin(), got.end(), argument), got.end()) << argument;
        }
        EXPECT_EQ(warnings(), c.logLines);
    }
};

class ZenityTest : public ProgramCaseTest {};

TEST_P(ZenityTest, ReadsThePathsOrNothing) {
    const ProgramCase& c = GetParam();
    if (c.exitCode == -9) {
        // The shell kills itself after recording its arguments, so the dialog sees a death by
        // signal and not an exit code.
        fakeProgram("zenity", "kill -9 $$");
    } else {
        fakePrinting("zenity", c.output, c.exitCode);
    }
    expectChoice(c);
}

// The part before the bar is the label the user sees. The patterns after it list both cases
// because they match case-sensitively: 9 extensions make 18 patterns.
const std::string kAudioFilter =
    "--file-filter=*.mp3 *.flac *.wav *.ogg *.oga *.opus *.m4a *.aac *.mp4 | *.mp3 *.MP3 *.flac *.FLAC *.wav *.WAV "
    "*.ogg *.OGG *.oga *.OGA *.opus *.OPUS *.m4a *.M4A *.aac *.AAC *.mp4 *.MP4";

// Paths are joined with "//", so a separator plus the next path's own slash shows as three
// slashes, and the root folder followed by another path shows as four. Only the final line feed
// belongs to the program; an earlier one is part of the name. Entries that are not absolute paths,
// such as "(null)", are dropped without a log line. Exit code 1 is a quiet cancel, while code 5
// and a kill each log one line.
INSTANTIATE_TEST_SUITE_P(
    Cases, ZenityTest,
    ::testing::Values(
        ProgramCase{"SeveralFiles", DialogKind::AudioFiles, "/m/a.mp3///m/b c.MP3\n", 0,
                    {"/m/a.mp3", "/m/b c.MP3"}, {"--file-selection", "--multiple", "--separator=//", kAudioFilter}, 0},
        ProgramCase{"LineFeedsAndOddBytes", DialogKind::AudioFiles,
                    "/m/line\nfeed.mp3///m/odd\xff\x01|.mp3//(null)///m/z.mp3\n", 0,
                    {"/m/line\nfeed.mp3", "/m/odd\xff\x01|.mp3", "/m/z.mp3"}, {}, 0},
        ProgramCase{"RootAmongFolders", DialogKind::MusicFolder, "////home/u/Musik\n", 0, {"/", "/home/u/Musik"},
                    {"--directory", "--multiple"}, 0},
        ProgramCase{"NameEndingInLineFeed", DialogKind::ImportStations, "/s/list.m3u\n\n", 0, {"/s/list.m3u\n"},
                    {"--file-filter=*.m3u *.m3u8 *.pls | *.m3u *.M3U *.m3u8 *.M3U8 *.pls *.PLS"}, 0},
        ProgramCase{"ExportProposesTheName", DialogKind::ExportStations, "/s/Velmoria-Sender.m3u\n", 0,
                    {"/s/Velmoria-Sender.m3u"}, {"--save", "--filename=Velmoria-Sender.m3u"}, 0},
        ProgramCase{"NoAbsolutePath", DialogKind::ImportStations, "list.m3u\n", 0, {}, {}, 0},
        ProgramCase{"Cancelled", DialogKind::AudioFiles, "", 1, {}, {}, 0},
        ProgramCase{"Failed", DialogKind::AudioFiles, "", 5, {}, {}, 1},
        ProgramCase{"Killed", DialogKind::AudioFiles, "", -9, {}, {}, 1}),
    [](const auto& info) { return info.param.name; });

class KdialogTest : public ProgramCaseTest {};

TEST_P(KdialogTest, ServesWithoutZenity) {
    const ProgramCase& c = GetParam();
    setenv("PATH", bin().c_str(), 1);  // zenity is installed on this machine: leave it out of reach
    fakePrinting("kdialog", c.output, c.exitCode);
    expectChoice(c);
}

// This program answers with one URL per line, so a line feed inside a name arrives as %0A and
// cannot split it. Decoding works on bytes: %20 becomes a space and %FF the single byte 0xff. URLs
// that are not local files are skipped. The filter has its patterns before the bar and the label
// after it, the reverse of zenity's.
INSTANTIATE_TEST_SUITE_P(
    Cases, KdialogTest,
    ::testing::Values(
        ProgramCase{"UrlsDecodedOthersSkipped", DialogKind::AudioFiles,
                    "file:///m/a%20b.mp3\nsmb://nas/c.mp3\nfile:///m/new%0Aline%FF.MP3\n", 0,
                    {"/m/a b.mp3", "/m/new\nline\xff.MP3"},
                    {"--getopenurl", "--multiple", "--separate-output",
                     "*.mp3 *.MP3 *.flac *.FLAC *.wav *.WAV *.ogg *.OGG *.oga *.OGA *.opus *.OPUS *.m4a *.M4A *.aac "
                     "*.AAC *.mp4 *.MP4|*.mp3 *.flac *.wav *.ogg *.oga *.opus *.m4a *.aac *.mp4"},
                    0},
        ProgramCase{"Folder", DialogKind::MusicFolder, "file:///home/u/Musik\n", 0, {"/home/u/Musik"},
                    {"--getexistingdirectoryurl"}, 0},
        ProgramCase{"Export", DialogKind::ExportStations, "file:///s/Velmoria-Sender.m3u\n", 0,
                    {"/s/Velmoria-Sender.m3u"}, {"--getsaveurl", "Velmoria-Sender.m3u", "*.m3u *.M3U|*.m3u"}, 0},
        ProgramCase{"Cancelled", DialogKind::ImportStations, "", 1, {}, {}, 0}),
    [](const auto& info) { return info.param.name; });

TEST_F(FileDialogTest, WithoutAnyDialogTheResultIsEmptyAndLogged) {
    // The fake folder is empty and no bus answers, so neither a portal nor a program can serve.
    setenv("PATH", bin().c_str(), 1);
    EXPECT_EQ(choose(DialogKind::AudioFiles), Paths{});
    EXPECT_EQ(warnings(), 1);
}

TEST_F(FileDialogTest, OneDialogAtATimeAndPollNeverWaitsForIt) {
    fakeProgram("zenity", "printf '/m/a.mp3\\n'", true);
    AsyncFileDialog dialog;
    EXPECT_FALSE(dialog.poll().has_value());
    ASSERT_TRUE(dialog.open(nullptr, DialogKind::AudioFiles));
    EXPECT_FALSE(dialog.open(nullptr, DialogKind::MusicFolder));
    // The script is still waiting for its release file, so every one of these polls must return at
    // once with nothing.
    for (int frame = 0; frame < 100; ++frame) ASSERT_FALSE(dialog.poll().has_value());
    std::ofstream(folder / "release").put('\n');
    EXPECT_EQ(waitForResult(dialog), Paths{"/m/a.mp3"});
    EXPECT_FALSE(dialog.poll().has_value());  // handed over once
    // Handing over the result frees the dialog for another run. The release file still exists, so
    // this script does not wait.
    EXPECT_TRUE(dialog.open(nullptr, DialogKind::AudioFiles));
}

TEST_F(FileDialogTest, CancelGivesOneEmptyResult) {
    fakePrinting("zenity", "", 1);
    AsyncFileDialog dialog;
    ASSERT_TRUE(dialog.open(nullptr, DialogKind::ImportStations));
    // A cancel must arrive as an empty list and not as a missing value, or the caller would go on
    // polling.
    EXPECT_EQ(waitForResult(dialog), Paths{});
    EXPECT_FALSE(dialog.poll().has_value());
}

TEST_F(FileDialogTest, DestroyingAPendingDialogEndsTheProgram) {
    fakeProgram("zenity", "printf '/m/a.mp3\\n'", true);
    {
        AsyncFileDialog dialog;
        ASSERT_TRUE(dialog.open(nullptr, DialogKind::AudioFiles));
        // Waits up to 4 s for the script to start. It writes its pid before its arguments, so once
        // the arguments are there the pid can be read.
        for (int i = 0; i < 400 && test::readFile(folder / "args").empty(); ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
    }
    const pid_t pid = std::stoi(test::readFile(folder / "pid"));
    // Signal 0 only asks whether the process exists. A killed child that nobody has waited for
    // would still exist and give 0.
    EXPECT_NE(::kill(pid, 0), 0);  // killed and reaped, not left waiting
    EXPECT_EQ(warnings(), 0);
}

// --- The desktop portal on a private session bus ---------------------------------------------------

class PortalTest : public FileDialogTest {
protected:
    // The base goes first because it points the bus address at nothing and puts the real PATH
    // behind the fake folder; both are replaced here.
    void SetUp() override {
        FileDialogTest::SetUp();
        ASSERT_FALSE(bus.address.empty());
        setenv("DBUS_SESSION_BUS_ADDRESS", bus.address.c_str(), 1);
        ASSERT_TRUE(portal.ready());
        setenv("PATH", bin().c_str(), 1);  // a dialog program would only answer by mistake
    }

    // The bus is declared before the portal, which connects to its address, and so is also
    // destroyed after it.
    test::PrivateBus bus{folder.path()};
    test::FakePortal portal{bus.address};
};

TEST_F(PortalTest, OpenFilesAsksForSeveralFilteredFilesAndKeepsLocalOnes) {
    int parentWindow = 0;
    AsyncFileDialog dialog;
    ASSERT_TRUE(dialog.open(&parentWindow, DialogKind::AudioFiles));
    test::FakePortal::Request request;
    ASSERT_TRUE(portal.waitForRequest(request));
    EXPECT_EQ(request.method, "OpenFile");
    EXPECT_EQ(request.parent, "x11:3a00007");
    EXPECT_TRUE(request.multiple);
    EXPECT_FALSE(request.directory);
    // Nine audio extensions, each in lower and upper case.
    EXPECT_EQ(request.patterns.size(), 18u);
    EXPECT_NE(std::find(request.patterns.begin(), request.patterns.end(), "*.FLAC"), request.patterns.end());
    EXPECT_FALSE(dialog.poll().has_value());
    // The sftp address must be dropped, and the two local ones decoded to a space and a line feed.
    portal.respond(0, {"file:///m/a%20b.mp3", "sftp://host/x.mp3", "file:///m/c%0A.flac"});
    EXPECT_EQ(waitForResult(dialog), (Paths{"/m/a b.mp3", "/m/c\n.flac"}));
}

TEST_F(PortalTest, OnlyThePortalThatTookTheRequestMayAnswerIt) {
    AsyncFileDialog dialog;
    ASSERT_TRUE(dialog.open(nullptr, DialogKind::ImportStations));
    test::FakePortal::Request request;
    ASSERT_TRUE(portal.waitForRequest(request));
    // The foreign answer is sent before the real one, so a dialog that did not check the sender
    // would return the planted path.
    test::FakePortal::respondAsStranger(bus.address, request, "file:///tmp/planted.m3u");
    portal.respond(0, {"file:///s/list.m3u"});
    EXPECT_EQ(waitForResult(dialog), Paths{"/s/list.m3u"});
}

// What one kind of dialog must ask of the portal, and what comes back for a response code. Code 0
// delivers the chosen paths; 1 and 2 both give an empty list.
struct PortalCase {
    const char* name;
    DialogKind kind;
    const char* method;
    bool multiple;
    bool directory;
    const char* currentName;
    unsigned response;
    Paths expected;
};

void PrintTo(const PortalCase& c, std::ostream* os) { *os << c.name; }

class PortalKindTest : public PortalTest, public ::testing::WithParamInterface<PortalCase> {};

TEST_P(PortalKindTest, AsksAsTheKindSays) {
    const PortalCase& c = GetParam();
    AsyncFileDialog dialog;
    ASSERT_TRUE(dialog.open(nullptr, c.kind));
    test::FakePortal::Request request;
    ASSERT_TRUE(portal.waitForRequest(request));
    EXPECT_EQ(request.method, c.method);
    // Without a window the parent is an empty string.
    EXPECT_EQ(request.parent, "");
    EXPECT_EQ(request.multiple, c.multiple);
    EXPECT_EQ(request.directory, c.directory);
    EXPECT_EQ(request.currentName, c.currentName);
    // The same file is sent with every response code, so the cancelled cases show that the code
    // decides and not the list.
    portal.respond(c.response, {"file:///chosen"});
    EXPECT_EQ(waitForResult(dialog), c.expected);
    EXPECT_EQ(warnings(), 0);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, PortalKindTest,
    ::testing::Values(
        PortalCase{"MusicFolders", DialogKind::MusicFolder, "OpenFile", true, true, "", 0, {"/chosen"}},
        PortalCase{"ImportOneList", DialogKind::ImportStations, "OpenFile", false, false, "", 0, {"/chosen"}},
        PortalCase{"ExportSaves", DialogKind::ExportStations, "SaveFile", false, false, "Velmoria-Sender.m3u", 0,
                   {"/chosen"}},
        PortalCase{"Cancelled", DialogKind::AudioFiles, "OpenFile", true, false, "", 1, {}},
        PortalCase{"EndedOtherwise", DialogKind::AudioFiles, "OpenFile", true, false, "", 2, {}}),
    [](const auto& info) { return info.param.name; });

TEST_F(PortalTest, DestroyingAPendingDialogClosesTheRequest) {
    {
        AsyncFileDialog dialog;
        ASSERT_TRUE(dialog.open(nullptr, DialogKind::AudioFiles));
        test::FakePortal::Request request;
        // The request must have reached the portal before the dialog is destroyed, or there would
        // be nothing to close.
        ASSERT_TRUE(portal.waitForRequest(request));
    }
    // The close call travels over the bus and may arrive after the destructor has returned, so it
    // gets up to 4 s.
    for (int i = 0; i < 400 && portal.closes == 0; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_EQ(portal.closes, 1);
}

TEST_F(PortalTest, APortalThatGoesAwayGivesAnEmptyResult) {
    AsyncFileDialog dialog;
    ASSERT_TRUE(dialog.open(nullptr, DialogKind::AudioFiles));
    test::FakePortal::Request request;
    ASSERT_TRUE(portal.waitForRequest(request));
    // The portal leaves with the request still open, so no response will come. The dialog must
    // notice this, return an empty list and log one line.
    portal.quit();
    EXPECT_EQ(waitForResult(dialog), Paths{});
    EXPECT_EQ(warnings(), 1);
}

TEST_F(FileDialogTest, WithoutAPortalOnTheBusZenityServes) {
    test::PrivateBus bus(folder.path());
    ASSERT_FALSE(bus.address.empty());
    fakePrinting("zenity", "/m/a.mp3\n");
    EXPECT_EQ(choose(DialogKind::AudioFiles), Paths{"/m/a.mp3"});
    EXPECT_EQ(warnings(), 0);
}

}  // namespace
}  // namespace velm
