#pragma once
// The one JSON object --json prints at the end.
#include <nlohmann/json.hpp>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "cli/board_report.h"

// {"image": ..., "crc": "0x1A2B" or null, "exit_status": N, "converter_output": [lines],
// "warnings": [what of the image is not sent as it is],
// "boards": [{"port", "result", "message", "seconds", "cpu_seconds", "blocks_written",
// "resends", "block_failures", "crc" (this board's, or null), "serial" (or null)}]}
std::string JsonReport(const std::string& image, const std::optional<std::string>& crc, int exitStatus,
                       const std::vector<BoardReport>& boards,
                       const std::vector<std::string>& converterOutput = {},
                       const std::vector<std::string>& warnings = {});

// A board's checksum and serial number, or null before the run got that far.
nlohmann::ordered_json CrcOrNull(const std::string& crc);
nlohmann::ordered_json SerialOrNull(const std::optional<std::uint64_t>& serial);
