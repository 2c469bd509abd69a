// What `install` must write and leave behind, built from the system's own texts, and the diskette
// set the runs install from.
#pragma once

#include "harness.h"

#include "testing/drives.h"

#include <map>
#include <string>
#include <vector>

namespace e2e {

enum class Screen {
    WelcomeInstall,
    WelcomeDictionary,
    WelcomePrinter,
    WelcomeMonitor,
    Diskcopy,
    Floppy,
    HardDisk,
    Restart,
    Dictionary,
    Printer,
    Reboot,
    Complete,
};

std::string screen_text(Screen s);

// One diskette or disk: its host directory and the tree it must hold at the end; when the run
// takes it as an image, the image made from that directory, which then stands in for it.
struct Disk {
    std::string dir;
    file_tree tree;
    std::string image = std::string();
    // What goes into drive A for this diskette.
    const std::string& medium() const { return image.empty() ? dir : image; }
};

// The path of rel inside tree, found component by component without regard to case; a component
// that does not exist keeps the spelling given.
std::string resolve(const file_tree& tree, const std::string& rel);
bool is_dir(const file_tree& tree, const std::string& rel);
bool is_file(const file_tree& tree, const std::string& rel);

// Builds one run's script and, alongside it, the trees the run must leave. Drive A is whatever
// disk was inserted last; the target of hard-disk steps is `hd`.
class Dialogue {
public:
    explicit Dialogue(const std::string& drive_a_link) : link_(drive_a_link) {}

    std::vector<Item> items;
    Disk* in_a = nullptr;  // the diskette now in drive A

    void out(const std::string& text) { items.push_back({Item::Out, text}); }
    void skip_to(const std::string& text) { items.push_back({Item::Skip, text}); }
    void end_input() { items.push_back({Item::EndInput, ""}); }
    void insert(Disk& d)
    {
        in_a = &d;
        items.push_back({Item::Insert, d.medium()});
    }

    void screen(Screen s) { out(screen_text(s)); }
    // Sends `keys` at a Y/N question; `shown` is what the program must echo for them.
    void yes_no(const std::string& question, const std::string& keys, const std::string& shown);
    void yes(const std::string& question) { yes_no(question, "y", "y"); }
    void no(const std::string& question) { yes_no(question, "n", "n"); }
    // A key prompt; `then_insert` is put into drive A before the key, as a user swaps diskettes.
    void pause(const std::string& message, Disk* then_insert = nullptr);
    // What a key prompt writes before it waits.
    static std::string pause_prompt(const std::string& message);
    void ask_text(const std::string& prompt, const std::string& typed);
    void error(const std::string& message);
    // The copy of every file matching pattern in directory src of drive A to `to`'s path dest
    // (a directory there, else one file), with its console report; the tree of `to` follows.
    // A file named in write_errors (host name -> target path shown) cannot be stored whole: the copy
    // reports it, does not count it and leaves nothing of it.
    void copy(const std::string& src, const std::string& pattern, Disk& to, const std::string& dest,
              const std::map<std::string, std::string>& write_errors = {});
    void make_dir(Disk& d, const std::string& rel);
    // write_text_file: appends over an end-of-file mark unless replace is set.
    static void write_text(Disk& d, const std::string& rel, const std::string& text, bool replace);
    static void save(Disk& d, const std::string& rel, const std::string& bytes);

private:
    std::string link_;
};

// The standard diskette set; every content is made up.
file_tree startup_diskette();
file_tree system_diskette();
file_tree dictionary_diskette();
file_tree dos_diskette(bool with_config_sys);

const std::string& config_sys_before();

}  // namespace e2e
