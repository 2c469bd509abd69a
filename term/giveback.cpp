// The give-back stack and the signal handlers: layers changed only with the handled signals
// blocked, given back and taken again inside a handler with bytes prepared beforehand, and an
// ending signal raised again with its default action.
#include "term/giveback.h"

#include "host/io.h"

#include <termios.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

// The signals whose default action ends the process, the real-time ones apart.
const int ending_signals[] = {
    SIGHUP,    SIGINT,  SIGQUIT, SIGILL,  SIGTRAP, SIGABRT, SIGBUS,    SIGFPE,  SIGSEGV,
    SIGUSR1,   SIGUSR2, SIGALRM, SIGTERM, SIGXCPU, SIGXFSZ, SIGVTALRM, SIGPROF, SIGSYS,
#ifdef SIGSTKFLT
    SIGSTKFLT,
#endif
#ifdef SIGIO
    SIGIO,
#endif
#ifdef SIGPWR
    SIGPWR,
#endif
};

const int stop_signals[] = {SIGTSTP, SIGTTIN, SIGTTOU};

// Sent by the machine itself when an instruction fails: blocking them would only kill the
// process without a handler.
bool is_fault(int sig) { return sig == SIGILL || sig == SIGTRAP || sig == SIGBUS || sig == SIGFPE || sig == SIGSEGV; }

struct term_layer {
    int fd = -1;
    struct termios found {};  // given back when the layer goes
    struct termios held {};   // set again when the program continues
    bool has_held = false;
    std::string give_back;
    std::string take;
};

// Read by the signal handlers. Main-line changes happen with those signals blocked, so a handler
// never sees a half-made change.
struct term_state {
    std::vector<term_layer> layers;
    volatile std::sig_atomic_t held = 0;
    volatile std::sig_atomic_t resized = 0;
    volatile std::sig_atomic_t resumed = 0;
    std::atomic<void (*)(int)> cleanup{nullptr};
    bool catching = false;
    bool exit_registered = false;
    // What each signal did before term_catch_signals; `replaced` marks the ones it changed.
    struct sigaction previous[NSIG] = {};
    bool replaced[NSIG] = {};
};

term_state g_term;

// Room for the fault handlers when the fault is a stack overflow.
alignas(16) char fault_stack[64 * 1024];

bool is_ending(int sig)
{
    for (int s : ending_signals)
        if (s == sig)
            return true;
    return sig >= SIGRTMIN && sig <= SIGRTMAX;
}

bool is_stop(int sig)
{
    for (int s : stop_signals)
        if (s == sig)
            return true;
    return false;
}

// Every signal this module handles that may come at any moment. Worked out once, on the main
// line (the handlers come after term_catch_signals, which asks first).
const sigset_t& handled_set()
{
    static sigset_t set;
    static bool ready = false;
    if (!ready) {
        sigemptyset(&set);
        for (int sig = 1; sig < NSIG; ++sig)
            if ((is_ending(sig) || is_stop(sig) || sig == SIGCONT || sig == SIGWINCH) && !is_fault(sig))
                sigaddset(&set, sig);
        ready = true;
    }
    return set;
}

// Holds the handled signals off for the life of the object.
class signals_blocked {
public:
    signals_blocked() { sigprocmask(SIG_BLOCK, &handled_set(), &old_); }
    ~signals_blocked()
    {
        std::atomic_signal_fence(std::memory_order_seq_cst);
        sigprocmask(SIG_SETMASK, &old_, nullptr);
    }
    signals_blocked(const signals_blocked&) = delete;
    signals_blocked& operator=(const signals_blocked&) = delete;

private:
    sigset_t old_;
};

// Another job holds the terminal while ours is in the background; a terminal that is not the
// process's controlling one has no jobs to share it with.
bool in_foreground()
{
    if (g_term.layers.empty())
        return false;
    const int saved = errno;
    const pid_t group = tcgetpgrp(g_term.layers.front().fd);
    const bool ours = group == getpgrp() || (group < 0 && errno == ENOTTY);
    errno = saved;
    return ours;
}

