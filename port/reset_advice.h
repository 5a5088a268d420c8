#pragma once
// What the operator can do about a line that would not take a step of the board's reset.
#include <string>

#include "port/message_language.h"
#include "port/modem_line.h"

// `error` is the failure's error number (EComPort::Error()) and `errorText` its text: a
// connection that dropped is told as a dropped connection, not as a server that cannot set
// the line.
std::string ResetAdvice(const std::string& port, ModemLine line, const std::string& errorText, int error,
                        Language language);
