// The installer's seam to the machine: the DOS file, drive and video services it uses, and the
// console. The logic speaks DOS (drive letters, "\" paths, 8.3 names, handles); a platform maps
// that onto whatever it runs on. Two platforms exist: POSIX (dos_posix.h) and the fakes for tests.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

// File attribute bits as DOS reports them.
constexpr int DOS_ATTR_HIDDEN = 0x02;
constexpr int DOS_ATTR_DIRECTORY = 0x10;
constexpr int DOS_ATTR_ARCHIVE = 0x20;

// Open modes. A file opened for writing is the caller's own copy until it is closed: its bytes
// land in the file all at once at close, so a run that stops half-way never leaves a cut-off file,
// and an update waits for (and holds off) every other update of that directory.
constexpr int DOS_READ = 0;
constexpr int DOS_READ_WRITE = 2;
// With DOS_READ_WRITE: a missing file is opened empty and made at close (as DOS function 6Ch does).
constexpr int DOS_CREATE_MISSING = 0x10;

// Seek origins.
constexpr int DOS_SEEK_SET = 0;
constexpr int DOS_SEEK_CUR = 1;
constexpr int DOS_SEEK_END = 2;

// What a free-space query reports. 64-bit so that today's disks do not wrap.
struct dos_disk_free {
    std::uint64_t available_clusters = 0;
    std::uint64_t sectors_per_cluster = 0;
    std::uint64_t bytes_per_sector = 0;
};

// Extended errors (DOS function 59h) the installer tells apart.
constexpr int DOS_ERROR_WRITE_PROTECT = 19;
constexpr int DOS_ERROR_GENERAL = 31;
constexpr int DOS_ERROR_SHARING_VIOLATION = 32;

// What copy_data reports.
constexpr int COPY_DONE = 0;
constexpr int COPY_READ_FAILED = 1;
constexpr int COPY_WRITE_FAILED = 2;

class dos_services {
public:
    virtual ~dos_services() = default;

    // Drives: 0 = A. current_drive gives -1 when no drive holds the working directory.
    virtual int current_drive() = 0;
    // Makes `drive` (0 = A) current when it exists; always returns the number of drive letters.
    virtual int select_disk(int drive) = 0;
    // drive_number: 1 = A. False when the drive cannot report.
    virtual bool disk_free(int drive_number, dos_disk_free& out) = 0;
    virtual int change_directory(const std::string& path) = 0;

    // Handles: -1 on failure. Only regular files open; create starts a new, empty content.
    virtual int open(const std::string& path, int mode) = 0;
    virtual int create(const std::string& path) = 0;
    // Bytes moved, -1 on failure. A write stores fewer bytes than asked when the disk is full.
    virtual long read(int handle, void* buffer, std::size_t count) = 0;
    virtual long write(int handle, const void* buffer, std::size_t count) = 0;
    virtual long seek(int handle, long offset, int origin) = 0;
    // Stores what was written; -1 when it could not be stored whole, and the old file stays.
    virtual int close(int handle) = 0;
    // Closes without storing anything: the file stays as it was before the open.
    virtual int abandon(int handle) = 0;
    // Moves the rest of `in` onto `out`: blocks of up to `size` bytes through `buffer`, each read
    // followed by its write, until a read comes back short. A platform may move the bytes more
    // directly; a write that stores fewer bytes than given is a failure either way.
    virtual int copy_data(int in, int out, unsigned char* buffer, std::size_t size);

    // Attributes, -1 when nothing of that path exists.
    virtual int get_attributes(const std::string& path) = 0;
    // 0 when the directory exists afterwards, whoever made it.
    virtual int make_directory(const std::string& path) = 0;
    // The name the last component of an existing path has on its disk, with its own letter case.
    virtual std::string stored_name(const std::string& path) = 0;

    // Find first and next normal file; the name (8.3, upper case) goes to `name`. False when no
    // (further) file matches.
    virtual bool find_first(const std::string& pattern, std::string& name) = 0;
    virtual bool find_next(std::string& name) = 0;

    // The error of the last request that failed.
    virtual int extended_error() = 0;
    // Forgets what is known of every disk: from now on a diskette may be changed. The dialogue
    // calls it whenever it waits for a key or a line, the only time a user can change one.
    virtual void forget() = 0;

    // A diskette is asked for: the one holding a normal file matching `probe`
    // ("a:\orvan.dir\orvan.ov2"), in the drive the path names. A drive that changes its own
    // diskettes puts in the first of its diskettes that holds it; a drive that cannot, does nothing.
    virtual void diskette_wanted(const std::string& probe) = 0;
    // A new, blank diskette is asked for in `drive` (0 = A). True when the drive put one in by
    // itself; false when the user has to.
    virtual bool blank_diskette_wanted(int drive) = 0;

    // The current video mode (7 = monochrome text, 3 = colour text).
    virtual int video_mode() = 0;
};

// What a console read gives when no more input can ever come.
constexpr int CONSOLE_INPUT_ENDED = -1;
// The installer's line store: a longer typed line keeps its first characters only.
constexpr std::size_t CONSOLE_LINE_MAX = 1000;

class console_io {
public:
    virtual ~console_io() = default;
    // Text as the installer writes it; "\n" is one line feed.
    virtual void write(const char* text, std::size_t length) = 0;
    virtual void flush() = 0;
    // One key without echo: 0-255 (0 announces the scan code of an extended key as the next key),
    // or CONSOLE_INPUT_ENDED. Flushes the output first.
    virtual int read_key() = 0;
    // One typed line without its line end; 0, or CONSOLE_INPUT_ENDED. Flushes the output first.
    virtual int read_line(std::string& line) = 0;
    // 0 while the output is written; once it cannot be (a pipe whose reader has gone, a terminal
    // that is gone), the errno of the write that failed. The dialogue cannot go on unseen: from
    // then on nothing more is written and every read gives CONSOLE_INPUT_ENDED at once, and the
    // run ends here (install_main). A console whose output cannot fail keeps this one.
    virtual int output_lost() const { return 0; }
};

// The platform the installer runs on. Not owned; both must outlive the run.
void installer_use(dos_services* dos, console_io* console);
dos_services& dos();
console_io& console();
