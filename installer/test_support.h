// Test fixture: drives A and C as fresh directories (testing/drives.h), the fake DOS layer over
// them and a scripted console, with every piece of installer state reset.
#pragma once

#include "installer/fake_platform.h"
#include "installer/install.h"
#include "testing/drives.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <optional>
#include <string>

namespace fs = std::filesystem;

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

    std::optional<e2e::fake_drives> drives; // fresh for every SetUp
    fs::path base;
    fs::path drive_a;
    fs::path drive_c;
    std::unique_ptr<fake_dos> dos_layer;
    fake_console con;
};
