// DOS file-name rules: 8.3 names and the find-first wildcard match.
#pragma once

#include <string>

// True when `name` is a plain DOS name: a base of 1 to 8 characters, at most one dot, an extension
// of up to 3 characters, no character DOS refuses. Leading dots (hidden files on a POSIX disk) fail.
bool dos_name_fits(const std::string& name);

// DOS wildcard match, without regard to case. Name and extension are compared separately, each
// padded with blanks: "*" fills the rest of its part with "?", and "?" matches one character or
// the padding. A pattern that is not itself 8.3 in form matches nothing.
bool dos_wildcard_match(const std::string& pattern, const std::string& name);

// ASCII upper case of a name, as DOS reports names.
std::string dos_upper(const std::string& name);