void give_back_layers()
{
    if (!g_term.held)
        return;
    g_term.held = 0;
    if (!in_foreground())
        return;
    const int saved = errno;
    for (auto layer = g_term.layers.rbegin(); layer != g_term.layers.rend(); ++layer) {
        host_write_all(layer->fd, layer->give_back.data(), layer->give_back.size());
        tcsetattr(layer->fd, TCSANOW, &layer->found);
    }
    errno = saved;
}

void take_layers()
{
    const int saved = errno;
    for (const term_layer& layer : g_term.layers) {
        if (layer.has_held)
            tcsetattr(layer.fd, TCSANOW, &layer.held);
        host_write_all(layer.fd, layer.take.data(), layer.take.size());
    }
    g_term.held = 1;
    g_term.resumed = 1;
    errno = saved;
}

void set_action(int sig, void (*handler)(int), int flags)
{
    struct sigaction sa {};
    sa.sa_handler = handler;
    sa.sa_flags = flags;
    sa.sa_mask = handled_set();
    sigaction(sig, &sa, nullptr);
}

[[noreturn]] void end_by(int sig)
{
    set_action(sig, SIG_DFL, 0);
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, sig);
    sigprocmask(SIG_UNBLOCK, &set, nullptr);
    raise(sig);
    _exit(128 + sig);  // only if the default action did not end the process after all
}

void on_ending_signal(int sig, siginfo_t* info, void* context)
{
    // The terminal first: what the cleanup says on standard error lands on the user's own screen.
    give_back_layers();
    term_run_cleanup(sig);
    const struct sigaction& before = g_term.previous[sig];
    if ((before.sa_flags & SA_SIGINFO) != 0) {
        if (before.sa_sigaction != nullptr)
            before.sa_sigaction(sig, info, context);
    } else if (before.sa_handler != SIG_DFL && before.sa_handler != SIG_IGN) {
        before.sa_handler(sig);
    }
    end_by(sig);
}

void on_stop_signal(int sig)
{
    const int saved = errno;
    give_back_layers();
    // Stop as the default action does. The continue's own handler runs as soon as the process
    // goes on, so it is let through here. A job whose process group has no parent in the
    // session is never stopped by these signals: the default action then does nothing.
    set_action(sig, SIG_DFL, 0);
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, sig);
    sigaddset(&set, SIGCONT);
    sigprocmask(SIG_UNBLOCK, &set, nullptr);
    raise(sig);
    set_action(sig, on_stop_signal, SA_RESTART);
    if (!g_term.held && in_foreground())
        take_layers();
    errno = saved;
}

void on_continue(int)
{
    // After SIGSTOP the terminal was never given back, but the shell may have set its own modes.
    if (in_foreground())
        take_layers();
}

void on_resize(int) { g_term.resized = 1; }

void give_back_at_exit() { give_back_layers(); }

// Catches `sig` unless the program was started with it ignored. One call sets the action and
// tells the one before, which an ignored signal gets back at once: the set-up runs with every
// signal held off, and a signal set to be ignored again while it waits is dropped.
void catch_signal(int sig, struct sigaction& action)
{
    struct sigaction before {};
    if (sigaction(sig, &action, &before) != 0)
        return;
    const bool ignored = (before.sa_flags & SA_SIGINFO) == 0 && before.sa_handler == SIG_IGN;
    if (ignored && sig != SIGCONT && sig != SIGWINCH) {
        sigaction(sig, &before, nullptr);
        return;
    }
    g_term.previous[sig] = before;
    g_term.replaced[sig] = true;
}

void use_fault_stack()
{
    stack_t current{};
    if (sigaltstack(nullptr, &current) != 0 || (current.ss_flags & SS_DISABLE) == 0)
        return;  // one is set already (a sanitizer's)
    stack_t own{};
    own.ss_sp = fault_stack;
    own.ss_size = sizeof fault_stack;
    sigaltstack(&own, nullptr);
}

}  // namespace

