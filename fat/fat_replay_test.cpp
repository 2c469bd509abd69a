// Power cuts during each kind of update, replayed write by write (testing/replay.h): after every
// prefix of the writes fsck.fat finds at worst lost clusters, a wrong free-cluster summary or FAT
// copies that differ, and every file holds its old or its new bytes.
#include "testing/command.h"
#include "testing/drives.h"
#include "testing/files.h"
#include "testing/images.h"
#include "testing/replay.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>

#ifndef FAT_OP_PATH
#error "FAT_OP_PATH must name the fat_op helper"
#endif

namespace fs = std::filesystem;
using namespace e2e;

namespace {

// A skip in SetUp keeps the test body from running, so a test here may use `dir` without checking
// that it holds a value.
class PowerCut : public ::testing::Test {
protected:
    void SetUp() override
    {
        std::string missing = image_tools_missing();
        // The tracer is asked about only when the image tools are there, so the skip message gives
        // the first reason found and an empty string means that both are present.
        if (missing.empty())
            missing = tracing_missing();
        if (!missing.empty())
            GTEST_SKIP() << missing;
        dir.emplace("orvan-power-cut");
    }
    // Filled as the last step of SetUp, so a skipped test makes no directory.
    std::optional<temp_dir> dir;
};

// One update, described twice: `op` and `host` tell fat_op what to do, while `after` makes the
// same change to a tree in memory. The two must agree, so a changed name or size in one has to be
// changed in the other as well.
struct update_case {
    const char* what;
    file_tree before;
    std::vector<std::string> op;  // fat_op's words after the image; "HOST" stands for the host file
    std::string host;             // the bytes of the host file
    std::function<void(file_tree&)> after;
};

// For each file system and update, the helper runs once for real under the tracer and its finished
// result is checked. Then the recorded writes are replayed over the image's earlier bytes to look
// at the states between.
TEST_F(PowerCut, EachUpdateLeavesEveryFileOldOrNew)
{
    // At 512 bytes per cluster, 700 bytes take two clusters and 3000 take six, so the replacements
    // below both lengthen and shorten a chain.
    const std::string old_small = made_up("old small", 700);
    const std::string old_big = made_up("old big", 3000);
    const std::string fourteen_files = "ORVAN.DIR/F";
    file_tree full_dir = {{"ORVAN.DIR", std::nullopt}};
    for (int i = 0; i < 14; ++i)  // with "." and "..", one 512-byte cluster of entries
        full_dir[fourteen_files + std::to_string(i) + ".TXT"] = "f" + std::to_string(i);
    // The lambdas call made_up again with the same label and size as the host bytes, which works
    // because equal arguments give equal bytes.
    const update_case cases[] = {
        {"a bigger replacement",
         {{"OLD.TXT", old_small}, {"KEEP.TXT", "keep"}},
         {"write", "OLD.TXT", "HOST"},
         made_up("new big", 3000),
         [](file_tree& t) { t["OLD.TXT"] = made_up("new big", 3000); }},
        {"a smaller replacement",
         {{"OLD.TXT", old_big}},
         {"write", "OLD.TXT", "HOST"},
         "small",
         [](file_tree& t) { t["OLD.TXT"] = "small"; }},
        {"a new file",
         {{"ORVAN.DIR", std::nullopt}, {"ORVAN.DIR/A.TXT", "a"}},
         {"write", "ORVAN.DIR/NEW.BIN", "HOST"},
         made_up("new", 5000),
         [](file_tree& t) { t["ORVAN.DIR/NEW.BIN"] = made_up("new", 5000); }},
        {"an append",
         {{"DEFAULT.ORV", old_small}},
         {"append", "DEFAULT.ORV", "HOST"},
         " \r\n",
         [&](file_tree& t) { t["DEFAULT.ORV"] = old_small + " \r\n"; }},
        {"a directory",
         {{"ORVAN.DIR", std::nullopt}},
         {"mkdir", "ORVAN.DIR/ORVAN.FC"},
         "",
         [](file_tree& t) { t["ORVAN.DIR/ORVAN.FC"] = std::nullopt; }},
        {"a new file in a full directory cluster",
         full_dir,
         {"write", "ORVAN.DIR/MORE.TXT", "HOST"},
         "more",
         [](file_tree& t) { t["ORVAN.DIR/MORE.TXT"] = "more"; }},
    };
    struct fs_case {
        const char* what;
        bool fat32;
    };
    for (const fs_case& f : {fs_case{"FAT12", false}, fs_case{"FAT32", true}}) {
        for (const update_case& c : cases) {
            SCOPED_TRACE(std::string(f.what) + ", " + c.what);
            const std::string tree_dir = dir->file("tree");
            // Both names are used again by each case, so what the previous case left must go
            // first, or its files would end up in the next image.
            fs::remove_all(tree_dir);
            write_tree(tree_dir, c.before);
            const std::string image = dir->file("image.img");
            fs::remove(image);
            std::string why;
            ASSERT_TRUE(f.fat32 ? make_fat32_image(image, tree_dir, 48, why) : make_image(image, tree_dir, why)) << why;
            ASSERT_TRUE(write_file(dir->file("host"), c.host));
            // The image goes in after the verb: {"write", "OLD.TXT", "HOST"} becomes fat_op write
            // IMAGE OLD.TXT and the path of the host file.
            std::vector<std::string> argv = {FAT_OP_PATH, c.op[0], image};
            for (std::size_t i = 1; i < c.op.size(); ++i)
                argv.push_back(c.op[i] == "HOST" ? dir->file("host") : c.op[i]);
            replayed_image r;
            // The bytes and the tree have to be read before trace_writes, which runs the helper on
            // this very image.
            r.before = read_file(image);
            r.old_tree = upper_names(read_image(image));
            r.new_tree = r.old_tree;
            c.after(r.new_tree);
            std::vector<traced_call> calls;
            ASSERT_EQ(trace_writes(argv, calls), "");
            EXPECT_EQ(image_problems(image), "");
            EXPECT_EQ(tree_diff(r.new_tree, upper_names(read_image(image))), "");
            std::size_t writes = 0;
            for (const traced_call& call : calls)
                writes += call.call == "pwrite64";
            // A lower count would mean that the trace missed writes, and the replay would then
            // pass with hardly any states to look at.
            EXPECT_GE(writes, 3u) << "the data, the FAT and the entry";
            EXPECT_EQ(replay_problems(calls, {{image, r}}), "");
        }
    }
}

// Replays the format's writes in order into a buffer of zeros, and checks the order of writes,
// sync and naming on the way.
TEST_F(PowerCut, AFormatNamesTheDisketteOnlyWhenItIsWhole)
{
    const std::string image = dir->file("cabinet.img");
    std::vector<traced_call> calls;
    ASSERT_EQ(trace_writes({FAT_OP_PATH, "format", image}, calls), "");
    EXPECT_EQ(image_problems(image), "");
    // Every write goes to the file before it has a name, the boot sector last, and the name comes
    // after the sync.
    std::string replayed(1474560, '\0');
    bool synced = false;
    bool named = false;
    for (const traced_call& c : calls) {
        if (c.call == "pwrite64") {
            EXPECT_FALSE(named) << "a write after the file got its name";
            EXPECT_NE(c.file, image) << "a write to the named file";
            replayed.replace(c.offset, c.bytes.size(), c.bytes);
            // Until the two mark bytes at offset 510 are in place the prefix is no file system
            // yet, so checking starts with the write that puts them there and goes on for each
            // later one.
            const bool marked = replayed.compare(510, 2, "\x55\xAA") == 0;
            if (marked) {
                ASSERT_TRUE(write_file(dir->file("prefix.img"), replayed));
                EXPECT_EQ(cut_problems(dir->file("prefix.img")), "") << "a boot sector before the FATs";
            }
        } else if (c.call == "fsync" || c.call == "fdatasync") {
            synced = true;
        } else if (c.call == "linkat") {
            EXPECT_TRUE(synced) << "named before its bytes were on the disk";
            named = true;
        }
    }
    EXPECT_TRUE(named || calls.empty());
    // Equality shows that the trace caught the whole content, and that what was not written reads
    // as zeros in the finished file.
    EXPECT_EQ(replayed, read_file(image));
}

}  // namespace
