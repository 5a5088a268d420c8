// Which Win32 calls set DTR and RTS on a real COM port, and what each answers: opens the
// port, runs a reset sequence through the port's seam with every call passed on to the
// system and printed ("escape SETDTR: 50"), then the sequence's outcome.
//
//   com_lines PORT SEQUENCE
//
// Exit status: 0 when the sequence went through, 2 when the port or a step failed, 3 for a
// wrong command line.
#include <cstdio>
#include <string>

#include "port/comm_lines.h"
#include "port/comm_port.h"
#include "port/com_port_error.h"
#include "port/reset_sequence.h"
#include "programming/board_reset.h"
#include "programming/clock.h"

namespace {

const char* EscapeName(DWORD function) {
    switch (function) {
        case SETDTR: return "SETDTR";
        case CLRDTR: return "CLRDTR";
        case SETRTS: return "SETRTS";
        case CLRRTS: return "CLRRTS";
        default: return "?";
    }
}

class PrintingCalls final : public CommLineCalls {
public:
    DWORD Escape(HANDLE handle, DWORD function) override {
        const DWORD result = SystemCommLineCalls().Escape(handle, function);
        std::printf("escape %s: %lu\n", EscapeName(function), static_cast<unsigned long>(result));
        return result;
    }
    DWORD SetState(HANDLE handle, const DCB& dcb) override {
        const DWORD result = SystemCommLineCalls().SetState(handle, dcb);
        std::printf("set state dtr %u rts %u: %lu\n", static_cast<unsigned>(dcb.fDtrControl),
                    static_cast<unsigned>(dcb.fRtsControl), static_cast<unsigned long>(result));
        return result;
    }
};

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: com_lines PORT SEQUENCE\n");
        return 3;
    }
    PortSettings settings;
    settings.Port = argv[1];
    PrintingCalls calls;
    CommPort port(settings, calls);
    SteadyClock clock;
    try {
        const ResetSequence sequence = ResetSequence::Parse(argv[2]);
        port.PortOpen();
        ResetBoard(port, clock, sequence);
        port.PortClose();
    } catch (const EBoardReset& e) {
        std::printf("error: %s\n%s\n", e.what(), e.Advice().c_str());
        return 2;
    } catch (const std::exception& e) {
        std::printf("error: %s\n", e.what());
        return 2;
    }
    std::printf("reset done\n");
    return 0;
}
