// Code page 437, the text screen's character set, to and from Unicode, and
// UTF-8.
#pragma once

#include <cstdint>

namespace platform {

// Code page 437 to Unicode.
char32_t cp437ToUnicode(std::uint8_t c);
// Unicode to code page 437; false for characters it does not have.
bool unicodeToCp437(char32_t c, std::uint8_t& byte);

// Appends the UTF-8 form of c to out (at most 4 bytes); returns bytes written.
int utf8Encode(char32_t c, char* out);
// Decodes one UTF-8 sequence at p (advancing it); false on a malformed one.
bool utf8Next(const char*& p, char32_t& c);

}  // namespace platform
