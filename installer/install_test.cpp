// Whole runs of install_main on the fake platform: each mode on a hard disk and on floppies, the
// trees they leave, answers asked again, and every early end, end of input and lost output.
#include "installer/dialogue.h"
#include "installer/install.h"
#include "installer/testing/test_support.h"

#include <algorithm>
#include <cerrno>
#include <deque>
#include <vector>

using namespace e2e;

namespace {

// A user who reads what the installer last wrote and answers it, swapping diskettes when asked.
class reading_user : public fake_console {
public:
    // The first rule in the list whose prompt occurs in the fresh text gives the answer, so the
    // order of the rules counts. An empty queue ends the input at that prompt, which is how a test
    // stops a run at a chosen question.
    struct rule {
        std::string prompt;           // a piece of the text written since the last answer
        std::deque<std::string> say;  // the answers, one per time asked
        fs::path diskette;            // inserted before answering, when set
    };

    // A key press is the first character of the next answer. The cast keeps a byte above 127 from
    // coming back as a negative number.
    int read_key() override
    {
        std::string a;
        if (!answer(a))
            return CONSOLE_INPUT_ENDED;
        return static_cast<unsigned char>(a[0]);
    }

    int read_line(std::string& line) override { return answer(line) ? 0 : CONSOLE_INPUT_ENDED; }

    std::vector<rule> rules;
    std::vector<std::string> asked;  // the prompts answered, in order
    // Has to be set before a rule with a diskette answers, because calling an empty std::function
    // throws.
    std::function<void(const fs::path&)> insert;

private:
    // Looks only at text written since the previous call, so a prompt answered earlier cannot
    // match again by itself. The reading position moves on even when nothing matches. False stands
    // for the end of input, both when no rule fits and when the fitting rule has run out of
    // answers.
    bool answer(std::string& out)
    {
        // substr throws when its start lies past the end of the string, so the position is put
        // back before it is used.
        if (seen_ > output.size())
            seen_ = 0;  // the test cleared the transcript
        std::string fresh = output.substr(seen_);
        seen_ = output.size();
        for (rule& r : rules) {
            if (fresh.find(r.prompt) == std::string::npos)
                continue;
            // Tested before the prompt is recorded, so a prompt at which the input ended does not
            // appear in `asked`.
            if (r.say.empty())
                return false;
            asked.push_back(r.prompt);
            // The swap comes before the answer is handed back, so the diskette is already in the
            // drive when the installer goes on.
            if (!r.diskette.empty())
                insert(r.diskette);
            out = r.say.front();
            r.say.pop_front();
            return true;
        }
        return false;
    }

    std::size_t seen_ = 0;
};

// Each of these is both a piece of the installer's wording and the key that rule_for looks up.
// Rewording a question in the installer means changing its piece here, or the fake user stays
// silent and the run ends early.
const char* const COLOUR = "color monitor?";
const char* const HARD = "hard drive? (Y/N)";
const char* const SINGLE = "single drive system?";
const char* const NEW_SET = "new set of diskettes?";
const char* const REQUIRED = "required diskettes?";
const char* const LETTER = "letter of the hard drive";
const char* const IN_LIST = "Is your printer in the list?";
const char* const PRINTER = "Type the printer";
// The words "in drive A" keep the progress heading "Copying ORVANTINE Startup Diskette" from being
// taken for a prompt. The same holds for the System Diskette below.
const char* const STARTUP = "Startup Diskette in drive A";
const char* const SYSTEM = "System Diskette in drive A";
const char* const DICTIONARY = "Floppy Dictionary in drive A";
const char* const CABINET = "File Cabinet Diskette in drive A";
const char* const DOS_DISK = "DOS Diskette in drive A";

// Holds the five diskettes and the scripted user of a run. A test with several runs calls TearDown
// and SetUp itself between them, so that each starts from refilled diskettes and the usual
// answers.
class InstallMain : public installer_test {
protected:
    void SetUp() override
    {
        installer_test::SetUp();
        startup = drives->disk("startup");
        system = drives->disk("system");
        dictionary = drives->disk("dictionary");
        dos_disk = drives->disk("dos");
        cabinet = drives->disk("cabinet");
        write_file(startup / "ORVAN.BAT", "bat");
        // The contents name the diskette and the file, so a copy shows where it came from.
        // notes.txt is there to be left behind by a full installation, as is data.dat on the
        // System Diskette.
        for (const char* n : {"orvan.exe", "orvan.ovl", "orvan.msg", "usxlat.exe", "runpdef.bat", "pdefedit.exe",
                              "hdsetup.bat", "drwr1.rep", "drwr2.rep", "plain.prt", "epson.prt", "notes.txt"})
            write_file(startup / "orvan.dir" / n, std::string("startup ") + n);
        for (const char* n : {"orvan.ov2", "orvan.ov3", "help.hlp", "data.dat"})
            write_file(system / "orvan.dir" / n, std::string("system ") + n);
        write_file(dictionary / "orvan.spl" / "mainlex.mlx", "main dictionary");
        write_file(dictionary / "orvan.spl" / "userlex.usr", "user dictionary");
        write_file(dos_disk / "command.com", "dos");
        // Runs begin with this diskette in A, so the opening does not ask for it unless a test
        // changes the current drive.
        insert(startup);
        fresh_user();
    }

