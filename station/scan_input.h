#pragma once
// The operator's scans: lines on standard input, typed or sent by a barcode scanner that acts
// as a keyboard (the label, then Enter), read on a thread of their own so the station never
// blocks on them.
#include <memory>
#include <optional>
#include <string>

class ScanInput {
public:
    ScanInput();
    // A read of standard input cannot be cut short on every system: a reader still blocked
    // in it is left to end with the process; it touches only state it shares ownership of.
    ~ScanInput();
    ScanInput(const ScanInput&) = delete;
    ScanInput& operator=(const ScanInput&) = delete;

    // The next line, its line end (LF or CR LF) taken off; nothing while none waits.
    std::optional<std::string> Next();
    // Standard input has ended (Ctrl+D, Ctrl+Z, a closed pipe) and every line was taken.
    bool Ended();

    struct Shared;

private:
    std::shared_ptr<Shared> shared_;
};
