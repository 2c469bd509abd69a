// Test fixtures: drives A and C as fresh directories (testing/drives.h), the fake DOS layer over
// them and a scripted console, with every piece of installer state reset; and drives whose
// diskettes are images (testing/images.h) under the POSIX DOS layer itself.
#pragma once

#include "fat/fat.h"
#include "installer/install.h"
#include "installer/testing/fake_platform.h"
#include "testing/drives.h"
#include "testing/images.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace fs = std::filesystem;

// Every name a DOS pattern finds, in the order the layer gives them.
inline std::vector<std::string> dos_find_all(dos_services& dos, const std::string& pattern)
{
    std::vector<std::string> names;
    std::string n;
    for (bool ok = dos.find_first(pattern, n); ok; ok = dos.find_next(n))
        names.push_back(n);
    return names;
}

// The bytes of the file a DOS path opens, "(none)" when it opens nothing.
inline std::string dos_read_all(dos_services& dos, const std::string& path)
{
    int h = dos.open(path, DOS_READ);
    if (h < 0)
        return "(none)";
    std::string out;
    char buf[4096];
    long n;
    while ((n = dos.read(h, buf, sizeof buf)) > 0)
        out.append(buf, static_cast<std::size_t>(n));
    dos.close(h);
    return out;
}

class installer_test : public ::testing::Test {
protected:
    void SetUp() override
    {
        drives.emplace();
        base = drives->base();
        drive_a = drives->disk("A");
        drive_c = drives->disk("C");
        drive_map map;
        map.root[0] = drive_a.string();
        map.root[2] = drive_c.string();
        dos_layer = std::make_unique<fake_dos>(map);
        dos_layer->free_space[1] = dos_disk_free{100000, 1, 512};
        dos_layer->free_space[3] = dos_disk_free{100000, 1, 512};
        installer_use(dos_layer.get(), &con);
        install_reset();
    }

    void TearDown() override
    {
        installer_use(nullptr, nullptr);
        drives.reset();
    }

    // Points drive A at another diskette directory (made when missing).
    void insert(const fs::path& diskette)
    {
        fs::create_directories(diskette);
        dos_layer->map_drive(0, diskette.string());
    }

    std::optional<e2e::fake_drives> drives;  // fresh for every SetUp
    fs::path base;
    fs::path drive_a;
    fs::path drive_c;
    std::unique_ptr<fake_dos> dos_layer;
    fake_console con;
};

// Drives mapped to the values a test gives them (paths of images, directories, lists), the POSIX
// DOS layer over them with the machine's own figures, and a scripted console. Skipped where the
// oracle, mtools or fsck.fat, is missing.
class image_test : public ::testing::Test {
protected:
    void SetUp() override
    {
        const std::string missing = e2e::image_tools_missing();
        if (!missing.empty())
            GTEST_SKIP() << missing;
        fat_reset();
        dir.emplace("orvan-images");
        base = dir->path();
        install_reset();
    }

    void TearDown() override
    {
        installer_use(nullptr, nullptr);
        dos_layer.reset();
        fat_reset();
    }

    // The DOS layer anew over these drives (letter -> value of its variable).
    void map(const std::map<char, std::string>& values)
    {
        drive_map m;
        for (const auto& [letter, value] : values)
            m.root[static_cast<std::size_t>(letter - 'A')] = value;
        installer_use(nullptr, nullptr);
        dos_layer = std::make_unique<posix_dos>(m);
        installer_use(dos_layer.get(), &con);
    }

    // A new image `name` in the test's directory holding `tree`, made from a directory of the same
    // name and ".d"; a 1.44 MB diskette unless `megabytes` is given.
    std::string image(const std::string& name, const e2e::file_tree& tree, unsigned megabytes = 0,
                      bool long_names = false)
    {
        const std::string from = (base / (name + ".d")).string();
        e2e::write_tree(from, tree);
        const std::string made = (base / name).string();
        std::string why;
        EXPECT_TRUE(e2e::make_image(made, from, why, megabytes, long_names)) << why;
        return made;
    }

    std::optional<e2e::temp_dir> dir;
    fs::path base;
    std::unique_ptr<posix_dos> dos_layer;
    fake_console con;
};