    // A new user with the usual answers: colour, hard disk C, the diskettes, EPSON.
    void fresh_user()
    {
        // Assigning a whole new object drops the old rules, the recorded prompts and the reading
        // position together. It also drops the insert callback, which is why that is set again
        // afterwards.
        user = reading_user();
        installer_use(dos_layer.get(), &user);
        user.insert = [this](const fs::path& p) { insert(p); };
        // Every prompt has exactly one answer. A question asked a second time therefore ends the
        // input and the run, unless the test supplied more answers.
        user.rules = {
            {COLOUR, {"y"}, {}},
            {HARD, {"y"}, {}},
            {SINGLE, {"y"}, {}},
            {NEW_SET, {"y"}, {}},
            {REQUIRED, {"y"}, {}},
            {LETTER, {"c"}, {}},
            {IN_LIST, {"y"}, {}},
            {PRINTER, {"epson"}, {}},
            {STARTUP, {" "}, startup},
            {SYSTEM, {" "}, system},
            {DICTIONARY, {" "}, dictionary},
            {CABINET, {" "}, cabinet},
            {DOS_DISK, {" "}, dos_disk},
        };
    }

    // Returns a reference into user.rules, so a change takes effect in the next run. A prompt
    // without a rule throws, which makes a mistyped key fail the test at once.
    reading_user::rule& rule_for(const char* prompt)
    {
        for (reading_user::rule& r : user.rules)
            if (r.prompt == prompt)
                return r;
        throw std::logic_error(prompt);
    }
    // Replaces the whole queue, not just its front; an empty list ends the input at this prompt.
    void answer(const char* prompt, std::deque<std::string> say) { rule_for(prompt).say = std::move(say); }

    // Renders the screen on a console of its own, so the user's transcript is not touched.
    // Afterwards `user` is the console in use, whichever one was in use before.
    std::string screen(screen_id s)
    {
        fake_console c;
        installer_use(dos_layer.get(), &c);
        show_screen(s);
        installer_use(dos_layer.get(), &user);
        return c.output;
    }

    bool shows(screen_id s) { return user.output.find(screen(s)) != std::string::npos; }

