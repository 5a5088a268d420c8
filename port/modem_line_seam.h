#pragma once
// A stand-in for the modem lines a pseudo-terminal lacks, so that the simulator can play a
// fixture's presence line to the whole program: with M256_TEST_MODEM_LINES set in the
// environment, a tty that has no modem lines reports the ones named in the file PATH.lines
// beside the name it was opened by ("dsr", "cd cts", or nothing for none). The simulator
// replaces that file whole at each change. Never in effect without that variable.
#include <optional>
#include <string>

// The lines the seam plays for the tty at `path`; nothing when the seam is off or the file
// is not there (the port then has no lines, as without the seam).
std::optional<unsigned int> SeamModemStatus(const std::string& path);

// What the file holds for `lines`, for the side that plays them.
std::string SeamModemText(unsigned int lines);

// The file beside `path`.
inline std::string SeamModemFile(const std::string& path) { return path + ".lines"; }
