// The stores' shared reading: an unusable file is set aside under a name of its own, or, when that
// cannot be done, left alone for the rest of the run; either way the log and the status toast say so.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "core/I18n.h"
#include "core/StoreFile.h"
#include "support/TempDir.h"

namespace velm {
namespace {

namespace fs = std::filesystem;

// Takes every name a copy of `file` could get, the last one with a folder, which no rename replaces.
void blockEveryCopy(const fs::path& file) {
    for (int copy = 1; copy <= 20; ++copy) {
        fs::create_directories(file.string() + ".bad" + (copy > 1 ? "." + std::to_string(copy) : "") + "/x");
    }
}

class StoreFileTest : public ::testing::Test {
protected:
    void SetUp() override { takeStoreNotices(); }  // what earlier cases of this process left
    void TearDown() override { i18n::setGerman(true); }

    test::TempDir folder{"store_file"};
};

TEST_F(StoreFileTest, AnUnusableStoreIsSetAsideOrElseProtectedForTheRun) {
    struct Case {
        const char* name;
        bool blocked;              // every name for a copy is taken
        bool tooLarge;             // else the content is unusable (setStoreAside by the store's reader)
    };
    const Case cases[] = {
        {"too large, set aside", false, true},
        {"no store text, set aside", false, false},
        {"too large, nowhere to go", true, true},
        {"no store text, nowhere to go", true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path file = folder / c.name / "stations.tsv";
        test::writeFile(file, "unusable");
        if (c.tooLarge) fs::resize_file(file, 4096);
        if (c.blocked) blockEveryCopy(file);
        const std::uintmax_t size = fs::file_size(file);
        ::testing::internal::CaptureStderr();
        bool setAside = true;
        if (c.tooLarge) {
            EXPECT_FALSE(readStoreFile(file, 1024, "Senderliste").found);
        } else {
            ASSERT_TRUE(readStoreFile(file, 1024, "Senderliste").found);
            setAside = setStoreAside(file, "Senderliste", "keine Senderliste");
            EXPECT_EQ(setAside, !c.blocked);
        }
        const std::string log = ::testing::internal::GetCapturedStderr();
        const std::vector<StoreNotice> notices = takeStoreNotices();
        ASSERT_EQ(notices.size(), 1u) << log;
        EXPECT_EQ(notices[0].what, "Senderliste");
        EXPECT_EQ(notices[0].file, file);
        EXPECT_EQ(storeProtected(file), c.blocked);
        EXPECT_EQ(storeProtected(file.parent_path() / "." / "stations.tsv"), c.blocked) << "by any spelling";
        if (c.blocked) {
            EXPECT_TRUE(notices[0].copy.empty());
            EXPECT_EQ(fs::file_size(file), size) << "the store stays where it is";
            EXPECT_NE(log.find("[warn] Senderliste unbrauchbar ("), std::string::npos) << log;
            EXPECT_NE(log.find(") und nicht beiseitezulegen (Is a directory); die Datei bleibt in diesem Lauf "
                               "unverändert: " + file.string() + "\n"),
                      std::string::npos) << log;
        } else {
            EXPECT_EQ(notices[0].copy, file.string() + ".bad");
            EXPECT_EQ(fs::file_size(notices[0].copy), size);
            EXPECT_NE(log.find("aufbewahrt als " + notices[0].copy.string() + "\n"), std::string::npos) << log;
        }
    }
    EXPECT_FALSE(storeProtected(folder / "stations.tsv")) << "only the file that could not be set aside";
    EXPECT_TRUE(takeStoreNotices().empty()) << "each notice is taken once";
}

TEST_F(StoreFileTest, TheToastNamesTheCopyOrSaysTheStoreStaysInBothLanguages) {
    const std::vector<StoreNotice> notices = {
        {"Bibliothek", "/home/u/.config/Velmoria/library.tsv", "/home/u/.config/Velmoria/library.tsv.bad.2"},
        {"Einstellungen", "/home/u/.config/Velmoria/settings.ini", ""},
    };
    struct Case {
        bool german;
        const char* toast;
    };
    const Case cases[] = {
        {true, "Bibliothek unbrauchbar, aufbewahrt als library.tsv.bad.2\n"
               "Einstellungen unbrauchbar und nicht beiseitezulegen: settings.ini bleibt in diesem Lauf unverändert"},
        {false, "Library unusable, kept as library.tsv.bad.2\n"
                "Settings unusable and could not be set aside: settings.ini stays unchanged in this run"},
    };
    for (const Case& c : cases) {
        i18n::setGerman(c.german);
        EXPECT_EQ(storeNoticeToast(notices), c.toast);
    }
    EXPECT_EQ(storeNoticeToast({}), "");
    // Every store's name has its English pair.
    i18n::setGerman(false);
    for (const char* what : {"Bibliothek", "Warteschlange", "Senderliste", "Karaoke-Liste", "Einstellungen"}) {
        EXPECT_STRNE(i18n::tr(what), what);
    }
}

}  // namespace
}  // namespace velm
