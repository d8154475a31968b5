// Child processes with fake programs (shell scripts first on PATH): what each kind of start connects
// and passes on, the ends a wait reports, and that no wait outlives a cancel or deadline and no child
// is left unreaped or, with its own group, leaves anything it started behind.
#include "core/ChildProcess.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "core/ChildInheritance.h"
#include "support/TempDir.h"

namespace velm {
namespace {

namespace fs = std::filesystem;
using Clock = ChildProcess::Clock;

// A guard against a hanging fake program, never reached when the code is right.
constexpr auto kGuard = std::chrono::seconds(60);
// 3000 polls of 10 ms limit each polling loop to about 30 s of sleep, so a condition that never
// comes true becomes a failed expectation and not a hang.
constexpr int kPolls = 3000;
constexpr auto kPoll = std::chrono::milliseconds(10);

// Whether the process runs (exists and is no zombie a non-reaping init keeps).
bool processRuns(int pid) {
    // The state letter follows the command name, which stands in parentheses and may itself
    // contain spaces and parentheses. Behind it come only numbers, so the last ") " closes the
    // name: in "42 (a) b) S 1" the letter two places on is S. A stat file that cannot be read
    // means that the process is gone.
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string line;
    if (!std::getline(stat, line)) return false;
    const std::size_t end = line.rfind(") ");
    return end != std::string::npos && end + 2 < line.size() && line[end + 2] != 'Z' && line[end + 2] != 'X';
}

// For processes the test did not start itself: once killed, they are reaped by whichever process
// adopted them, at a time the test cannot know, hence the polling. The last look decides, also
// when the polls ran out.
bool processGone(int pid) {
    for (int i = 0; i < kPolls && processRuns(pid); ++i) std::this_thread::sleep_for(kPoll);
    return !processRuns(pid);
}

// The child's first line on its standard output (a pipe), without the line feed.
std::string readLine(ChildProcess& child) {
    // One byte per read, so nothing behind the line feed is taken and the next call finds the next
    // line whole. End of input or an error returns what has come so far, possibly nothing.
    std::string line;
    char c = 0;
    while (::read(child.pipe(), &c, 1) == 1 && c != '\n') line += c;
    return line;
}

// Gives each test a fresh folder whose bin comes first on PATH, so a start by bare name finds the
// fake program. The system folders stay behind it because the scripts themselves need cp, mv, cat
// and sleep.
class ChildProcessTest : public ::testing::Test {
protected:
    void SetUp() override {
        fs::create_directories(bin());
        ::setenv("PATH", (bin().string() + ":/usr/bin:/bin").c_str(), 1);
    }
    void TearDown() override { ::setenv("PATH", savedPath.c_str(), 1); }

    fs::path bin() const { return folder / "bin"; }

    // A program on PATH that runs the shell text.
    fs::path fakeProgram(const std::string& name, const std::string& behaviour) const {
        const fs::path path = bin() / name;
        // The temporary stream closes at the end of this statement. That matters, since Linux
        // refuses to execute a file that is still open for writing. A second call with the same
        // name replaces the script, which the table tests use.
        std::ofstream(path) << "#!/bin/sh\n" << behaviour << "\n";
        fs::permissions(path, fs::perms::owner_all);
        return path;
    }