void term_catch_signals()
{
    if (g_term.catching)
        return;
    g_term.catching = true;
    use_fault_stack();
    sigset_t all;
    sigset_t old;
    sigfillset(&all);
    sigprocmask(SIG_SETMASK, &all, &old);

    struct sigaction ending {};
    ending.sa_sigaction = on_ending_signal;
    ending.sa_mask = handled_set();
    for (int sig = 1; sig < NSIG; ++sig) {
        // Only a fault can come of a stack overflow. On the other stack, AddressSanitizer finds
        // the thread's own stack through pthread_getattr_np, which allocates: a signal during
        // its leak check at exit, which holds the allocator's locks, would hang there.
        ending.sa_flags = SA_SIGINFO | (is_fault(sig) ? SA_ONSTACK : 0);
        if (is_ending(sig))
            catch_signal(sig, ending);
    }

    struct sigaction others {};
    others.sa_flags = SA_RESTART;
    others.sa_mask = handled_set();
    others.sa_handler = on_stop_signal;
    for (int sig : stop_signals)
        catch_signal(sig, others);
    others.sa_handler = on_continue;
    catch_signal(SIGCONT, others);
    others.sa_handler = on_resize;
    catch_signal(SIGWINCH, others);

    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    sigemptyset(&ignore.sa_mask);
    catch_signal(SIGPIPE, ignore);
    sigprocmask(SIG_SETMASK, &old, nullptr);

    if (!g_term.exit_registered) {
        g_term.exit_registered = true;
        std::atexit(give_back_at_exit);
    }
}

bool term_push(int fd)
{
    struct termios found {};
    if (tcgetattr(fd, &found) != 0)
        return false;
    term_layer layer;
    layer.fd = fd;
    layer.found = found;
    signals_blocked blocked;
    g_term.layers.push_back(std::move(layer));
    g_term.held = 1;
    return true;
}

void term_hold(std::string_view give_back, std::string_view take)
{
    signals_blocked blocked;
    if (g_term.layers.empty())
        return;
    term_layer& top = g_term.layers.back();
    top.has_held = tcgetattr(top.fd, &top.held) == 0;
    top.give_back = give_back;
    top.take = take;
}

std::size_t term_depth() { return g_term.layers.size(); }

void term_hold_bytes(std::size_t index, std::string_view give_back, std::string_view take)
{
    signals_blocked blocked;
    if (index >= g_term.layers.size())
        return;
    term_layer& layer = g_term.layers[index];
    layer.give_back = give_back;
    layer.take = take;
}

void term_pop(void (*gives_back)())
{
    signals_blocked blocked;
    if (g_term.layers.empty())
        return;
    const term_layer& top = g_term.layers.back();
    if (g_term.held) {
        if (gives_back != nullptr)
            gives_back();
        else
            host_write_all(top.fd, top.give_back.data(), top.give_back.size());
        tcsetattr(top.fd, TCSANOW, &top.found);
    }
    g_term.layers.pop_back();
    if (g_term.layers.empty())
        g_term.held = 0;
}

void term_give_back()
{
    signals_blocked blocked;
    give_back_layers();
}

bool term_holds() { return g_term.held != 0; }

void term_wait_for_foreground()
{
    if (!g_term.layers.empty() && !in_foreground())
        kill(0, SIGTTIN);
}

void term_set_cleanup(void (*hook)(int sig)) { g_term.cleanup.store(hook); }

void term_run_cleanup(int sig)
{
    // One path owns the ending. Taken atomically, so that a signal and the main line cannot both
    // run it; and run with the ending signals held off, so that one coming meanwhile (the shell's
    // SIGHUP after the input of a closed terminal ended) waits until the hook is done instead of
    // ending the process in the middle of it. In a handler they are held off already.
    signals_blocked blocked;
    void (*hook)(int) = g_term.cleanup.exchange(nullptr);
    if (hook != nullptr)
        hook(sig);
}

bool term_take_resized()
{
    const bool was = g_term.resized != 0;
    g_term.resized = 0;
    return was;
}

bool term_take_resumed()
{
    const bool was = g_term.resumed != 0;
    g_term.resumed = 0;
    return was;
}

void term_reset()
{
    signals_blocked blocked;
    for (int sig = 1; sig < NSIG; ++sig) {
        if (g_term.replaced[sig])
            sigaction(sig, &g_term.previous[sig], nullptr);
        g_term.replaced[sig] = false;
    }
    g_term.layers.clear();
    g_term.held = 0;
    g_term.resized = 0;
    g_term.resumed = 0;
    g_term.cleanup.store(nullptr);
    g_term.catching = false;
}
