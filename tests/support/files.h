// Files for the tests: whole files read back, and names in the temporary
// directory that no other test run uses.
#pragma once

#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

namespace testsupport {

inline std::string slurp(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// TMPDIR (or /tmp)/PREFIX_PID_NAME
inline std::string tempPath(const std::string& prefix, const std::string& name) {
    const char* dir = std::getenv("TMPDIR");
    return std::string(dir && *dir ? dir : "/tmp") + "/" + prefix + "_" + std::to_string(::getpid()) + "_" + name;
}

}  // namespace testsupport
