/*
 * Checks where the config, picture, video and recording folders land for given variables, desktop
 * settings and folders on disk, and that the config folder is private to the user. The fixture
 * clears the folder variables, points TMPDIR into a fresh tree and puts the old values back
 * afterwards. The portable marker is looked for beside the executable and its effect lasts for a
 * whole run, so that case copies this program and starts the copy with the probe variable set. The
 * copy writes its report from a static initialiser and exits, and the parent then compares the
 * report's lines.
 */
#include "core/Paths.h"

#include <gtest/gtest.h>

#include "support/TempDir.h"

#include <cstdlib>
#include <fstream>
#include <functional>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace velm {
namespace {

namespace fs = std::filesystem;

// The variable's value is the path of the report file. While it is unset, the initialiser below
// returns at once and the tests run as usual.
constexpr const char* kProbeVariable = "VELM_PATHS_PROBE";

// A copy of this test program started with kProbeVariable set reports, before any test runs, what
// the folder functions say from the copy's location, removes the portable marker and asks again.
[[maybe_unused]] const bool kProbeRan = [] {
    const char* report = std::getenv(kProbeVariable);
    if (report == nullptr) return false;
    std::ofstream out(report);
    out << paths::executablePath().string() << '\n' << paths::isPortable() << '\n';
    out << paths::configDir().string() << '\n';
    std::error_code error;
    // remove_all takes away a marker that is a file as well as one that is a folder, and the
    // error_code keeps a failure from throwing out of a static initialiser.
    fs::remove_all(paths::executableDir() / "portable.txt", error);
    out << paths::configDir().string() << '\n';
    // _Exit runs no destructors and flushes no streams, so without this close the buffered report
    // could be lost.
    out.close();
    // Leaving here keeps the copy from reaching main and running the tests itself; probe() expects
    // the exit status 0.
    std::_Exit(0);
}();

const char* const kVariables[] = {"HOME", "XDG_CONFIG_HOME", "XDG_PICTURES_DIR", "XDG_VIDEOS_DIR",
                                  "XDG_MUSIC_DIR", "TMPDIR"};

void writeText(const fs::path& path, const std::string& text) {
    fs::create_directories(path.parent_path());
    std::ofstream(path) << text;
}

// lstat looks at a link itself, not at its target, so a link to a folder does not count as a
// folder. On failure the zeroed struct comes back, which is no folder either.
struct stat statusOf(const fs::path& path) {
    struct stat info {};
    EXPECT_EQ(::lstat(path.c_str(), &info), 0) << path;
    return info;
}

bool isPrivateFolderOfMine(const fs::path& path) {
    const struct stat info = statusOf(path);
    // The mask 0777 leaves the setgid bit out of the comparison, since a new folder can take that
    // bit over from its parent.
    return S_ISDIR(info.st_mode) && info.st_uid == ::getuid() && (info.st_mode & 0777) == 0700;
}

// Every test gets a fresh folder tree and an environment without any of the folder variables; the
// real HOME is never touched.
class PathsTest : public ::testing::Test {
protected:
    // Values are copied into strings before the variable is unset, because getenv's pointer need
    // not stay valid after that. Variables that were not set get no entry in saved.
    void SetUp() override {
        root = tempDir_.path();
        for (const char* name : kVariables) {
            if (const char* value = std::getenv(name)) saved[name] = value;
            ::unsetenv(name);
        }
        fs::create_directories(root / "tmp");
        ::setenv("TMPDIR", (root / "tmp").c_str(), 1);
    }

    void TearDown() override {
        // Everything is unset first, so a variable that a test introduced and that had no value
        // before does not outlive the test.
        for (const char* name : kVariables) ::unsetenv(name);
        for (const auto& [name, value] : saved) ::setenv(name.c_str(), value.c_str(), 1);
    }

    // "@" at the start of a value stands for the test's root folder.
    std::string expand(const std::string& text) const {
        // With the root /tmp/r, "@/home" becomes "/tmp/r/home"; "relative/config" and the empty
        // string pass through unchanged.
        return text.starts_with('@') ? root.string() + text.substr(1) : text;
    }

    void setVariable(const char* name, const std::string& value) const {
        ::setenv(name, expand(value).c_str(), 1);
    }

