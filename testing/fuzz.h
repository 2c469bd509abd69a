// What the fuzz targets share: a property that must hold for every input, and an input that
// carries two texts, cut at its first 0 byte.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <utility>

namespace e2e {

// A broken property ends the run as a crash, which the fuzzer keeps with its input.
inline void fuzz_check(bool ok)
{
    if (!ok)
        std::abort();
}

// The input up to its first 0 byte, and what follows that byte (empty without one).
inline std::pair<std::string, std::string> fuzz_two_texts(const std::uint8_t* data, std::size_t size)
{
    const std::string input(reinterpret_cast<const char*>(data), size);
    const std::size_t cut = input.find('\0');
    return {input.substr(0, cut), cut == std::string::npos ? std::string() : input.substr(cut + 1)};
}

}  // namespace e2e
