#pragma once
// The line settings of the port as a plain value, with their values at creation.
#include <cstdint>
#include <string>

// Types carry a T so that the settings themselves keep their plain names.
enum TBaudRate {
    brCustom, br110, br300, br600, br1200, br2400, br4800, br9600, br14400,
    br19200, br38400, br56000, br57600, br115200, br128000, br256000,
};
enum TDataBits { dbFive, dbSix, dbSeven, dbEight };
enum TStopBits { sbOneStopBit, sbOne5StopBits, sbTwoStopBits };
enum TParityBits { prNone, prOdd, prEven, prMark, prSpace };
enum TDTRFlowControl { dtrDisable, dtrEnable, dtrHandshake };
enum TRTSFlowControl { rtsDisable, rtsEnable, rtsHandshake, rtsToggle };

struct ParitySettings {
    TParityBits Bits = prNone;
    bool Check = false;
    bool Replace = false;
    std::uint8_t ReplaceChar = 0;
};

struct FlowControlSettings {
    TDTRFlowControl ControlDTR = dtrDisable;
    TRTSFlowControl ControlRTS = rtsDisable;
    bool OutCTSFlow = false;
    bool OutDSRFlow = false;
    bool DSRSensitivity = false;
    bool TxContinueOnXoff = false;
    bool XonXoffOut = false;
    bool XonXoffIn = false;
    std::uint8_t XonChar = 17;
    std::uint8_t XoffChar = 19;
};

struct TimeoutSettings {
    std::int32_t ReadInterval = -1;  // -1: a read returns at once with what has arrived
    std::int32_t ReadTotalMultiplier = 0;
    std::int32_t ReadTotalConstant = 0;
    std::int32_t WriteTotalMultiplier = 100;  // ms per byte
    std::int32_t WriteTotalConstant = 1000;   // ms
};

struct PortSettings {
    std::string Port = "COM1";
    TBaudRate BaudRate = br115200;
    std::int32_t CustomBaudRate = 9600;
    TDataBits DataBits = dbEight;
    TStopBits StopBits = sbOneStopBit;
    ParitySettings Parity;
    FlowControlSettings FlowControl;
    std::uint8_t EventChar = 0;
    bool DiscardNull = false;
    std::uint32_t InputSize = 1024;
    std::uint32_t OutputSize = 1024;
    TimeoutSettings Timeouts;
    // The board's reset before a run, as ResetSequence::Parse reads it: "None", "DTR", "RTS",
    // "DTR-RTS" or a custom sequence.
    std::string Reset = "None";
};

// Bits per second for a named rate, or the custom rate for brCustom.
std::int32_t BitsPerSecond(const PortSettings& settings);
// Whether a line that runs at `actual` bits per second serves for `wanted`: within 3 %, as a
// UART divisor only approaches most rates and asynchronous framing tolerates that.
bool RateClose(std::uint32_t wanted, std::uint32_t actual);
