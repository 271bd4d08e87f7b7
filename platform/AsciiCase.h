#pragma once
// ASCII case folding as the scanner, the decoder and the generator compare text: only 'a'..'z'
// change, every other byte (a double-byte character's bytes included) stays as it is.
#include <cstdint>

namespace murmel {

constexpr bool IsAsciiLower(std::uint8_t b) {
    return b >= 'a' && b <= 'z';
}
constexpr bool IsAsciiUpper(std::uint8_t b) {
    return b >= 'A' && b <= 'Z';
}
constexpr bool IsAsciiLetter(std::uint8_t b) {
    return IsAsciiLower(b) || IsAsciiUpper(b);
}
constexpr std::uint8_t AsciiUpper(std::uint8_t b) {
    return IsAsciiLower(b) ? static_cast<std::uint8_t>(b - ('a' - 'A')) : b;
}
constexpr std::uint8_t AsciiLower(std::uint8_t b) {
    return IsAsciiUpper(b) ? static_cast<std::uint8_t>(b + ('a' - 'A')) : b;
}
constexpr char AsciiUpper(char c) {
    return static_cast<char>(AsciiUpper(static_cast<std::uint8_t>(c)));
}

} // namespace murmel