    reading_user user;
    fs::path startup, system, dictionary, dos_disk, cabinet;
};

using prompts = std::vector<std::string>;

TEST_F(InstallMain, CommandWordsSelectTheMode)
{
    struct word_case {
        const char* tail;
        screen_id welcome;
    };
    // Letter case, blanks or tabs before the word and further words after it must make no
    // difference, because only the first word is compared.
    const word_case cases[] = {
        // clang-format off
        {"", SCREEN_WELCOME_INSTALL},          {"Printer", SCREEN_WELCOME_PRINTER},
        {"MONITOR", SCREEN_WELCOME_MONITOR},   {"dictionary", SCREEN_WELCOME_DICTIONARY},
        {"printer now", SCREEN_WELCOME_PRINTER}, {" \tprinter", SCREEN_WELCOME_PRINTER},
        // clang-format on
    };
    for (const word_case& c : cases) {
        install_reset();
        user.output.clear();
        user.rules.clear();  // no answers: the run stops at the first question
        EXPECT_EQ(install_main(c.tail), 1);
        // rfind with position 0 can match only at the very start, so the welcome screen must be
        // the first thing written.
        EXPECT_EQ(user.output.rfind(screen(c.welcome), 0), 0u) << c.tail;
    }
    // A shortened word, a lengthened one and the program's own name are all refused. The word is
    // checked before any screen is shown, so the message is the entire output.
    for (const char* bad : {"print", "printers", "install"}) {
        user.output.clear();
        EXPECT_EQ(install_main(bad), 1);
        EXPECT_EQ(user.output, "\n***** INSTALL INPUT ERROR *****\n"
                               "\nType install, install monitor, install printer or install dictionary\n");
    }
}

TEST_F(InstallMain, FullInstallationOnAHardDisk)
{
    EXPECT_EQ(install_main(""), 0);
    // With a hard disk the single drive question is skipped. The Startup Diskette is in A from the
    // beginning and is asked for only after the other two have taken its place, since the printer
    // definitions are on it.
    EXPECT_EQ(user.asked, (prompts{COLOUR, HARD, REQUIRED, LETTER, SYSTEM, DICTIONARY, STARTUP, IN_LIST, PRINTER}));
    fs::path od = drive_c / "orvan.dir";
    EXPECT_EQ(read_file(drive_c / "orvan.bat"), "bat");  // a new file takes the installer's name
    for (const char* n :
         {"orvan.exe", "orvan.ovl", "orvan.msg", "usxlat.exe", "runpdef.bat", "pdefedit.exe", "hdsetup.bat"})
        EXPECT_EQ(read_file(od / n), std::string("startup ") + n);
    for (const char* n : {"orvan.ov2", "orvan.ov3", "help.hlp"})
        EXPECT_EQ(read_file(od / n), std::string("system ") + n);
    EXPECT_FALSE(fs::exists(od / "data.dat"));
    EXPECT_FALSE(fs::exists(od / "notes.txt"));
    EXPECT_EQ(read_file(od / "default.orv"), " \r\n");
    // The letter is the monitor code, here C for a colour answer outside video mode 7. The digit
    // is 2 on a hard disk and 1 on floppies, as the floppy tests show.
    EXPECT_EQ(read_file(od / "orvan.cfg"), "C2\r\n");
    EXPECT_EQ(read_file(od / "orvan.prt"), "startup epson.prt");
    EXPECT_EQ(read_file(drive_c / "orvan.fc" / "drwr1.rep"), "startup drwr1.rep");
    EXPECT_EQ(read_file(drive_c / "orvan.fc" / "drwr2.rep"), "startup drwr2.rep");
    EXPECT_EQ(read_file(drive_c / "orvan.spl" / "mainlex.mlx"), "main dictionary");
    EXPECT_EQ(read_file(drive_c / "orvan.spl" / "userlex.usr"), "user dictionary");
    EXPECT_FALSE(fs::exists(drive_c / "config.sys"));  // 14 files open at once
    EXPECT_TRUE(shows(SCREEN_HARD_DISK));
    EXPECT_TRUE(user.output.ends_with(screen(SCREEN_COMPLETE)));
    // The name is displayed as it is spelled on the diskette, in upper case, although the file
    // made on C is orvan.bat.
    EXPECT_NE(user.output.find("\n***** Creating ORVANTINE directories *****\n"
                               "\n***** Copying ORVANTINE batch files *****\n"
                               "\nORVAN.BAT\n     1 File(s) copied\n"
                               "\n***** Copying ORVANTINE Startup Diskette *****\n"),
              std::string::npos);
}

TEST_F(InstallMain, FullInstallationOnAHardDiskAgainKeepsTheUserDictionary)
{
    ASSERT_EQ(install_main(""), 0);
    write_file(drive_c / "orvan.spl" / "userlex.usr", "my words");
    // Four bytes: x, carriage return, line feed and the DOS end-of-file mark 0x1A. The second run
    // must drop the mark and add its own line " \r\n" after the text, giving "x\r\n \r\n".
    write_file(drive_c / "orvan.dir" / "default.orv", std::string("x\r\n\x1a", 4));
    dos_layer->free_space[3] = dos_disk_free{0, 1, 512};  // no space check over an installation
    install_reset();
    insert(startup);
    // The first run used up the single answer of each prompt it met; without new ones the second
    // would end at the colour question.
    fresh_user();
    EXPECT_EQ(install_main(""), 0);
    EXPECT_EQ(read_file(drive_c / "orvan.spl" / "userlex.usr"), "my words");
    EXPECT_EQ(read_file(drive_c / "orvan.dir" / "default.orv"), "x\r\n \r\n");
}

TEST_F(InstallMain, FullInstallationOnFloppies)
{
    dos_layer->video = 7;  // monochrome: 'M' whatever the answer
    answer(HARD, {"n"});
    EXPECT_EQ(install_main(""), 0);
    // The printer is chosen while the Startup Diskette is still in A, and only then does the
    // System Diskette go in to receive the definition.
    EXPECT_EQ(user.asked, (prompts{COLOUR, HARD, SINGLE, NEW_SET, REQUIRED, IN_LIST, PRINTER, SYSTEM, CABINET}));
    EXPECT_EQ(read_file(startup / "orvan.dir" / "orvan.prt"), "startup epson.prt");
    EXPECT_EQ(read_file(system / "orvan.dir" / "orvan.prt"), "startup epson.prt");
    EXPECT_EQ(read_file(system / "orvan.dir" / "default.orv"), "");
    // M although the colour question was answered with y. The step table leaves write_config_step
    // out of the floppy column, so one of the other steps has to write this file.
    EXPECT_EQ(read_file(system / "orvan.dir" / "orvan.cfg"), "M1\r\n");
    // The cabinet files come from the Startup Diskette, so load_cabinet_step must run before
    // printer_step has that diskette swapped out. They wait in the carry buffers until
    // make_cabinet_diskette writes them.
    EXPECT_EQ(read_file(cabinet / "orvan.dir" / "orvan.msg"), "startup orvan.msg");
    EXPECT_EQ(read_file(cabinet / "orvan.fc" / "drwr1.rep"), "startup drwr1.rep");
    EXPECT_EQ(read_file(cabinet / "orvan.fc" / "drwr2.rep"), "startup drwr2.rep");
    EXPECT_TRUE(shows(SCREEN_DISKCOPY));
    EXPECT_TRUE(shows(SCREEN_FLOPPY));
    EXPECT_FALSE(shows(SCREEN_HARD_DISK));
    EXPECT_TRUE(fs::is_empty(drive_c));
    EXPECT_TRUE(user.output.ends_with(screen(SCREEN_COMPLETE)));
}

TEST_F(InstallMain, FloppiesCarryLongFilesWholeAndMissingOnesNotAtAll)
{
    std::string definition(444, 'd');
    write_file(startup / "orvan.dir" / "epson.prt", definition);
    std::string msg(9000, 'm');
    write_file(startup / "orvan.dir" / "orvan.msg", msg);
    fs::remove(startup / "orvan.dir" / "drwr2.rep");
    // A file missing from the Startup Diskette must leave the one on the cabinet diskette as it
    // was, neither emptied nor removed.
    write_file(cabinet / "orvan.fc" / "drwr2.rep", "kept");
    answer(HARD, {"n"});
    EXPECT_EQ(install_main(""), 0);
    // Comparing inside EXPECT_TRUE keeps a failure from printing the long strings in full.
    EXPECT_TRUE(read_file(system / "orvan.dir" / "orvan.prt") == definition);
    EXPECT_TRUE(read_file(cabinet / "orvan.dir" / "orvan.msg") == msg);
    EXPECT_EQ(read_file(cabinet / "orvan.fc" / "drwr2.rep"), "kept");
}

TEST_F(InstallMain, FullInstallationsFixConfigSysWhenFilesAreShort)
{
    // One below HANDLE_TARGET, which is 14, so the step finds too few files and changes
    // CONFIG.SYS.
    dos_layer->nul_limit = 13;
    write_file(drive_c / "command.com", "dos");
    EXPECT_EQ(install_main(""), 0);
    EXPECT_EQ(read_file(drive_c / "config.sys"), "FILES=20\r\nBUFFERS=20\r\n");
    EXPECT_TRUE(shows(SCREEN_REBOOT));

    TearDown();
    SetUp();
    dos_layer->nul_limit = 13;
    answer(HARD, {"n"});
    EXPECT_EQ(install_main(""), 0);
    EXPECT_EQ(user.asked.back(), DOS_DISK);
    // On a floppy only the FILES line is written, while the hard disk above also gets BUFFERS.
    EXPECT_EQ(read_file(dos_disk / "config.sys"), "FILES=20\r\n");
}

TEST_F(InstallMain, SinglePartModesRunTheirOwnStepsOnly)
{
    struct mode_case {
        const char* tail;
        const char* hard;
        prompts asked;
    };
    // The dictionary on floppies has no step at all in the table: the run asks its two opening
    // questions, shows the closing screen and still returns 0.
    const mode_case cases[] = {
        // clang-format off
        {"dictionary", "y", {HARD, LETTER, DICTIONARY}},
        {"dictionary", "n", {HARD, SINGLE}},
        {"printer", "y", {HARD, LETTER, IN_LIST, PRINTER}},
        {"printer", "n", {HARD, SINGLE, IN_LIST, PRINTER, SYSTEM}},
        {"monitor", "y", {COLOUR, HARD, LETTER}},
        {"monitor", "n", {COLOUR, HARD, SINGLE, SYSTEM}},
        // clang-format on
    };
    for (const mode_case& c : cases) {
        TearDown();
        SetUp();
        // These modes do not run install_program_files, so the directory a full installation would
        // have left has to be there already.
        fs::create_directories(drive_c / "orvan.dir");
        answer(HARD, {c.hard});
        EXPECT_EQ(install_main(c.tail), 0) << c.tail << " " << c.hard;
        EXPECT_EQ(user.asked, c.asked) << c.tail << " " << c.hard;
        EXPECT_TRUE(user.output.ends_with(screen(SCREEN_COMPLETE)));
        EXPECT_FALSE(shows(SCREEN_HARD_DISK));
        EXPECT_FALSE(shows(SCREEN_DISKCOPY));
        EXPECT_EQ(shows(SCREEN_PRINTER), std::string(c.tail) == "printer");
        // Comparing two truth values checks both directions: the screen appears in the dictionary
        // run on a hard disk and in none of the other cases.
        EXPECT_EQ(shows(SCREEN_DICTIONARY), std::string(c.tail) == "dictionary" && *c.hard == 'y');
    }
}

TEST_F(InstallMain, SinglePartModesLeaveTheseFiles)
{
    fs::create_directories(drive_c / "orvan.dir");
    answer(HARD, {"y"});
    ASSERT_EQ(install_main("monitor"), 0);
    EXPECT_EQ(read_file(drive_c / "orvan.dir" / "orvan.cfg"), "C2\r\n");

    TearDown();
    SetUp();
    answer(HARD, {"n"});
    // Outside monochrome mode the answer decides the code: n gives G, y gives C.
    answer(COLOUR, {"n"});
    ASSERT_EQ(install_main("monitor"), 0);
    EXPECT_EQ(read_file(system / "orvan.dir" / "orvan.cfg"), "G1\r\n");

    TearDown();
    SetUp();
    answer(HARD, {"n"});
    // Answering that the printer is not listed selects plain.prt.
    answer(IN_LIST, {"n"});
    ASSERT_EQ(install_main("printer"), 0);
    EXPECT_EQ(read_file(system / "orvan.dir" / "orvan.prt"), "startup plain.prt");
    EXPECT_FALSE(fs::exists(system / "orvan.dir" / "orvan.cfg"));
    EXPECT_FALSE(fs::exists(system / "orvan.dir" / "default.orv"));
}

TEST_F(InstallMain, TheStartupDisketteIsAskedForWhenStartedElsewhere)
{
    // Current-drive numbers start at 0 for A, so 2 is drive C.
    dos_layer->current = 2;
    answer(HARD, {"y"});
    fs::create_directories(drive_c / "orvan.dir");
    EXPECT_EQ(install_main("monitor"), 0);
    EXPECT_EQ(user.asked, (prompts{STARTUP, COLOUR, HARD, LETTER}));
    // The blanks centre the second line under the first: the message has 51 characters and "Strike
    // any key " has 15, and (51 - 15) / 2 is 18.
    EXPECT_NE(user.output.find("\a\nPlease insert ORVANTINE Startup Diskette in drive A\n" + std::string(18, ' ') +
                               "Strike any key \n"),
              std::string::npos);
}

TEST_F(InstallMain, DriveLetterAnswers)
{
    // Drives A to E are reported; C and E can tell their free space, D cannot.
    dos_layer->map_drive(4, (base / "E").string());
    fs::create_directories(base / "E");
    // free_space counts drives from 1 for A, while map_drive counts from 0. Drive E is therefore 5
    // here and 4 above.
    dos_layer->free_space[5] = dos_disk_free{100000, 1, 512};
    dos_layer->map_drive(3, (base / "D").string());
    answer(HARD, {"y"});
    // With five drives the accepted letters are B to E. "a" and the empty answer fall below that
    // range and "f" above it, so each brings the error. "d" is in range, but its free space cannot
    // be read, so the question returns without an error. The blanks before "e" are dropped.
    answer(LETTER, {"a", "", "f", "d", "  e"});
    EXPECT_EQ(install_main("dictionary"), 0);
    const std::string prompt = "\nType the letter of the hard drive and strike Enter: \n";
    const std::string invalid = "\a***** ERROR ***** Invalid drive letter\n";
    EXPECT_NE(user.output.find(prompt + invalid + prompt + invalid + prompt + invalid + prompt + prompt + "\n" +
                               screen(SCREEN_DICTIONARY).substr(1)),
              std::string::npos);
    // install_main leaves its state record filled in when it returns, so the test can read the
    // result here.
    EXPECT_EQ(install_state.target_drive, 'E');
    EXPECT_EQ(install_state.drive_count, 5);
    EXPECT_TRUE(fs::exists(base / "E" / "orvan.spl" / "mainlex.mlx"));

    TearDown();
    SetUp();
    answer(HARD, {"y"});
    // Only the first character of the answer counts.
    answer(LETTER, {"cd"});
    EXPECT_EQ(install_main("dictionary"), 0);
    EXPECT_EQ(install_state.target_drive, 'C');
}

TEST_F(InstallMain, PrinterNamesThatMatchNothingAreAskedAgain)
{
    fs::create_directories(drive_c / "orvan.dir");
    // A real file outside orvan.dir, so a path that slipped through would find something to copy
    // and fail the test.
    write_file(startup / "other" / "x.prt", "outside");
    answer(HARD, {"y"});
    // Only a bare name is accepted, in any letter case. The empty answer, the name with its
    // extension and the three paths each copy nothing and bring the question back; the sixth
    // answer ends the loop.
    answer(PRINTER, {"", "epson.prt", "..\\other\\x", "a:\\orvan.dir\\epson", "other\\x", "EPSON"});
    EXPECT_EQ(install_main("printer"), 0);
    const std::string nothing = "\n\n     0 File(s) copied\n\a***** ERROR ***** Invalid printer filename\n";
    std::size_t n = 0;
    for (std::size_t p = user.output.find(nothing); p != std::string::npos; p = user.output.find(nothing, p + 1))
        ++n;
    EXPECT_EQ(n, 5u);
    EXPECT_EQ(read_file(drive_c / "orvan.dir" / "orvan.prt"), "startup epson.prt");
}

TEST_F(InstallMain, ThePrinterListShowsFiveNamesToALine)
{
    for (int i = 0; i < 10; ++i)
        write_file(startup / "orvan.dir" / ("p" + std::to_string(i) + ".prt"), "p");
    // Ten new files plus plain.prt and epson.prt make twelve. The call also fills
    // file_ops().table, whose order the expected text follows.
    ASSERT_EQ(list_names("a:\\orvan.dir\\*.prt"), 12);
    std::vector<std::string> names;
    for (int i = 0; i < 12; ++i) {
        std::string full = file_ops().table[i];
        // The prefix "a:\orvan.dir\" has 13 characters and ".prt" has 4, so 17 come off the length
        // to leave the bare name.
        names.push_back(full.substr(13, full.size() - 17));
    }
    user.output.clear();
    list_printers("a:\\orvan.dir\\*.prt");
    std::string expected;
    // Twelve names make lines of five, five and two. A line break precedes each line, each name is
    // padded to 15 columns, and one more break closes the list.
    for (int i = 0; i < 12; ++i) {
        if (i % 5 == 0)
            expected += "\n";
        expected += names[i] + std::string(15 - names[i].size(), ' ');
    }
    EXPECT_EQ(user.output, expected + "\n");
    user.output.clear();
    // Without a match not even the closing line break is written.
    list_printers("a:\\nothing\\*.prt");
    EXPECT_EQ(user.output, "");
}

TEST_F(InstallMain, AWildcardPrinterNameMayMatchTheInstalledDefinitionItself)
{
    // The name typed below matches the file the definition is installed as, so source and target
    // are the same file. Its contents must survive that and still reach the System Diskette.
    write_file(startup / "orvan.dir" / "ORVAN.PRT", "installed before");
    answer(HARD, {"n"});
    answer(PRINTER, {"orvan"});
    EXPECT_EQ(install_main("printer"), 0);
    EXPECT_EQ(read_file(startup / "orvan.dir" / "ORVAN.PRT"), "installed before");
    EXPECT_EQ(read_file(system / "orvan.dir" / "orvan.prt"), "installed before");
}

TEST_F(InstallMain, EarlyEnds)
{
    // Too little space for a new installation: nothing is written.
    dos_layer->free_space[3] = dos_disk_free{1199999, 1, 1};
    // 1199999 * 1 * 1 bytes free is one less than REQUIRED_BYTES, the closest value that must be
    // refused.
    EXPECT_EQ(install_main(""), 1);
    EXPECT_TRUE(user.output.ends_with("\a***** ERROR ***** Insufficient disk space to install ORVANTINE\n"
                                      "       ORVANTINE requires 1200000 bytes free\n" +
                                      screen(SCREEN_RESTART)));
    EXPECT_TRUE(fs::is_empty(drive_c));

    TearDown();
    SetUp();
    // A plain file with the directory's name makes creating orvan.spl fail. orvan.dir is made
    // before it and stays behind, as checked below.
    write_file(drive_c / "orvan.spl", "a file");
    EXPECT_EQ(install_main(""), 1);
    EXPECT_TRUE(user.output.ends_with("\n***** Creating ORVANTINE directories *****\n"
                                      "\a***** ERROR ***** Cannot Create ORVANTINE Directories\n"));
    EXPECT_TRUE(fs::is_directory(drive_c / "orvan.dir"));

    TearDown();
    SetUp();
    answer(REQUIRED, {"n"});
    EXPECT_EQ(install_main(""), 1);
    EXPECT_TRUE(user.output.ends_with(screen(SCREEN_RESTART)));

    TearDown();
    SetUp();
    answer(HARD, {"n"});
    answer(NEW_SET, {"n"});
    // The usual rules do not cover this pause. Without a key for it the run would end with the
    // message about ended input instead.
    user.rules.push_back({"reinstall ORVANTINE", {" "}, {}});
    EXPECT_EQ(install_main(""), 1);
    // Centred as before: 61 characters against 15 leave 46, and half of that is 23.
    EXPECT_TRUE(user.output.ends_with("\a\nPlease create a new set of diskettes then reinstall ORVANTINE\n" +
                                      std::string(23, ' ') + "Strike any key \n"));

    TearDown();
    SetUp();
    // The letter C is still accepted, because its free space can be read, so the failure comes
    // only when the directory is made.
    dos_layer->map_drive(2, (base / "gone").string());  // nothing can be made there
    answer(HARD, {"y"});
    EXPECT_EQ(install_main("dictionary"), 1);
    EXPECT_TRUE(user.output.ends_with("\a***** ERROR ***** Cannot Create ORVANTINE Speller Directory\n"));
}

TEST_F(InstallMain, TheEndOfInputAtAnyPromptEndsTheRun)
{
    // The prompts of a full installation on a hard disk; each in turn is left without an answer,
    // and exit code and last message must be the same at every one.
    const char* const each[] = {COLOUR, HARD, REQUIRED, LETTER, SYSTEM, DICTIONARY, STARTUP, IN_LIST, PRINTER};
    for (const char* stop : each) {
        TearDown();
        SetUp();
        fs::remove(system / "orvan.dir" / "orvan.ov2");  // the System Diskette never comes
        // For the other prompts an empty orvan.ov2 is enough to get the run past the System
        // Diskette.
        if (std::string(stop) != SYSTEM)
            write_file(system / "orvan.dir" / "orvan.ov2", "");
        answer(stop, {});
        EXPECT_EQ(install_main(""), 1) << stop;
        EXPECT_TRUE(
            user.output.ends_with("\n\a***** ERROR ***** The input ended before the installation was finished\n"))
            << stop;
    }
}

// A user whose screen goes (a pipe whose reader has gone) once the installer has written `at`: from
// there the console writes nothing and every read ends at once, as the POSIX console does.
class user_whose_screen_goes : public reading_user {
public:
    // Copies the prepared user with its rules and insert callback, so the answers must be arranged
    // before this object is made.
    explicit user_whose_screen_goes(const reading_user& as, const char* at) : reading_user(as), at_(at) {}

