// Whole-file locks that hold off other runs of a program, waiting a while for one that holds the
// file. Async-signal-safe.
#pragma once

// Kinds of lock; both belong to one open of the file and go when the process does, killed or
// not. flock(2) takes a directory too. An open file description lock (fcntl F_OFD_SETLK over the
// whole file) is the record lock that closing another descriptor of the file does not give up.
constexpr int HOST_FLOCK = 0;
constexpr int HOST_OFD_LOCK = 1;

// What host_lock gives.
constexpr int HOST_LOCKED = 0;
constexpr int HOST_LOCK_BUSY = 1;         // another holds it still: errno EWOULDBLOCK
constexpr int HOST_LOCK_UNSUPPORTED = 2;  // the file system keeps no locks of the kind
constexpr int HOST_LOCK_FAILED = 3;       // errno says why

// Takes an exclusive lock of `kind` on `fd`, trying again for up to `wait_ms` while another
// holds it (0: one try).
int host_lock(int fd, int kind, int wait_ms);
// Gives the lock back; errno stays as it was.
void host_unlock(int fd, int kind);
