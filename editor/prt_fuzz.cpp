// Any byte sequence may be opened as a definition: loading it must stay in bounds and end, what
// was loaded must save to a file that loads the same codes, and its text form must read back
// into the very bytes that saving gives.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "editor/editor.h"
#include "editor/files.h"
#include "editor/prt.h"
#include "editor/prt_text.h"

namespace {

// Files held in memory: "in" is the input, whatever is saved lands in `saved`.
class memory_files : public editor_files {
public:
    std::vector<unsigned char> in;
    std::vector<unsigned char> saved;

    int open_read(const char* path) override { return open_rw(path); }
    int open_rw(const char* path) override
    {
        pos_ = 0;
        if (std::strcmp(path, "in") == 0) {
            source_ = &in;
            return 3;
        }
        if (std::strcmp(path, "saved") == 0) {
            source_ = &saved;
            return 3;
        }
        return -1;
    }
    int create(const char*) override { return -1; }
    long read(int, void* buf, std::size_t n) override
    {
        const std::size_t left = source_->size() - pos_;
        const std::size_t take = n < left ? n : left;
        if (take == 0) {
            return 0;  // an empty vector's data() may be null
        }
        std::memcpy(buf, source_->data() + pos_, take);
        pos_ += take;
        return static_cast<long>(take);
    }
    long write(int, const void*, std::size_t) override { return -1; }
    int close(int) override { return 0; }
    int remove(const char*) override { return -1; }
    bool exists(const char* path) override { return std::strcmp(path, "in") == 0 || std::strcmp(path, "saved") == 0; }
    int replace(const char*, const void* data, std::size_t n) override
    {
        const auto* p = static_cast<const unsigned char*>(data);
        saved.assign(p, p + n);
        return 0;
    }
    int save_check(const char*) override { return SAVE_OK; }
    void sweep(const char*) override {}
    void sweep_numbered(const char*) override {}

private:
    std::vector<unsigned char>* source_ = nullptr;
    std::size_t pos_ = 0;
};

int reports;
void count_report(const char*) { ++reports; }

std::vector<std::string> load(memory_files& files, const char* path, std::vector<char>& block)
{
    editor_reset();
    g_prt.files = &files;
    prt_set_report(count_report);
    reports = 0;
    char daisy[2];
    char name[21];
    field_blank(daisy, 2);
    field_blank(name, 21);
    if (prt_open(path, daisy, name) != 0) {
        std::abort();
    }
    block.assign(static_cast<std::size_t>(pages_build()), 0);
    values_attach(block.data());
    prt_load_fields(daisy, name);
    if (reports > PRT_REPORT_LIMIT + 1) {
        std::abort();
    }
    std::vector<std::string> values;
    for (int i = 0; i < LAYOUT_ROWS; ++i) {
        values.emplace_back(g_editor.value[i] != nullptr ? g_editor.value[i] : "");
    }
    return values;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    memory_files files;
    files.in.assign(data, data + size);
    std::vector<char> block;
    const std::vector<std::string> first = load(files, "in", block);
    const std::string text = prt_text_dump();
    if (prt_write("saved") != 0) {
        std::abort();  // a loaded file never holds a code the format refuses
    }
    prt_close();
    const std::vector<unsigned char> saved = files.saved;

    editor_reset();
    g_prt.files = &files;
    block.assign(static_cast<std::size_t>(pages_build()), 0);
    values_attach(block.data());
    if (!prt_text_read(text).empty() || prt_write("saved") != 0 || files.saved != saved) {
        std::abort();
    }

    const std::vector<std::string> second = load(files, "saved", block);
    prt_close();
    if (first[0] != "_" && first[0] != second[0]) {
        std::abort();
    }
    for (int i = 2; i < LAYOUT_ROWS; ++i) {
        if (first[i] != second[i]) {
            std::abort();
        }
    }
    return 0;
}
