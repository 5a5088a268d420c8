/*
 * Appends the error number to the text and keeps it for Error().
 */
#include "port/com_port_error.h"

EComPort EComPort::WithError(const std::string& text, int error) {
    return {text + " (win error code: " + std::to_string(error) + ")", error};
}
