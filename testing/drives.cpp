// Trees of files read from and written to directories and compared, and the fake diskettes and hard
// disk built from them.
#include "testing/drives.h"

#include <cstdint>
#include <filesystem>
#include <sstream>

namespace fs = std::filesystem;

namespace e2e {

// Turns directories into maps from relative path to contents and back, compares such maps and
// builds fake disks from them. made_up_tree makes a map, write_tree or fake_drives::fill puts it
// on disk, read_tree reads a directory back, and tree_diff lists where two maps part. An entry
// without contents stands for a directory throughout, and a missing root reads as an empty tree.
file_tree read_tree(const std::string& root)
{
    file_tree tree;
    if (!fs::exists(root))
        return tree;
    for (auto it = fs::recursive_directory_iterator(root); it != fs::recursive_directory_iterator(); ++it) {
        // Lexically: a symlink is an entry of its own, not the place it leads to.
        const std::string rel = it->path().lexically_relative(root).generic_string();
        // Asked first, because is_directory and is_regular_file follow a link and would answer for
        // its target.
        if (it->is_symlink())
            tree[rel] = "symlink -> " + fs::read_symlink(it->path()).string();
        else if (it->is_directory())
            tree[rel] = std::nullopt;
        else if (it->is_regular_file())
            tree[rel] = read_file(it->path());
        else
            tree[rel] = SPECIAL_FILE;  // a FIFO or a device: never opened here either
    }
    return tree;
}

void write_tree(const std::string& root, const file_tree& tree)
{
    fs::create_directories(root);
    for (const auto& [rel, content] : tree) {
        const fs::path p = fs::path(root) / rel;
        if (content)
            write_file(p, *content);
        else
            fs::create_directories(p);
    }
}

std::string tree_diff(const file_tree& expected, const file_tree& actual)
{
    std::ostringstream d;
    for (const auto& [rel, content] : expected) {
        auto it = actual.find(rel);
        if (it == actual.end()) {
            d << "missing: " << rel << (content ? "" : "/") << "\n";
            continue;
        }
        if (content.has_value() != it->second.has_value()) {
            d << "kind differs: " << rel << (content ? " should be a file" : " should be a directory") << "\n";
            continue;
        }
        if (content && *content != *it->second) {
            const std::string& a = *it->second;
            std::size_t at = 0;
            // For "abc" against "abd" this stops at 2; for "abc" against "abcd" it stops at 3, the
            // shorter length.
            while (at < content->size() && at < a.size() && (*content)[at] == a[at])
                ++at;
            d << "differs: " << rel << " (expected " << content->size() << " bytes, got " << a.size()
              << ", first difference at byte " << at << ")";
            if (content->size() <= 64 && a.size() <= 64)
                d << " expected \"" << escaped(*content) << "\" got \"" << escaped(a) << "\"";
            d << "\n";
        }
    }
    for (const auto& [rel, content] : actual)
        if (!expected.count(rel))
            d << "unexpected: " << rel << (content ? "" : "/") << "\n";
    return d.str();
}

std::string made_up(const std::string& name, std::size_t size)
{
    std::string s = "made-up " + name + " \r\n";
    s += '\x1a';
    s += '\0';
    s += "\n\r";
    std::uint32_t x = 2166136261u;
    // The name seeds the sequence, so the same name and size give the same bytes on every run.
    for (char c : name)
        x = (x ^ static_cast<unsigned char>(c)) * 16777619u;
    while (s.size() < size) {
        x = x * 1103515245u + 12345u;
        // The top byte is taken because the low bits of such a generator repeat after short
        // periods.
        s += static_cast<char>(x >> 24);
    }
    // Also cuts the opening text: for the name "A" that is 16 bytes, so a size of 10 loses the
    // line ends, the Ctrl-Z and the NUL.
    s.resize(size);
    return s;
}

file_tree made_up_tree(const std::vector<std::pair<std::string, std::size_t>>& files)
{
    file_tree tree;
    for (const auto& [rel, size] : files) {
        // "a/b/c.txt" adds "a" and "a/b" as directories before the file itself.
        for (std::size_t slash = rel.find('/'); slash != std::string::npos; slash = rel.find('/', slash + 1))
            tree[rel.substr(0, slash)] = std::nullopt;
        tree[rel] = made_up(fs::path(rel).filename().string(), size);
    }
    return tree;
}

void insert_diskette(const std::string& link, const std::string& diskette_dir)
{
    const std::string tmp = link + ".swap";
    std::error_code ec;
    // A leftover link would make the next call fail; that there is none is no error.
    fs::remove(tmp, ec);
    fs::create_directory_symlink(diskette_dir, tmp);
    // rename replaces the old link in one step, so `link` never goes missing between two
    // diskettes. The new link is made beside it because rename can't cross file systems.
    fs::rename(tmp, link);
}

fake_drives::fake_drives() : dir_("orvan-drives") {}

// A second call with the same name returns the same directory with what it holds.
std::string fake_drives::disk(const std::string& name) const
{
    const std::string dir = dir_.file(name);
    fs::create_directories(dir);
    return dir;
}

void fake_drives::fill(const std::string& disk_dir, const file_tree& tree)
{
    std::error_code ec;
    if (fs::exists(disk_dir))
        for (const auto& e : fs::directory_iterator(disk_dir))
            fs::remove_all(e.path(), ec);
    write_tree(disk_dir, tree);
}

}  // namespace e2e
