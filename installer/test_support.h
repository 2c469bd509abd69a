// Test fixture: drives A and C as fresh temporary directories, the fake DOS layer over them and a
// scripted console, with every piece of installer state reset.
#pragma once

#include "installer/fake_platform.h"
#include "installer/install.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

namespace fs = std::filesystem;

class installer_test : public ::testing::Test {
protected:
    void SetUp() override
    {
        char tmpl[] = "/tmp/orvan-installer-test-XXXXXX";
        ASSERT_NE(::mkdtemp(tmpl), nullptr);
        base = tmpl;
        drive_a = base / "A";
        drive_c = base / "C";
        fs::create_directories(drive_a);
        fs::create_directories(drive_c);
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
        std::error_code ec;
        fs::remove_all(base, ec);
    }

    // Writes a host file (directories made as needed).
    static void put(const fs::path& path, const std::string& bytes)
    {
        fs::create_directories(path.parent_path());
        std::ofstream(path, std::ios::binary) << bytes;
    }

    static std::string get(const fs::path& path)
    {
        std::ifstream in(path, std::ios::binary);
        std::ostringstream s;
        s << in.rdbuf();
        return s.str();
    }

    // Points drive A at another diskette directory (made when missing).
    void insert(const fs::path& diskette)
    {
        fs::create_directories(diskette);
        dos_layer->map_drive(0, diskette.string());
    }

    fs::path base;
    fs::path drive_a;
    fs::path drive_c;
    std::unique_ptr<fake_dos> dos_layer;
    fake_console con;
};
