#pragma once
struct Station;

// One whole programming run of the image in ImageBuffer over the open port: checksum,
// 992 blocks from the top down with retries, the 12 s pause, the start byte, the verdict.
// Returns on a stop (StopFlag) or at the end; a port failure passes out as EComPort.
void ProgramDevice(const Station& station);
