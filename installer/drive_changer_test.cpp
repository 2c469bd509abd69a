// Drives that hold a list of diskettes, images and directories, and change them by themselves
// when one is asked for.
#include "installer/dialogue.h"
#include "installer/drive_changer.h"
#include "installer/files.h"
#include "installer/testing/test_support.h"

#include <unistd.h>

using namespace e2e;

namespace {

// Drives the changer through the DOS layer: made-up trees are written as host directories or FAT
// images, their paths are joined with colons and mapped to a drive, and scripted keys answer the
// requests. Which diskette went in is judged by what drive A then reads, by the console output and
// by the host files. The list splitting and the messages about drive variables are checked by
// direct calls, without a mapped drive.
const std::string SYSTEM_REQUEST = "Please insert ORVANTINE System Diskette in drive A";
// This file is in the system tree and not in the startup tree, though both have orvan.dir, so
// finding the directory alone cannot satisfy the request.
const std::string SYSTEM_PROBE = "a:\\orvan.dir\\orvan.ov2";

std::string shown(const std::string& message)
{
    // Centres the 15 characters of "Strike any key " under the message: SYSTEM_REQUEST has 50, so
    // (50 - 15) / 2 indents by 17. The size is made signed first, as a message shorter than 15
    // would otherwise wrap to a huge indent instead of falling to 0.
    const int k = (static_cast<int>(message.size()) - 15) / 2;
    return "\a\n" + message + "\n" + std::string(k > 0 ? static_cast<std::size_t>(k) : 0, ' ') + "Strike any key \n";
}

class Changer : public image_test {
protected:
    const file_tree startup = made_up_tree({{"orvan.dir/orvan.exe", 4000}, {"orvan.dir/plain.prt", 60}});
    const file_tree system = made_up_tree({{"orvan.dir/orvan.ov2", 5000}, {"orvan.dir/orvan.ov3", 3000}});
    const file_tree dictionary = made_up_tree({{"orvan.spl/mainlex.mlx", 9000}});

    // A directory diskette holding `tree`.
    std::string directory(const std::string& name, const file_tree& tree)
    {
        const std::string made = (base / name).string();
        write_tree(made, tree);
        return made;
    }

