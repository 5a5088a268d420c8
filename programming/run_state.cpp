/*
 * Storage for the flag and directory the window and the run share.
 */
#include "programming/run_state.h"

bool StopFlag = true;
std::string StartDir;
