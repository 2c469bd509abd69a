// Printer definition files (.prt) as bytes, for the tests that write them and compare what the
// editor saves: the mark and name, then the 47 groups, each begun by FF 0A.
//
//     e2e::definition("*LASER", {{27, 69}})   // bold on is ESC E, nothing else set
#pragma once

#include <string>
#include <vector>

#include "testing/files.h"

namespace e2e {

// The bytes of a definition given its head (the mark, * or #, and the name) and the codes of its
// first groups; the groups after them are empty.
bytes definition(const std::string& head, const std::vector<bytes>& groups);

}  // namespace e2e