    // The config folder expected when HOME is unset. The user id in the name keeps users of one
    // temporary folder apart: id 1000 gives "Velmoria-1000".
    fs::path noHomeFolder() const {
        return root / "tmp" / ("Velmoria-" + std::to_string(::getuid()));
    }

    test::TempDir tempDir_{"velm_paths"};
    fs::path root;
    std::map<std::string, std::string> saved;
};

TEST_F(PathsTest, ConfigFolderFollowsXdgConfigHomeThenHomeAndIsPrivate) {
    struct Case {
        const char* home;
        // Null leaves the variable unset, while "" sets it to an empty value; both must lead to
        // the folder under HOME.
        const char* configHome;
        const char* expected;
    };
    const Case cases[] = {
        {"@/home", nullptr, "@/home/.config/Velmoria"},
        {"@/home", "@/xdg", "@/xdg/Velmoria"},
        {"@/home", "relative/config", "@/home/.config/Velmoria"},  // XDG ignores relative folders
        {"", "@/xdg", "@/xdg/Velmoria"},
        {"@/home", "", "@/home/.config/Velmoria"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string("HOME=") + c.home + " XDG_CONFIG_HOME=" + (c.configHome ? c.configHome : "-"));
        // Both trees go before each row, so the call has to create the folders itself and their
        // mode is its own doing.
        fs::remove_all(root / "home");
        fs::remove_all(root / "xdg");
        setVariable("HOME", c.home);
        if (c.configHome) setVariable("XDG_CONFIG_HOME", c.configHome);
        else ::unsetenv("XDG_CONFIG_HOME");

        const fs::path folder = paths::configDir();
        EXPECT_EQ(folder, fs::path(expand(c.expected)));
        EXPECT_TRUE(isPrivateFolderOfMine(folder));
        // The parent, ".config" or "xdg", did not exist either, so it is created by the same call
        // and must be private too.
        EXPECT_TRUE(isPrivateFolderOfMine(folder.parent_path()));
    }
}

TEST_F(PathsTest, WithoutHomeTheConfigFolderIsThisUsersOwnInTheTemporaryFolder) {
    const fs::path folder = paths::configDir();
    EXPECT_EQ(folder, noHomeFolder());
    EXPECT_TRUE(isPrivateFolderOfMine(folder));
    // The second call meets the folder that the first one made and has to accept it as its own
    // instead of moving to another name.
    EXPECT_EQ(paths::configDir(), folder);
}

TEST_F(PathsTest, WithoutHomeAFolderTakenByOthersIsRefused) {
    struct Case {
        const char* name;
        std::function<void(const fs::path& shared, const fs::path& elsewhere)> plant;
    };
    const Case cases[] = {
        {"a link to another folder", [](const fs::path& shared, const fs::path& elsewhere) {
             fs::create_directory_symlink(elsewhere, shared);
         }},
        {"a folder open to everyone", [](const fs::path& shared, const fs::path&) {
             fs::create_directory(shared);
             // The mode is set in a step of its own because the umask would take bits away from it
             // at creation.
             fs::permissions(shared, fs::perms::all);
         }},
        {"a folder of another user", [](const fs::path& shared, const fs::path&) {
             fs::create_directory(shared);
             ::chmod(shared.c_str(), 0700);
             // As root the folder keeps mode 0700 and only its owner is wrong, so the refusal has
             // to come from the ownership.
             if (::getuid() == 0) ASSERT_EQ(::chown(shared.c_str(), 65534, 65534), 0);
             else fs::permissions(shared, fs::perms::all);  // stands in where ownership cannot be given away
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path shared = noHomeFolder();
        const fs::path elsewhere = root / "someone-else";
        // remove_all deletes a link planted by the round before without following it, so the name
        // is free again for the next plant.
        fs::remove_all(shared);
        fs::remove_all(elsewhere);
        fs::create_directory(elsewhere);
        c.plant(shared, elsewhere);

        const fs::path folder = paths::configDir();
        EXPECT_NE(folder, shared);
        EXPECT_EQ(folder.parent_path(), root / "tmp");
        // The substitute lies in the same temporary folder and extends the refused name: for user
        // 1000 it starts with "Velmoria-1000-".
        EXPECT_TRUE(folder.filename().string().starts_with(shared.filename().string() + "-"));
        EXPECT_TRUE(isPrivateFolderOfMine(folder));
        EXPECT_EQ(paths::configDir(), folder) << "one folder for the whole run";
    }
}

TEST_F(PathsTest, UserFoldersComeFromXdgVariablesThenTheDesktopThenHomeSubfolders) {
    struct Case {
        const char* name;
        fs::path (*folder)();
        std::vector<std::pair<const char*, std::string>> variables;
        std::vector<std::string> existing;  // folders made before asking
        // When this is empty no desktop file is written at all.
        std::string userDirs;               // content of the desktop's user-dirs.dirs
        std::string expected;
        const char* userDirsFile = "home/.config/user-dirs.dirs";
    };
    // The videos entry names the home folder itself and does not count as a videos folder: the row
    // "videos before Movies" expects home/Videos in spite of it. The music entry is an absolute
    // path whose inner quotes are escaped with backslashes in the file; the expected folder name
    // has the plain quotes.
    const std::string desktopFile =
        "# written by xdg-user-dirs-update\n"
        "XDG_DESKTOP_DIR=\"$HOME/Schreibtisch\"\n"
        "XDG_PICTURES_DIR=\"$HOME/Bilder\"\n"
        "XDG_VIDEOS_DIR=\"$HOME/\"\n"
        "XDG_MUSIC_DIR=\"" + root.string() + "/shared/Musik \\\"live\\\"\"\n";
    const auto home = std::pair{"HOME", std::string("@/home")};
    // The order shown is variable, desktop file, home subfolder, config folder. A variable wins
    // even if its folder does not exist, as "@/new/pics" shows, and the folder is then created. A
    // desktop entry counts only if its folder exists: without home/Bilder the pictures go to
    // home/Pictures. As the last resort pictures use the config folder itself, while videos and
    // recordings get a subfolder of it.
    const Case cases[] = {
        {"variable taken unchecked", paths::picturesDir, {home, {"XDG_PICTURES_DIR", "@/new/pics"}},
         {"home/Pictures"}, desktopFile, "@/new/pics/Velmoria"},
        {"desktop folder before home subfolder", paths::picturesDir, {home},
         {"home/Pictures", "home/Bilder"}, desktopFile, "@/home/Bilder/Velmoria"},
        {"missing desktop folder is passed over", paths::picturesDir, {home}, {"home/Pictures"}, desktopFile,
         "@/home/Pictures/Velmoria"},
        {"no pictures folder at all", paths::picturesDir, {home}, {}, "", "@/home/.config/Velmoria"},
        {"desktop file under XDG_CONFIG_HOME", paths::picturesDir, {home, {"XDG_CONFIG_HOME", "@/xdg"}},
         {"home/Pictures", "home/Fotos"}, "XDG_PICTURES_DIR=\"$HOME/Fotos\"\n", "@/home/Fotos/Velmoria",
         "xdg/user-dirs.dirs"},
        {"videos in Movies without Videos", paths::videosDir, {home}, {"home/Movies"}, "", "@/home/Movies/Velmoria"},
        {"videos before Movies", paths::videosDir, {home}, {"home/Movies", "home/Videos"}, desktopFile,
         "@/home/Videos/Velmoria"},
        {"no videos folder", paths::videosDir, {home}, {}, "", "@/home/.config/Velmoria/Videos"},
        {"videos variable", paths::videosDir, {home, {"XDG_VIDEOS_DIR", "@/v"}}, {}, "", "@/v/Velmoria"},
        {"quoted absolute music folder", paths::recordingsDir, {home}, {"home/Music", "shared/Musik \"live\""},
         desktopFile, "@/shared/Musik \"live\"/Velmoria-Mitschnitte"},
        {"music in home", paths::recordingsDir, {home}, {"home/Music"}, "", "@/home/Music/Velmoria-Mitschnitte"},
        {"music variable", paths::recordingsDir, {home, {"XDG_MUSIC_DIR", "@/m"}}, {}, "",
         "@/m/Velmoria-Mitschnitte"},
        {"no music folder", paths::recordingsDir, {home}, {}, "", "@/home/.config/Velmoria/Mitschnitte"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        for (const char* name : kVariables) {
            // TMPDIR stays set so that a fallback to the temporary folder would still land inside
            // the test's tree.
            if (std::string_view(name) != "TMPDIR") ::unsetenv(name);
        }
        // The folders of the row before would otherwise count as existing and change which
        // candidate is chosen.
        for (const auto& folder : {"home", "xdg", "new", "v", "m", "shared"}) fs::remove_all(root / folder);
        for (const auto& [name, value] : c.variables) setVariable(name, value);
        for (const std::string& folder : c.existing) fs::create_directories(root / folder);
        if (!c.userDirs.empty()) writeText(root / c.userDirsFile, c.userDirs);

        const fs::path folder = c.folder();
        EXPECT_EQ(folder, fs::path(expand(c.expected)));
        // Asking for a folder also creates it, including the program's own subfolder at the end of
        // the path.
        EXPECT_TRUE(fs::is_directory(folder));
    }
}

TEST_F(PathsTest, WithoutHomeOrVariablesUserFoldersLieInTheConfigFolder) {
    const fs::path config = paths::configDir();
    EXPECT_EQ(paths::picturesDir(), config);
    EXPECT_EQ(paths::videosDir(), config / "Videos");
    EXPECT_EQ(paths::recordingsDir(), config / "Mitschnitte");
    EXPECT_TRUE(fs::is_directory(config / "Videos"));
    EXPECT_TRUE(fs::is_directory(config / "Mitschnitte"));
}

// Runs a copy of this test program as a probe and returns its report lines.
std::vector<std::string> probe(const fs::path& program, const fs::path& home, const fs::path& report) {
    std::vector<std::string> environment;
    for (char** entry = environ; *entry != nullptr; ++entry) environment.emplace_back(*entry);
    // SetUp has unset HOME, so this is the only HOME entry the copy sees.
    environment.push_back("HOME=" + home.string());
    environment.push_back(std::string(kProbeVariable) + "=" + report.string());
    // The pointers refer to the characters inside the strings of environment, so they are taken
    // only after the last push_back; a later one could move the strings and leave the pointers
    // dangling.
    std::vector<char*> envp;
    for (std::string& entry : environment) envp.push_back(entry.data());
    envp.push_back(nullptr);
    std::string name = program.string();
    char* argv[] = {name.data(), nullptr};

    pid_t child = 0;
    EXPECT_EQ(::posix_spawn(&child, name.c_str(), nullptr, nullptr, argv, envp.data()), 0);
    int status = 0;
    ::waitpid(child, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);

    std::vector<std::string> lines;
    // The report is read after waitpid has returned, when the copy has closed it and exited.
    std::istringstream text(test::readFile(report));
    for (std::string line; std::getline(text, line);) lines.push_back(line);
    return lines;
}

TEST_F(PathsTest, PortableMarkerBesideTheExecutableMovesTheConfigFolderForTheWholeRun) {
    enum class Marker { None, File, Folder };
    for (const Marker marker : {Marker::File, Marker::Folder, Marker::None}) {
        SCOPED_TRACE(static_cast<int>(marker));
        const fs::path app = root / "app";
        // The copy, the marker and the data folder of the round before must go, or a leftover
        // would decide this round.
        fs::remove_all(app);
        fs::create_directories(app);
        const fs::path copy = app / "velmoria-probe";
        fs::copy_file(paths::executablePath(), copy);
        fs::permissions(copy, fs::perms::owner_all);
        // The marker is empty in one round and a folder in the next: its presence counts, not its
        // content.
        if (marker == Marker::File) writeText(app / "portable.txt", "");
        if (marker == Marker::Folder) fs::create_directory(app / "portable.txt");

        const auto report = probe(copy, root / "home", root / "report.txt");
        // The lines are the executable's path, the portable flag, and the config folder before and
        // after the marker is removed. The indexing below needs all four, so the test stops here
        // if one is missing.
        ASSERT_EQ(report.size(), 4u);
        EXPECT_EQ(report[0], copy.string());
        const bool portable = marker != Marker::None;
        EXPECT_EQ(report[1], portable ? "1" : "0");
        const fs::path expected = portable ? app / "data" : root / "home/.config/Velmoria";
        EXPECT_EQ(report[2], expected.string());
        EXPECT_EQ(report[3], expected.string()) << "removing the marker changes nothing until the next start";
        EXPECT_TRUE(isPrivateFolderOfMine(expected));
    }
}

}  // namespace
}  // namespace velm
