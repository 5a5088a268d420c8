#pragma once
#include <atomic>
#include <string>

// A pseudo-terminal pair: the device side (master) and the path of the tool's side (slave).
// The master is raw and non-blocking. Closing the master hangs up the line, as pulling a
// USB adapter does; it may be done from another thread than the one that made the pair.
class PtyPair {
public:
    PtyPair();
    ~PtyPair();
    PtyPair(const PtyPair&) = delete;
    PtyPair& operator=(const PtyPair&) = delete;

    int MasterFd() const { return master_.load(); }
    const std::string& SlavePath() const { return slavePath_; }
    // Hangs up: closes the master. Idempotent.
    void CloseMaster();

private:
    std::atomic<int> master_{-1};
    int slaveKeeper_ = -1;  // keeps the slave side alive so the master never reads EIO early
    std::string slavePath_;
};
