// What a run of install must show and leave, built from the system's own texts: each screen's
// lines, the dialogue step by step, the diskettes' files, and what each step writes onto its disk.
#include "expect.h"

#include <stdexcept>

namespace e2e {

namespace {

// One block is three bytes in UTF-8, so box widths are counted in repetitions of it, and text is
// measured before the walls are added.
const std::string BOX = "\u2588";  // the full block

// BLANK is a bare newline outside the box, BAR a solid border, EMPTY two walls with spaces
// between, and TEXT two walls with words between.
enum Kind { BLANK, BAR, EMPTY, TEXT };
struct Line {
    Kind kind;
    int indent = 0;
    const char* text = "";
};

const Line blank{BLANK}, bar{BAR}, empty{EMPTY};
// The indent counts from the inner edge of the left wall: t(4, ...) starts its words after 8
// columns of margin, 2 of wall and 4 spaces.
Line t(int indent, const char* text) { return {TEXT, indent, text}; }

// The table is built on the first call and shared by reference afterwards. A Screen without an
// entry makes the at() in screen_text throw, so a new Screen value needs its lines here.
const std::map<Screen, std::vector<Line>>& screens()
{
    static const std::map<Screen, std::vector<Line>> table = {
        // clang-format off
        {Screen::WelcomeInstall, {blank, blank, bar, empty, t(28, "tm"),
                                  t(4, "Welcome to the  ORVANTINE   Installation Procedure"), empty, bar, blank}},
        {Screen::WelcomeDictionary, {blank, blank, bar, empty, t(28, "tm"),
                                     t(4, "Welcome to the  ORVANTINE   Dictionary Installation"), empty, bar, blank}},
        {Screen::WelcomePrinter, {blank, blank, bar, empty, t(28, "tm"),
                                  t(4, "Welcome to the  ORVANTINE   Printer Installation"), empty, bar, blank}},
        {Screen::WelcomeMonitor, {blank, blank, bar, empty, t(28, "tm"),
                                  t(4, "Welcome to the  ORVANTINE   Monitor Installation"), empty, bar, blank}},
        {Screen::Diskcopy, {blank, bar, empty,
                            t(4, "In order to install ORVANTINE, you must first"),
                            t(4, "create a new set of diskettes by using the diskcopy"),
                            t(4, "function of DOS.  This makes the original set of"),
                            t(4, "diskettes your backup diskettes.  Please refer to"),
                            t(4, "your ORVANTINE Installation guide for details."), empty, bar, blank}},
        {Screen::Floppy, {blank, bar, empty, t(15, "ORVANTINE FLOPPY INSTALLATION"), empty,
                          t(4, "In order to install,  you will need the following"),
                          t(7, "diskettes supplied with ORVANTINE:"), empty,
                          t(4, "1. Startup Diskette"), t(4, "2. System Diskette"), t(4, "3. Floppy Dictionary"),
                          empty, t(4, "In addition,  you will need to format and label"),
                          t(8, "one new diskette in the following manner:"), empty,
                          t(4, "4. File Cabinet Diskette"), empty, bar, blank}},
        {Screen::HardDisk, {blank, bar, empty, t(13, "ORVANTINE HARD DISK INSTALLATION"), empty,
                            t(4, "In order to install,  you will need the following"),
                            t(7, "diskettes supplied with ORVANTINE:"), empty,
                            t(4, "1. Startup Diskette"), t(4, "2. System Diskette"), t(4, "3. Floppy Dictionary"),
                            empty, empty, bar, blank}},
        {Screen::Restart, {blank, blank, bar, empty, t(4, "To restart the Installation Procedure,"),
                           t(6, "1. Place the Startup Diskette in drive A:"), t(6, "2. Type the command: INSTALL"),
                           empty, bar, blank}},
        {Screen::Dictionary, {blank, bar, empty, t(12, "ORVANTINE DICTIONARY INSTALLATION"), empty, bar, blank}},
        {Screen::Printer, {blank, bar, empty, t(14, "ORVANTINE PRINTER INSTALLATION"), empty, bar, blank}},
        {Screen::Reboot, {blank, blank, bar, empty, t(6, "Please re-boot your computer (with the new"),
                          t(9, "CONFIG.SYS file) then type ORVAN."), empty, bar, blank}},
        {Screen::Complete, {blank, blank, bar, empty, t(8, "*** ORVANTINE Installation Complete ***"), empty, bar,
                            blank}},
        // clang-format on
    };
    return table;
}

std::string repeat(const std::string& s, int n)
{
    std::string out;
    for (int i = 0; i < n; ++i)
        out += s;
    return out;
}

// A box line is 70 columns: a margin of 8, then 62 that are either solid or split as 2 of wall, 58
// inside and 2 of wall. Changing one width means changing the others with it.
std::string render(const Line& l)
{
    const std::string margin(8, ' ');
    switch (l.kind) {
    case BLANK:
        return "\n";
    case BAR:
        return margin + repeat(BOX, 62) + "\n";
    case EMPTY:
        return margin + repeat(BOX, 2) + std::string(58, ' ') + repeat(BOX, 2) + "\n";
    case TEXT: {
        std::string inside = std::string(static_cast<std::size_t>(l.indent), ' ') + l.text;
        // The check must come before the resize, which would silently cut a longer text. The
        // longest welcome line, 50 characters at indent 4, takes 54 columns and is padded with 4
        // spaces. Sizes are bytes, so the texts must stay ASCII for the right wall to line up.
        if (inside.size() > 58)
            throw std::logic_error("screen line wider than its box");
        inside.resize(58, ' ');
        return margin + repeat(BOX, 2) + inside + repeat(BOX, 2) + "\n";
    }
    }
    return "";
}

// Folds ASCII letters only, whatever the locale; bytes of other characters pass unchanged.
std::string lower(std::string s)
{
    for (char& c : s)
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    return s;
}

// An empty path gives one empty part, not none, and a trailing slash gives an empty last part. For
// the last part, npos minus from is a count past the end, which substr clips.
std::vector<std::string> split(const std::string& rel)
{
    std::vector<std::string> parts;
    std::size_t from = 0;
    while (from <= rel.size()) {
        const auto slash = rel.find('/', from);
        parts.push_back(rel.substr(from, slash - from));
        if (slash == std::string::npos)
            break;
        from = slash + 1;
    }
    return parts;
}

}  // namespace

std::string screen_text(Screen s)
{
    std::string out;
    for (const Line& l : screens().at(s))
        out += render(l);
    return out;
}

// Finds how the tree itself spells a path, one part at a time and without regard to case. With the
// keys "orvan.dir" and "orvan.dir/EPSON.PRT", "ORVAN.DIR/epson.prt" becomes "orvan.dir/EPSON.PRT".
// An empty path stays empty, which copy uses for the root.
std::string resolve(const file_tree& tree, const std::string& rel)
{
    std::string path;
    for (const std::string& part : split(rel)) {
        std::string next = path.empty() ? part : path + "/" + part;
        for (const auto& [key, content] : tree) {
            // Only direct children of the path so far are candidates: the key starts with this
            // prefix and has no further slash. The prefix is compared exactly because path already
            // has the tree's spelling. A directory is therefore matched by its own key, not
            // through the files below it.
            const std::string prefix = path.empty() ? "" : path + "/";
            if (key.size() > prefix.size() && key.compare(0, prefix.size(), prefix) == 0 &&
                key.find('/', prefix.size()) == std::string::npos && lower(key.substr(prefix.size())) == lower(part)) {
                next = key;
                break;
            }
        }
        // A part that matched nothing is kept as the caller spelled it, so a new file gets the
        // caller's name under the existing spelling of its directory.
        path = next;
    }
    return path;
}

// A key without content is a directory; a path the tree lacks is neither a directory nor a file.
bool is_dir(const file_tree& tree, const std::string& rel)
{
    auto it = tree.find(resolve(tree, rel));
    return it != tree.end() && !it->second;
}

// Tests that content is present, not that it has bytes, so an empty file counts.
bool is_file(const file_tree& tree, const std::string& rel)
{
    auto it = tree.find(resolve(tree, rel));
    return it != tree.end() && it->second;
}

// The order of items is the order of the run: the question, the keys struck, then what the screen
// shows in answer.
void Dialogue::yes_no(const std::string& question, const std::string& keys, const std::string& shown)
{
    out("\n" + question + " (Y/N): ");
    items.push_back({Item::Key, keys});
    out(shown + "\n");
}

std::string Dialogue::pause_prompt(const std::string& message)
{
    // Centres the 15 characters of "Strike any key " under the message: 35 characters give (35 -
    // 15) / 2 = 10 spaces. The cast to int lets a shorter message give a negative number, which
    // becomes no indent, instead of wrapping round.
    const int k = (static_cast<int>(message.size()) - 15) / 2;
    return "\a\n" + message + "\n" + std::string(k > 0 ? static_cast<std::size_t>(k) : 0, ' ') + "Strike any key ";
}

void Dialogue::pause(const std::string& message, Disk* then_insert)
{
    out(pause_prompt(message));
    // The diskette is changed after the prompt and before the key, while the program waits; copies
    // after the pause then read from the new one.
    if (then_insert)
        insert(*then_insert);
    items.push_back({Item::Key, "k"});
    out("\n");
}

void Dialogue::ask_text(const std::string& prompt, const std::string& typed)
{
    out("\n" + prompt + " and strike Enter: ");
    items.push_back({Item::Line, typed});
    out("\n");
}

void Dialogue::error(const std::string& message) { out("\a***** ERROR ***** " + message + "\n"); }

// Adds the console report of a copy and applies its effect to the target's tree. Names and their
// order come from a search of the source's host directory, contents from the source's tree, so the
// two must agree: a found name the tree lacks makes at() throw.
void Dialogue::copy(const std::string& src, const std::string& pattern, Disk& to, const std::string& dest,
                    const std::map<std::string, std::string>& write_errors)
{
    if (!in_a)
        throw std::logic_error("no diskette in drive A");
    Disk& from = *in_a;
    const std::string src_rel = resolve(from.tree, src);
    const std::vector<std::string> names = dos_find(from.dir + (src_rel.empty() ? "" : "/" + src_rel), pattern);
    const bool into_dir = is_dir(to.tree, dest);
    std::size_t copied = 0;
    for (const std::string& name : names) {
        out("\n" + upper(name));
        // Keyed by the name exactly as the search returns it; the value is the path shown in the
        // message. A failed file has its name printed but is not counted, and the target's tree
        // keeps what it had.
        if (auto e = write_errors.find(name); e != write_errors.end()) {
            out("error on file: " + e->second + "\n");
            continue;
        }
        ++copied;
        const std::string source = src_rel.empty() ? name : src_rel + "/" + name;
        // If dest is no directory it is the target's own name, and of several matches the last one
        // stays. Resolving against the target's tree overwrites a file that differs only in case
        // instead of adding a second key.
        const std::string target = resolve(to.tree, into_dir ? dest + "/" + name : dest);
        if (&from == &to && source == target)
            throw std::logic_error("a copy onto its own source is checked on its own");
        to.tree[target] = from.tree.at(source);
    }
    // The count line appears even when nothing matched, with 0.
    out("\n     " + std::to_string(copied) + " File(s) copied\n");
}

// Leaves an entry that exists untouched, and adds only the last directory of the path, not its
// parents.
void Dialogue::make_dir(Disk& d, const std::string& rel)
{
    const std::string r = resolve(d.tree, rel);
    if (!d.tree.count(r))
        d.tree[r] = std::nullopt;
}

// Without replace, text is written from the first end-of-file mark (0x1A) on, or from the end when
// there is none.
void Dialogue::write_text(Disk& d, const std::string& rel, const std::string& text, bool replace)
{
    const std::string r = resolve(d.tree, rel);
    auto it = d.tree.find(r);
    // What is no regular file is replaced, never read or written through.
    if (replace || it == d.tree.end() || !it->second || *it->second == SPECIAL_FILE ||
        it->second->rfind("symlink -> ", 0) == 0) {
        d.tree[r] = text;
        return;
    }
    std::string& content = *it->second;
    const auto eof = content.find('\x1a');
    // For the text of config_sys_before, 28 bytes with the mark at offset 27, a 12-byte addition
    // covers offsets 27 to 38 and the file grows to 39. The mark is overwritten and no new one is
    // added. Where more bytes follow the mark than text covers, the rest of them stay.
    const std::size_t at = eof == std::string::npos ? content.size() : eof;
    if (at + text.size() > content.size())
        content.resize(at + text.size());
    content.replace(at, text.size(), text);
}

void Dialogue::save(Disk& d, const std::string& rel, const std::string& bytes) { d.tree[resolve(d.tree, rel)] = bytes; }

// ---- the diskettes -----------------------------------------------------------------------------

file_tree startup_diskette()
{
    // The names mix upper and lower case and tree keys are exact, so a lookup by another spelling
    // has to go through resolve first.
    return made_up_tree({
        {"orvan.bat", 41},
        {"orvan.dir/orvan.exe", 5000},
        {"orvan.dir/ORVAN.OVL", 70000},  // more than two copy blocks
        {"orvan.dir/orvan.hlp", 32767},  // exactly one copy block
        {"orvan.dir/orvan.msg", 9000},   // longer than the message carry buffer
        {"orvan.dir/orvan.key", 0},
        {"orvan.dir/usxlat.exe", 1200},
        {"orvan.dir/FRXLAT.EXE", 1100},
        {"orvan.dir/runpdef.bat", 60},
        {"orvan.dir/pdefedit.exe", 20000},
        {"orvan.dir/hdsetup.bat", 80},
        {"orvan.dir/drwr1.rep", 3000},  // longer than a report carry buffer
        {"orvan.dir/drwr2.rep", 500},
        {"orvan.dir/plain.prt", 60},
        {"orvan.dir/EPSON.PRT", 444},  // the longest definition the format allows
        {"orvan.dir/epsonlq.prt", 300},
        {"orvan.dir/hpjet.prt", 200},
        {"orvan.dir/diablo.prt", 120},
        {"orvan.dir/Qume.prt", 90},
        // Files no DOS search reports: a name longer than 8.3, a hidden file, a directory.
        {"orvan.dir/orvan.config", 10},
        {"orvan.dir/.orvan.swp", 10},
        {"orvan.dir/orvan.sub/inner.txt", 10},
        // Reachable from orvan.dir only through "..".
        {"secret.prt", 33},
    });
}

file_tree system_diskette()
{
    return made_up_tree({
        {"ORVAN.DIR/orvan.ov2", 40000},
        {"ORVAN.DIR/orvan.ov3", 30000},
        {"ORVAN.DIR/ospell.exe", 8000},
        {"ORVAN.DIR/hyphen.dat", 2500},
        {"ORVAN.DIR/HELP.TXT", 1500},
        {"ORVAN.DIR/readme.txt", 700},
    });
}

file_tree dictionary_diskette()
{
    // The main dictionary takes two copy blocks, 32767 bytes and then 27233.
    return made_up_tree({{"orvan.spl/mainlex.mlx", 60000}, {"orvan.spl/userlex.usr", 700}});
}

const std::string& config_sys_before()
{
    static const std::string text = "DEVICE=ANSI.SYS\r\nFILES=10\r\n\x1a";
    return text;
}

file_tree dos_diskette(bool with_config_sys)
{
    file_tree t = made_up_tree({{"COMMAND.COM", 25000}, {"format.com", 9000}});
    // Without this entry, write_text creates CONFIG.SYS with its text alone; with it, the old
    // lines before the mark are kept unless replace is set.
    if (with_config_sys)
        t["CONFIG.SYS"] = config_sys_before();
    return t;
}

}  // namespace e2e
