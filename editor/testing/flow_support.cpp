// editor_main driven on a scripted headless screen: keys queued with checks that run when the
// editor reads up to them, in a temporary directory with every state reset.
#include "editor/testing/flow_support.h"

#include <unistd.h>

#include <climits>
#include <stdexcept>

#include "editor/editor.h"
#include "forms/forms.h"
#include "screen/screen.h"

int scripted_screen::read_byte()
{
    auto [first, last] = checks_.equal_range(read_);
    std::vector<std::function<void()>> due;
    for (auto it = first; it != last; ++it) {
        due.push_back(it->second);
    }
    checks_.erase(first, last);
    for (auto& check : due) {
        check();
    }
    ++read_;
    return headless_platform::read_byte();
}

void scripted_screen::key(int k)
{
    push_key(k);
    pushed_ += k >= 0x100 ? 2 : 1;
}

void scripted_screen::keys(std::initializer_list<int> ks)
{
    for (int k : ks) {
        key(k);
    }
}

void scripted_screen::text(const char* t)
{
    for (; *t != '\0'; ++t) {
        key(static_cast<unsigned char>(*t));
    }
}

void scripted_screen::at_this_point(std::function<void()> check) { checks_.emplace(pushed_, std::move(check)); }

flow_fixture::flow_fixture()
{
    char cwd[PATH_MAX];
    if (::getcwd(cwd, sizeof cwd) != nullptr) {
        old_cwd_ = cwd;
    }
    if (::chdir(dir.path().c_str()) != 0) {
        throw std::runtime_error("chdir failed");
    }
    screen_state_reset();
    forms_state_reset();
    editor_reset();
    platform_set(&screen);
    screen_set_program_name("pdefedit");  // as pdefedit's main names it
}

flow_fixture::~flow_fixture()
{
    platform_set(nullptr);
    screen_set_program_name(nullptr);
    if (!old_cwd_.empty()) {
        [[maybe_unused]] const int ignored = ::chdir(old_cwd_.c_str());
    }
}
