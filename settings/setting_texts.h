#pragma once
// The texts by which the operator and the settings file name each line setting, and the
// matching that turns a text back into a setting. Texts match without regard to letter case;
// a text that matches nothing selects the setting's fallback.
#include <span>
#include <string>
#include <string_view>

#include "port/port_settings.h"

// "Custom", "110", ..., "256000" in the order of TBaudRate.
std::span<const char* const> BaudRateTexts();
// "5", "6", "7", "8".
std::span<const char* const> DataBitsTexts();
// "1", "1.5", "2".
std::span<const char* const> StopBitsTexts();
// "None", "Odd", "Even", "Mark", "Space".
std::span<const char* const> ParityTexts();
// "Hardware", "Software", "None", "Custom".
std::span<const char* const> FlowControlTexts();

std::string BaudRateText(TBaudRate rate);
std::string DataBitsText(TDataBits bits);
std::string StopBitsText(TStopBits bits);
std::string ParityText(TParityBits bits);

TBaudRate MatchBaudRate(const std::string& text);    // no match: br9600
TDataBits MatchDataBits(const std::string& text);    // no match: dbEight
TStopBits MatchStopBits(const std::string& text);    // no match: sbOneStopBit
TParityBits MatchParity(const std::string& text);    // no match: prNone

// One of "Hardware", "Software", "None", "Custom", read from the switches.
std::string FlowControlSummary(const FlowControlSettings& flow);
// Sets the switches a summary stands for; "Custom" and unknown texts change nothing.
void ApplyFlowControlText(FlowControlSettings& flow, const std::string& text);

// ASCII letter case folded; the registry and the setup dialog compare names this way.
bool EqualsIgnoringCase(std::string_view a, std::string_view b);
