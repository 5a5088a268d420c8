// Stores and loads "the stored settings" for the registry round trip that
// tests/windows/registry.sh checks with `reg query` and `reg add`:
//   stored_settings_probe load
//       prints Port=, BaudRate=, CustomBaudRate=, StopBits=, DataBits=, Parity=, FlowControl=
//   stored_settings_probe save PORT BAUDRATE CUSTOMRATE STOPBITS DATABITS PARITY FLOWCONTROL
// Exit status 0, 1 when the store or the load raised (its text on standard output).
#include <cstdio>
#include <string>
#include <vector>

#include "port/com_port_error.h"
#include "settings/setting_texts.h"
#include "settings/stored_settings.h"
#include "system/wide_text.h"

namespace {

void Print(const PortSettings& s) {
    std::printf("Port=%s\nBaudRate=%s\nCustomBaudRate=%d\nStopBits=%s\nDataBits=%s\nParity=%s\nFlowControl=%s\n",
                s.Port.c_str(), BaudRateText(s.BaudRate).c_str(), static_cast<int>(s.CustomBaudRate),
                StopBitsText(s.StopBits).c_str(), DataBitsText(s.DataBits).c_str(), ParityText(s.Parity.Bits).c_str(),
                FlowControlSummary(s.FlowControl).c_str());
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
    std::vector<std::string> args;
    for (int i = 1; i < argc; ++i) args.push_back(Narrow(argv[i]));
    PortSettings settings;
    try {
        if (args.size() == 1 && args[0] == "load") {
            LoadStoredSettings(settings);
            Print(settings);
            return 0;
        }
        if (args.size() == 8 && args[0] == "save") {
            settings.Port = args[1];
            settings.BaudRate = MatchBaudRate(args[2]);
            settings.CustomBaudRate = std::stoi(args[3]);
            settings.StopBits = MatchStopBits(args[4]);
            settings.DataBits = MatchDataBits(args[5]);
            settings.Parity.Bits = MatchParity(args[6]);
            ApplyFlowControlText(settings.FlowControl, args[7]);
            SaveStoredSettings(settings);
            return 0;
        }
    } catch (const EComPort& e) {
        std::printf("%s\n", e.what());
        Print(settings);
        return 1;
    }
    std::printf("usage: stored_settings_probe load | save PORT BAUD CUSTOM STOP DATA PARITY FLOW\n");
    return 2;
}
