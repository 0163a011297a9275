// The text screen as lines, beside the golden files of tests/golden.
#pragma once

#include <string>
#include <vector>

#include "platform/machine/state.h"
#include "tests/support/files.h"

namespace testsupport {

// The screen's rows from the top, trailing blanks cut, the empty rows
// after the last text left out.
inline std::vector<std::string> screenLines() {
    std::vector<std::string> lines;
    for (const auto& row : platform::pc().text) {
        std::string s;
        for (const platform::TextCell& cell : row) s += static_cast<char>(cell.character);
        while (!s.empty() && (s.back() == ' ' || s.back() == '\0')) s.pop_back();
        lines.push_back(s);
    }
    while (!lines.empty() && lines.back().empty()) lines.pop_back();
    return lines;
}

// The lines of tests/golden/NAME.
inline std::vector<std::string> goldenLines(const std::string& name) {
    const std::string text = slurp(std::string(DEMOS_GOLDEN_DIR) + "/" + name);
    std::vector<std::string> lines;
    std::size_t start = 0;
    while (start < text.size()) {
        const std::size_t end = text.find('\n', start);
        lines.push_back(text.substr(start, end == std::string::npos ? std::string::npos : end - start));
        if (end == std::string::npos) break;
        start = end + 1;
    }
    return lines;
}

}  // namespace testsupport
