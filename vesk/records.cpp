/*
 * Defines the program-wide records; resetProgramState sets them back to these zeros.
 */
#include "vesk/records.h"

namespace vesk {

std::uint8_t savedVideoMode = 0;
std::uint8_t frameKey = 0;
std::int16_t frameCount = 0;
std::uint8_t titleOn = 0;
std::uint8_t smoothOn = 0;
std::uint8_t animateOn = 0;

}  // namespace vesk