    // The bytes of a file on the diskette in drive A, "(none)" when there is none.
    std::string read_a(const std::string& path) { return dos_read_all(*dos_layer, path); }
};

TEST(ChangerList, ItsPathsAreSeparatedByColonsAsInPath)
{
    struct Case {
        const char* value;
        std::vector<std::string> paths;
    };
    // The last two values leave no path at all: "" runs the loop once with an empty piece, and
    // "::" gives three empty pieces.
    const Case cases[] = {
        {"/d/a.img", {"/d/a.img"}},
        {"a.img:b.img:/d/c", {"a.img", "b.img", "/d/c"}},
        {":a.img::b.img:", {"a.img", "b.img"}},
        {"", {}},
        {"::", {}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(changer_drive::split_list(c.value), c.paths) << c.value;
}

TEST_F(Changer, ARequestPutsInTheFirstDisketteHoldingItsFileAndShowsNothing)
{
    // The list mixes a directory with images, so the requests below change between both kinds of
    // drive object.
    const std::string a = directory("startup", startup) + ":" + image("system.img", system) + ":" +
                          image("dictionary.img", dictionary) + ":" + image("second-system.img", system);
    map({{'A', a}});
    EXPECT_EQ(read_a("a:\\orvan.dir\\orvan.exe"), *startup.at("orvan.dir/orvan.exe"));  // the first is in
    EXPECT_EQ(ask_for_diskette(SYSTEM_REQUEST, SYSTEM_PROBE, false), 0);
    EXPECT_EQ(con.output, "");
    EXPECT_EQ(read_a("a:\\orvan.dir\\orvan.ov3"), *system.at("orvan.dir/orvan.ov3"));
    // The system diskette has orvan.dir but not this file, so "(none)" shows that the startup
    // diskette has left the drive.
    EXPECT_EQ(read_a("a:\\orvan.dir\\orvan.exe"), "(none)");
    // A request that always asks still shows its message once, and finds the diskette after the key.
    con.type(" ");
    EXPECT_EQ(
        ask_for_diskette("Please Insert ORVANTINE Floppy Dictionary in drive A", "a:\\orvan.spl\\mainlex.mlx", true),
        0);
    EXPECT_EQ(con.output, shown("Please Insert ORVANTINE Floppy Dictionary in drive A"));
    EXPECT_EQ(read_a("a:\\orvan.spl\\mainlex.mlx"), *dictionary.at("orvan.spl/mainlex.mlx"));
    // Back to the directory, which the system diskette images follow in the list.
    con.output.clear();
    // The dictionary at index 2 is in the drive now; the search begins at index 0 again, so a
    // diskette earlier in the list is found too.
    EXPECT_EQ(ask_for_diskette("Please insert Startup Diskette in drive A", "a:\\orvan.dir\\orvan.exe", false), 0);
    EXPECT_EQ(con.output, "");
    EXPECT_EQ(read_a("a:\\orvan.dir\\plain.prt"), *startup.at("orvan.dir/plain.prt"));
}

TEST_F(Changer, WhenNoDisketteHoldsTheFileTheRequestShowsAndAKeyLooksAgain)
{
    const std::string later = (base / "system.img").string();
    // Nothing exists at the second path yet. Mapping it is allowed, and its slot counts as missing
    // until a later look.
    map({{'A', image("startup.img", startup) + ":" + later}});
    // The user makes the missing diskette while the message waits for a key.
    con.type(" ");
    con.then([&] { image("system.img", system); }, " ");
    EXPECT_EQ(ask_for_diskette(SYSTEM_REQUEST, SYSTEM_PROBE, false), 0);
    // The first key finds the path still missing, so the message comes again; the image is made
    // before the second key, and the look after that key finds it.
    EXPECT_EQ(con.output, shown(SYSTEM_REQUEST) + shown(SYSTEM_REQUEST));
    EXPECT_EQ(read_a("a:\\orvan.dir\\orvan.ov2"), *system.at("orvan.dir/orvan.ov2"));
    // The input ends while no diskette holds the file: so does the wait.
    con.output.clear();
    EXPECT_EQ(ask_for_diskette("Please insert it", "a:\\orvan.dir\\none.txt", false), INPUT_ENDED);
    // No key arrives, so the newline that follows a key is absent. The message has 16 characters,
    // and (16 - 15) / 2 gives no indent.
    EXPECT_EQ(con.output, "\a\nPlease insert it\nStrike any key ");
}

TEST_F(Changer, ABlankDisketteIsMadeWhereNoneIsYetElseTheFirstBlankOneGoesIn)
{
    struct Case {
        const char* what;
        std::vector<std::string> diskettes;  // startup first; "new" names a path where nothing is
        int taken;                           // the diskette that goes in, -1 for none
    };
    // In the first case index 2 is formatted, so the empty directory at 3 is not needed. In the
    // second nothing is missing and "full" holds a file, so index 3 goes in ahead of the blank
    // image at 4. The last has a blank diskette, yet a list of one is refused before it is looked
    // at.
    const Case cases[] = {
        {"a path where nothing is yet", {"startup", "system.img", "new", "empty"}, 2},
        {"the first blank one", {"startup", "system.img", "full", "empty", "empty.img"}, 3},
        {"a blank image", {"startup", "empty.img", "empty"}, 1},
        {"none blank", {"startup", "system.img"}, -1},
        {"one path alone is a plain drive", {"empty"}, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The case's index in the array names a directory of its own, so no case meets what an
        // earlier one made. "new" matches no branch below and stays a bare path; writing the
        // startup tree creates the directory it will be formatted in.
        const std::string dir = (base / ("case" + std::to_string(&c - cases))).string();
        std::string value;
        std::vector<std::string> paths;
        for (const std::string& d : c.diskettes) {
            std::string path = dir + "/" + d;
            if (d == "startup")
                write_tree(path, startup);
            else if (d == "system.img")
                path = image("case" + std::to_string(&c - cases) + "-system.img", system);
            else if (d == "full")
                write_tree(path, made_up_tree({{"readme", 10}}));
            else if (d == "empty")
                fs::create_directories(path);
            else if (d == "empty.img")
                path = image("case" + std::to_string(&c - cases) + "-empty.img", {});
            paths.push_back(path);
            value += (value.empty() ? "" : ":") + path;
        }
        map({{'A', value}});
        EXPECT_EQ(dos_layer->blank_diskette_wanted(0), c.taken >= 0);
        if (c.taken < 0)
            continue;
        // What is made now lands on the diskette that went in.
        ASSERT_EQ(dos_layer->make_directory("a:\\orvan.fc"), 0);
        const std::string& taken = paths[static_cast<std::size_t>(c.taken)];
        if (fs::is_directory(taken)) {
            EXPECT_TRUE(fs::is_directory(taken + "/orvan.fc"));
        } else {
            // That is 2880 sectors of 512 bytes, for the newly formatted image as well as for the
            // one that image() made.
            EXPECT_EQ(fs::file_size(taken), 1474560u) << "a 1.44 MB diskette";
            EXPECT_EQ(image_problems(taken), "");
            // The new directory must be the sole entry, which also shows that the diskette was
            // blank before. Names are compared in upper case, so the letter case stored does not
            // matter.
            EXPECT_EQ(upper_names(read_image(taken)), upper_names({{"orvan.fc", std::nullopt}}));
        }
    }
}

TEST_F(Changer, EachBlankDisketteItMakesHasASerialOfItsOwn)
{
    std::vector<std::string> serials;
    for (const char* name : {"first.img", "second.img"}) {
        const std::string made = (base / name).string();
        // The startup directory makes this a list of two; with the missing path alone the drive
        // would be a plain one and nothing would be formatted.
        map({{'A', directory(std::string(name) + ".startup", startup) + ":" + made}});
        ASSERT_TRUE(dos_layer->blank_diskette_wanted(0));
        EXPECT_EQ(image_problems(made), "");
        serials.push_back(read_file(made).substr(39, 4));  // the boot sector's volume serial
    }
    EXPECT_NE(serials[0], serials[1]);
}

TEST_F(Changer, WhatAPathIsIsLookedAtAgainAfterAKey)
{
    const std::string slot = (base / "drive-a").string();
    // The mapped path is a link, so another diskette can be put in its place while the drive's
    // path stays the same.
    fs::create_directory_symlink(directory("startup", startup), slot);
    const std::string system_image = image("system.img", system);
    map({{'A', slot}});
    EXPECT_EQ(read_a("a:\\orvan.dir\\orvan.exe"), *startup.at("orvan.dir/orvan.exe"));
    // A plain drive never changes its diskette itself: the user does, between two keys.
    EXPECT_EQ(ask_for_diskette(SYSTEM_REQUEST, SYSTEM_PROBE, false), INPUT_ENDED);
    // The swap happens before the key is given, so the look after that key finds an image where a
    // directory was and builds a new drive object.
    con.then([&] { insert_diskette(slot, system_image); }, " ");
    con.output.clear();
    EXPECT_EQ(ask_for_diskette(SYSTEM_REQUEST, SYSTEM_PROBE, false), 0);
    EXPECT_EQ(con.output, shown(SYSTEM_REQUEST));
    EXPECT_EQ(read_a("a:\\orvan.dir\\orvan.ov3"), *system.at("orvan.dir/orvan.ov3"));
    // The image turns into something that is no diskette: the drive is empty.
    ASSERT_TRUE(write_file(base / "plain", "no diskette"));
    insert_diskette(slot, (base / "plain").string());
    // Without forget() the slot would keep its earlier look and go on using the image's drive
    // object.
    dos_layer->forget();
    EXPECT_EQ(dos_layer->get_attributes("a:\\"), -1);
}

TEST_F(Changer, DriveVariablesAreToldOfDisketteByDiskette)
{
    ASSERT_TRUE(write_file(base / "plain", "a file"));
    const std::string good = image("good.img", system);
    const std::string dir = directory("startup", startup);
    drive_map m;
    // Positions in the messages count from 1: the directory and the image at 1 and 2 are fine and
    // go unmentioned, while 3 and 4 are told of.
    m.root[0] = dir + ":" + good + ":" + (base / "new.img").string() + ":" + (base / "plain").string();
    m.root[2] = good;
    m.root[3] = (base / "plain").string();
    m.root[4] = dir;
    // A missing path that stands alone is not promised a new diskette as in a list, because a
    // drive of one path never formats one.
    m.root[5] = (base / "missing").string();
    // Index 3 is drive D and index 5 drive F; C and E hold usable diskettes and give no line. The
    // words in brackets are the reasons that medium_of() reports, here for a file of 6 bytes and
    // for a failed open.
    EXPECT_EQ(drive_map_problems(m, "orvan-install"),
              (std::vector<std::string>{
                  "orvan-install: ORVAN_DRIVE_A: diskette 3 of the list does not exist yet: it becomes a new diskette "
                  "when a blank one is asked for\n",
                  "orvan-install: ORVAN_DRIVE_A: diskette 4 of the list is no directory or diskette image (too short "
                  "for a boot sector): it stays out of the drive until it is one\n",
                  "orvan-install: ORVAN_DRIVE_D names no directory or diskette image (too short for a boot sector): "
                  "drive D is empty until it does\n",
                  "orvan-install: ORVAN_DRIVE_F names no directory or diskette image (No such file or directory): "
                  "drive F is empty until it does\n",
              }));
}

}  // namespace
