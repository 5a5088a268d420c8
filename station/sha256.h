#pragma once
// SHA-256 of a byte string, as 64 lower-case hex digits: the record names the exact image a
// unit received by it.
#include <string>

std::string Sha256Hex(const std::string& bytes);