    // Read while the fixture is constructed, before SetUp replaces PATH. The environment belongs
    // to the whole test process, so TearDown has to put it back for later tests.
    const std::string savedPath = std::getenv("PATH") != nullptr ? std::getenv("PATH") : "";
    test::TempDir folder{"velm_child"};
};

// One row of the table: the setup passed to start and, indexed by descriptor number, what the
// child should find there.
struct StreamCase {
    const char* name;
    ChildSetup setup;
    const char* streams[3];  // what 0, 1, 2 refer to: "pipe", "null" or "ours"
};

// The started script records its own descriptors and signals, and the test compares that record
// with the row and with its own descriptors.
TEST_F(ChildProcessTest, EachSetupConnectsItsStreamsAndPassesNothingElseOn) {
    const StreamCase cases[] = {
        {"inherited", {}, {"ours", "ours", "ours"}},
        {"input pipe", {.pipe = ChildPipe::Stdin}, {"pipe", "ours", "ours"}},
        {"output pipe, quiet", {.pipe = ChildPipe::Stdout, .quiet = true}, {"null", "pipe", "null"}},
        {"input pipe, quiet, own group", {.pipe = ChildPipe::Stdin, .quiet = true, .ownProcessGroup = true},
         {"pipe", "null", "null"}},
        {"quiet", {.quiet = true}, {"null", "null", "null"}},
    };
    for (const StreamCase& c : cases) {
        SCOPED_TRACE(c.name);
        // These names contain spaces and commas; the recording lines put the folder in single
        // quotes, so the shell takes it as one word.
        const fs::path record = folder / c.name;
        fs::create_directories(record);
        const fs::path program = fakeProgram("recorder", test::recordInheritance(record));
        // Declared outside the block because the child must outlive the held state, which only has
        // to exist at the moment of the start.
        std::optional<ChildProcess> child;
        std::string pipeTarget;
        {
            const test::InheritableState held(folder / "held-open");
            child = ChildProcess::start({"recorder"}, c.setup);
            ASSERT_TRUE(child);
            pipeTarget = test::ownDescriptor(child->pipe());
        }
        const std::optional<ChildExit> end = child->wait(Clock::now() + kGuard);
        // The script renames its status file as its last step, so a clean exit means that the
        // record is complete and can be read without polling.
        ASSERT_TRUE(end && end->exited && end->code == 0);
        const std::optional<test::Inheritance> inherited = test::readInheritance(record);
        ASSERT_TRUE(inherited);

        EXPECT_EQ(child->pipe() >= 0, c.setup.pipe != ChildPipe::None);
        for (int stream = 0; stream < 3; ++stream) {
            const std::string kind = c.streams[stream];
            // Both ends of a pipe show the same "pipe:[number]" in /proc, so the test's end tells
            // what the child's end must look like. A stream that is "ours" must refer to whatever
            // the test's own descriptor of that number refers to.
            const std::string expected =
                kind == "pipe" ? pipeTarget : kind == "null" ? "/dev/null" : test::ownDescriptor(stream);
            const auto found = inherited->descriptors.find(stream);
            EXPECT_EQ(found != inherited->descriptors.end() ? found->second : "", expected) << "stream " << stream;
        }
        // The held file and socket would appear here if they had been passed on. The program's
        // path is handed in because the shell keeps its own script open.
        EXPECT_EQ(inherited->strays(program), std::vector<std::string>());
        for (const int signal : test::kProgramSignals) EXPECT_FALSE(inherited->ignores(signal)) << strsignal(signal);
        // A mask passed on from this thread would have the bit of SIGUSR1 set: 0x200 where that
        // signal has number 10.
        EXPECT_EQ(inherited->blocked, 0u);
    }
}

TEST_F(ChildProcessTest, ArgumentsArriveUnchangedAndUnreadByAShell) {
    fakeProgram("echoer", "for a in \"$@\"; do printf '%s\\n' \"$a\"; done");
    const std::vector<std::string> arguments = {"echoer", "two words", "it's", "$(touch pwned)", "*", ""};
    std::optional<ChildProcess> child = ChildProcess::start(arguments, {.pipe = ChildPipe::Stdout});
    ASSERT_TRUE(child);
    // Starts at 1, as element 0 is the program's name. The script prints one argument per line, so
    // "two words" split in two would shift every later line.
    for (std::size_t i = 1; i < arguments.size(); ++i) EXPECT_EQ(readLine(*child), arguments[i]);
    const std::optional<ChildExit> end = child->wait(Clock::now() + kGuard);
    EXPECT_TRUE(end && end->exited && end->code == 0);
    // Had a shell read the arguments, it would have run the touch and left this file in the
    // working directory.
    EXPECT_FALSE(fs::exists("pwned"));
}

TEST_F(ChildProcessTest, TheInputPipeReachesTheChildAndClosingItEndsItsInput) {
    const fs::path copy = folder / "copy";
    fakeProgram("copier", "cat > '" + copy.string() + "'");
    std::optional<ChildProcess> child = ChildProcess::start({"copier"}, {.pipe = ChildPipe::Stdin});
    ASSERT_TRUE(child);
    const std::string text = "frame bytes\n";
    // These 12 bytes fit into an empty pipe, so a single write takes them all, whether or not cat
    // is reading yet.
    ASSERT_EQ(::write(child->pipe(), text.data(), text.size()), static_cast<ssize_t>(text.size()));
    // cat only ends at the end of its input. With the pipe still open, the wait below would last
    // until its deadline.
    child->closePipe();
    const std::optional<ChildExit> end = child->wait(Clock::now() + kGuard);
    EXPECT_TRUE(end && end->exited && end->code == 0);
    EXPECT_EQ(test::readFile(copy), text);
}

TEST_F(ChildProcessTest, WaitReportsTheExitCodeOrTheEndingSignal) {
    struct Case {
        const char* behaviour;
        bool exited;
        int code;
        int signal;
    };
    const Case cases[] = {
        {"exit 0", true, 0, 0},
        {"exit 3", true, 3, 0},
        {"kill -KILL $$", false, 0, SIGKILL},
        {"kill -TERM $$", false, 0, SIGTERM},  // TERM ignored in the parent: the child has it back
        {"kill -PIPE $$", false, 0, SIGPIPE},
    };
    // Held over all cases: a shell that inherited TERM or PIPE as ignored would survive its own
    // kill and exit normally, so those rows would report an exit code and no signal.
    const test::InheritableState held(folder / "held-open");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.behaviour);
        fakeProgram("ender", c.behaviour);
        std::optional<ChildProcess> child = ChildProcess::start({"ender"}, {});
        ASSERT_TRUE(child);
        const std::optional<ChildExit> end = child->wait(Clock::now() + kGuard);
        ASSERT_TRUE(end);
        EXPECT_EQ(end->exited, c.exited);
        EXPECT_EQ(end->code, c.code);
        EXPECT_EQ(end->signal, c.signal);
        EXPECT_FALSE(child->running());
    }
}

