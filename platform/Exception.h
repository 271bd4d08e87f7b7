#pragma once
// The program's general exception class: failures of a programming or resource kind carry a
// short fixed code as their message ("AddScanStr00").
#include <stdexcept>
#include <string>

namespace murmel {

class Exception : public std::runtime_error {
public:
    explicit Exception(const std::string& message) : std::runtime_error(message) {}
};

} // namespace murmel
