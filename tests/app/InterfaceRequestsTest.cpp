// The shell's choice among the interface's dialog requests and its queue toasts.
#include <gtest/gtest.h>

#include "app/InterfaceRequests.h"
#include "core/I18n.h"

namespace velm {
namespace {

// Each row raises several requests at once and expects one dialog. Taken together the rows fix the
// order: library folder, station import, station export, folder for the queue, files for the
// queue.
TEST(InterfaceRequestsTest, OneDialogByPriority) {
    const struct {
        const char* name;
        bool files, folder, library, import, exportList;
        std::optional<DialogPurpose> purpose;
        // In the row without a purpose this value is only a filler, as the loop moves on before
        // comparing it.
        DialogKind kind;
    } rows[] = {
        {"nothing", false, false, false, false, false, std::nullopt, DialogKind::AudioFiles},
        {"files", true, false, false, false, false, DialogPurpose::Queue, DialogKind::AudioFiles},
        {"a folder wins over files", true, true, false, false, false, DialogPurpose::Queue, DialogKind::MusicFolder},
        {"export before the queue", true, true, false, false, true, DialogPurpose::ExportStations,
         DialogKind::ExportStations},
        {"import before export", false, false, false, true, true, DialogPurpose::ImportStations,
         DialogKind::ImportStations},
        {"a library folder first", true, true, true, true, true, DialogPurpose::MusicFolder,
         DialogKind::MusicFolder},
    };
    for (const auto& row : rows) {
        UiActions actions;
        actions.openFiles = row.files;
        actions.openFolder = row.folder;
        actions.addMusicFolder = row.library;
        actions.importStations = row.import;
        actions.exportStations = row.exportList;
        const std::optional<DialogRequest> request = requestedDialog(actions);
        // Comparing presence first keeps the dereferences below away from an empty optional.
        ASSERT_EQ(request.has_value(), row.purpose.has_value()) << row.name;
        if (!request) continue;
        // Purpose and kind are both needed to tell dialogs apart: a queue folder and a library
        // folder share the kind MusicFolder and differ only in purpose.
        EXPECT_EQ(request->purpose, *row.purpose) << row.name;
        EXPECT_EQ(request->kind, row.kind) << row.name;
    }
}

// The count stands before one translated phrase, the same for 1 and 10; zero gets its own sentence
// without a number.
TEST(InterfaceRequestsTest, QueueToastCountsTitlesOrSaysNoneWereFound) {
    EXPECT_EQ(queueToast(10), std::string("10 ") + i18n::tr("Titel hinzugefügt"));
    EXPECT_EQ(queueToast(1), std::string("1 ") + i18n::tr("Titel hinzugefügt"));
    EXPECT_EQ(queueToast(0), i18n::tr("Keine unterstützten Audiodateien gefunden (MP3, FLAC, WAV)"));
}

}  // namespace
}  // namespace velm
