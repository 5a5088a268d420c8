#pragma once
// Processor time this process has used so far, user and system, in seconds.
double ProcessCpuSeconds();
