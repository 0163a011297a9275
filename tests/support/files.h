// Files for the tests: whole files read back, and names in the temporary
// directory that no other test run uses.
#pragma once

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <set>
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

// The names in a directory, without . and ..
inline std::set<std::string> listDirectory(const std::string& dir) {
    std::set<std::string> names;
    if (DIR* d = opendir(dir.c_str())) {
        while (dirent* e = readdir(d))
            if (std::string(e->d_name) != "." && std::string(e->d_name) != "..") names.insert(e->d_name);
        closedir(d);
    }
    return names;
}

// A file of these bytes; false when it cannot be written.
inline bool writeFile(const std::string& path, const std::string& bytes) {
    std::FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) return false;
    const bool written = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
    return std::fclose(f) == 0 && written;
}

// A directory of the test's own, made empty (its files removed, then the
// directory made again).
inline void emptyDirectory(const std::string& dir) {
    for (const std::string& name : listDirectory(dir)) std::remove((dir + "/" + name).c_str());
    ::rmdir(dir.c_str());
    ::mkdir(dir.c_str(), 0755);
}

}  // namespace testsupport
