#pragma once
// What the operator can do about a network port (rfc2217://, socket://) that failed: the
// lines shown beneath the error's text, made from the port's name, the text and the errno.
#include <string>

#include "port/message_language.h"

// "" when there is nothing to add.
std::string NetPortAdvice(const std::string& port, const std::string& errorText, int error,
                          Language language = Language::English);
