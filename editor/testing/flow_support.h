// Driving editor_main on the headless screen: a script of keys with checkpoints, run in a
// temporary directory of its own.
#pragma once

#include <functional>
#include <initializer_list>
#include <map>
#include <string>
#include <vector>

#include "editor/testing/test_support.h"
#include "screen/testing/headless.h"

// The headless screen, with actions that run when the program is about to read a given byte
// of the script: the screen then shows what the user sees before typing on.
class scripted_screen : public headless_platform {
public:
    int read_byte() override;

    void key(int k);
    void keys(std::initializer_list<int> ks);
    void text(const char* t);
    // Runs `check` once the program has used every key scripted so far and waits for more.
    void at_this_point(std::function<void()> check);

private:
    long pushed_ = 0;
    long read_ = 0;
    std::multimap<long, std::function<void()>> checks_;
};

class flow_fixture {
public:
    flow_fixture();
    ~flow_fixture();

    scripted_screen screen;
    e2e::temp_dir dir;

    std::string file(const std::string& name) const { return dir.file(name); }
    // Screen text at (row, col), `count` characters.
    std::string at(int row, int col, int count) const { return screen.text_at(row, col, count); }

private:
    std::string old_cwd_;
};
