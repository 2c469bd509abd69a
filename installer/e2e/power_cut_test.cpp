// Whole installations onto images, cut after every write they make (testing/replay.h): onto a
// FAT16 and a FAT32 hard disk, and onto the FAT12 working diskettes of a floppy installation. After
// each prefix of the writes fsck.fat finds at worst lost clusters, a wrong free-cluster summary or
// FAT copies that differ, and every file of every image holds its old or its new bytes.
#include "testing/command.h"
#include "testing/drives.h"
#include "testing/files.h"
#include "testing/images.h"
#include "testing/replay.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace fs = std::filesystem;
using namespace e2e;

namespace {

struct installation_case {
    const char* what;
    const char* hard_disk;  // the image of drive C, "" for a floppy installation
    bool fat32;
    const char* answers;
};

TEST(PowerCutInstallation, EveryFileOfEveryImageIsOldOrNewAfterEachWrite)
{
    std::string missing = image_tools_missing();
    if (missing.empty())
        missing = tracing_missing();
    if (!missing.empty())
        GTEST_SKIP() << missing;
    const installation_case cases[] = {
        {"hard disk, FAT16", "hd.img", false, "kyyyc\nkkyepsonfx\n"},
        {"hard disk, FAT32", "hd32.img", true, "kyyyc\nkkyepsonfx\n"},
        {"floppies, FAT12", "", false, "kynyyyyepsonfx\nk\n"},
    };
    for (const installation_case& c : cases) {
        SCOPED_TRACE(c.what);
        temp_dir tmp("orvan-power-cut");
        const std::string set = tmp.file("set");
        const command_result made = run_command(
            {std::string(ORVAN_SOURCE_DIR) + "/scripts/make-demo-diskettes.sh", "--images", set, ORVAN_PRINTERS_DIR});
        ASSERT_EQ(made.status, 0) << made.err;
        if (c.fat32) {
            std::string why;
            ASSERT_TRUE(make_fat32_image(set + "/hd32.img", set + "/hd", 48, why)) << why;
        }
        std::vector<std::string> images;
        for (const char* d : {"startup", "system", "dictionary", "dos", "cabinet"})
            images.push_back(set + "/" + d + ".img");
        std::string changer;
        for (const std::string& i : images)
            changer += (changer.empty() ? "" : ":") + i;
        std::string command = "ORVAN_DRIVE_A=" + shell_quote(changer);
        if (*c.hard_disk) {
            images.push_back(set + "/" + c.hard_disk);
            command += " ORVAN_DRIVE_C=" + shell_quote(images.back());
        }
        command += " exec " + shell_quote(ORVAN_INSTALL_PATH) + " <<'ANSWERS' >/dev/null\n" + c.answers + "ANSWERS\n";
        std::map<std::string, replayed_image> replayed;
        for (const std::string& i : images)
            replayed[i] = {read_file(i), upper_names(read_image(i)), {}};
        std::vector<traced_call> calls;
        ASSERT_EQ(trace_writes({"/bin/sh", "-c", command}, calls), "");
        std::size_t written = 0;
        for (auto& [path, r] : replayed) {
            r.new_tree = upper_names(read_image(path));
            EXPECT_EQ(image_problems(path), "") << path;
            written += r.new_tree != r.old_tree;
        }
        EXPECT_GE(written, 1u) << "the installation wrote nothing";
        std::size_t writes = 0;
        for (const traced_call& call : calls)
            writes += call.call == "pwrite64";
        // Each file copied is at least its data, its chain in the FAT and its entry.
        EXPECT_GE(writes, 20u);
        EXPECT_EQ(replay_problems(calls, replayed), "");
    }
}

}  // namespace