    void write(const char* text, std::size_t length) override
    {
        if (lost_ != 0)
            return;
        reading_user::write(text, length);
        // The whole transcript is searched, so `at_` may be spread over several writes. The write
        // that completes it still gets through; the loss starts with the next one.
        if (output.find(at_) != std::string::npos)
            lost_ = EPIPE;
    }
    int read_key() override { return lost_ != 0 ? CONSOLE_INPUT_ENDED : reading_user::read_key(); }
    int read_line(std::string& line) override
    {
        return lost_ != 0 ? CONSOLE_INPUT_ENDED : reading_user::read_line(line);
    }
    // Returns the errno value that install_main hands to install_output_lost, where strerror turns
    // EPIPE into "Broken pipe".
    int output_lost() const override { return lost_; }

private:
    std::string at_;
    int lost_ = 0;
};

// The run ends where the output was lost: nothing more is asked, copied or written, and the last
// words say why, whatever step it was in.
TEST_F(InstallMain, OutputLostEndsTheRunWhereItWas)
{
    const std::vector<std::string> startup_files = {"orvan.bat",
                                                    "orvan.dir",
                                                    "orvan.dir/hdsetup.bat",
                                                    "orvan.dir/orvan.exe",
                                                    "orvan.dir/orvan.msg",
                                                    "orvan.dir/orvan.ovl",
                                                    "orvan.dir/pdefedit.exe",
                                                    "orvan.dir/runpdef.bat",
                                                    "orvan.dir/usxlat.exe",
                                                    "orvan.fc",
                                                    "orvan.fc/drwr1.rep",
                                                    "orvan.fc/drwr2.rep",
                                                    "orvan.spl"};
    std::vector<std::string> with_dos = {"command.com", "config.sys"};
    for (const auto& name : startup_files)
        with_dos.push_back(name);
    // orvan.prt is left out on purpose: the output goes just as the copy shows the definition's
    // name, and no such file may remain on C.
    with_dos.insert(with_dos.end(),
                    {"orvan.dir/default.orv", "orvan.dir/help.hlp", "orvan.dir/orvan.cfg", "orvan.dir/orvan.ov2",
                     "orvan.dir/orvan.ov3", "orvan.spl/mainlex.mlx", "orvan.spl/userlex.usr"});
    std::sort(with_dos.begin(), with_dos.end());
    // In the floppy case SYSTEM counts as answered, so the line break after "Strike any key " must
    // come after the key was read. The diskette is in by then, yet no orvan.prt, orvan.cfg or
    // default.orv may appear on it.
    struct {
        const char* at;
        bool floppies;         // a floppy installation, else one onto C
        bool dos_files_short;  // CONFIG.SYS on C to be fixed
        prompts asked;
        std::vector<std::string> tree;  // every path on C, or on the System Diskette for floppies
    } cases[] = {
        {"***** Creating ORVANTINE directories *****", false, false, {COLOUR, HARD, REQUIRED, LETTER}, {}},
        {"***** Copying ORVANTINE Startup Diskette *****",
         false,
         false,
         {COLOUR, HARD, REQUIRED, LETTER},
         {"orvan.bat", "orvan.dir", "orvan.fc", "orvan.spl"}},
        {"ORVANTINE System Diskette in drive A", false, false, {COLOUR, HARD, REQUIRED, LETTER}, startup_files},
        // The steps after these write without asking first: orvan.cfg, default.orv, the definition
        // carried to the System Diskette, the line added to CONFIG.SYS.
        {"***** Copying ORVANTINE System Diskette *****",
         false,
         false,
         {COLOUR, HARD, REQUIRED, LETTER, SYSTEM},
         startup_files},
        {"Strike any key \n",
         true,
         false,
         {COLOUR, HARD, SINGLE, NEW_SET, REQUIRED, IN_LIST, PRINTER, SYSTEM},
         {"orvan.dir", "orvan.dir/data.dat", "orvan.dir/help.hlp", "orvan.dir/orvan.ov2", "orvan.dir/orvan.ov3"}},
        {"\nEPSON.PRT",
         false,
         true,
         {COLOUR, HARD, REQUIRED, LETTER, SYSTEM, DICTIONARY, STARTUP, IN_LIST, PRINTER},
         with_dos},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.at);
        TearDown();
        SetUp();
        if (c.floppies)
            answer(HARD, {"n"});
        if (c.dos_files_short) {
            dos_layer->nul_limit = 13;
            write_file(drive_c / "command.com", "dos");
            write_file(drive_c / "config.sys", "FILES=10\r\n");
        }
        user_whose_screen_goes gone(user, c.at);
        installer_use(dos_layer.get(), &gone);
        ::testing::internal::CaptureStderr();
        EXPECT_EQ(install_main(""), 1);
        EXPECT_EQ(::testing::internal::GetCapturedStderr(),
                  "install: the output cannot be written (Broken pipe); the run ends here\n");
        // The prompts are recorded in the copy; `user` itself answered nothing in this run.
        EXPECT_EQ(gone.asked, c.asked);
        const fs::path& disk = c.floppies ? system : drive_c;
        std::vector<std::string> tree;
        for (const auto& e : fs::recursive_directory_iterator(disk))
            tree.push_back(fs::relative(e.path(), disk).string());
        // A directory iterator gives its entries in no fixed order, so both lists are compared
        // sorted.
        std::sort(tree.begin(), tree.end());
        EXPECT_EQ(tree, c.tree);
        if (c.dos_files_short) {
            // The CONFIG.SYS step comes after the printer step in the table, so a run that ended
            // there must leave the old line alone.
            EXPECT_EQ(read_file(drive_c / "config.sys"), "FILES=10\r\n");
        }
    }
}

}  // namespace