TEST_F(ChildProcessTest, AProgramThatIsNotThereDoesNotStart) {
    EXPECT_FALSE(ChildProcess::start({"velm-no-such-program"}, {.pipe = ChildPipe::Stdout}));
    EXPECT_FALSE(ChildProcess::start({}, {}));
    const fs::path notExecutable = folder / "bin" / "plain";
    // A newly created file has no execute bit, so the name is found on PATH but cannot be run.
    std::ofstream(notExecutable) << "#!/bin/sh\n";
    EXPECT_FALSE(ChildProcess::start({"plain"}, {}));
}

// The fake program starts a long sleep in the background, prints its process id and its own, then
// waits for it: a program that never ends by itself.
TEST_F(ChildProcessTest, CancelOrDeadlineKillsTheChildAndWithItsOwnGroupWhatItStarted) {
    struct Case {
        const char* name;
        bool ownGroup;
        bool cancel;
    };
    const Case cases[] = {
        {"cancel, own group", true, true},
        {"deadline, own group", true, false},
        {"cancel, shared group", false, true},
    };
    // The order of the two echo lines is the order in which the test reads them: first the sleep,
    // then the shell. Once both are read, the sleep is known to have been started.
    fakeProgram("hanger", "sleep 1000 &\necho $!\necho $$\nwait");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::optional<ChildProcess> child =
            ChildProcess::start({"hanger"}, {.pipe = ChildPipe::Stdout, .ownProcessGroup = c.ownGroup});
        ASSERT_TRUE(child);
        const int started = std::stoi(readLine(*child));
        const int self = std::stoi(readLine(*child));
        const std::atomic<bool> cancel{c.cancel};
        // Each case leaves one way out: with cancel set the deadline is never reached, otherwise
        // the deadline has already passed and the flag stays false.
        const Clock::time_point deadline = c.cancel ? Clock::time_point::max() : Clock::now();

        EXPECT_FALSE(child->wait(deadline, cancel));
        EXPECT_FALSE(child->running());
        EXPECT_EQ(child->pipe(), -1);
        // A zombie keeps its /proc entry, so a missing entry proves the reaping. There is no
        // polling here, because wait must have reaped the child before it returned.
        EXPECT_FALSE(fs::exists("/proc/" + std::to_string(self))) << "killed but not reaped";
        if (c.ownGroup) {
            EXPECT_TRUE(processGone(started)) << "what the child started lives on";
        } else {
            // Without a group of its own, the sleep is out of the kill's reach, so the test ends
            // it itself; otherwise it would stay for 1000 s.
            EXPECT_TRUE(processRuns(started)) << "only the child itself is killed";
            ::kill(started, SIGKILL);
        }
    }
}

TEST_F(ChildProcessTest, NoChildIsLeftUnreapedWhenDestroyedOrHandedToTheBackground) {
    // exec puts the sleep in the shell's place under the same process id, so the printed number is
    // that of the only process.
    fakeProgram("sleeper", "echo $$\nexec sleep 1000");
    const fs::path pidFile = folder / "pid";
    // The id is written under another name and then renamed, so once the file exists its content
    // is complete. The final read keeps the script alive until its input closes.
    fakeProgram("reader", "echo $$ > '" + pidFile.string() + ".part'\nmv '" + pidFile.string() + ".part' '" +
                              pidFile.string() + "'\nread line");
    {
        std::optional<ChildProcess> child = ChildProcess::start({"sleeper"}, {.pipe = ChildPipe::Stdout});
        ASSERT_TRUE(child);
        const int pid = std::stoi(readLine(*child));
        // The destructor has to kill and reap before it returns, as the next line looks only once.
        child.reset();
        EXPECT_FALSE(fs::exists("/proc/" + std::to_string(pid))) << "destroyed but not killed and reaped";
    }
    {
        // The background reaper takes it over while it still runs; the closed input then ends it.
        std::optional<ChildProcess> child = ChildProcess::start({"reader"}, {.pipe = ChildPipe::Stdin});
        ASSERT_TRUE(child);
        for (int i = 0; i < kPolls && !fs::exists(pidFile); ++i) std::this_thread::sleep_for(kPoll);
        const int pid = std::stoi(test::readFile(pidFile));
        EXPECT_TRUE(processRuns(pid));
        child->reapInBackground(kGuard);
        EXPECT_FALSE(child->running());
        const fs::path process = "/proc/" + std::to_string(pid);
        // Waits for the entry itself to go, not for processRuns to turn false, which a zombie
        // would already satisfy.
        for (int i = 0; i < kPolls && fs::exists(process); ++i) std::this_thread::sleep_for(kPoll);
        EXPECT_FALSE(fs::exists(process)) << "the ended child was left as a zombie";
    }
}

}  // namespace
}  // namespace velm
