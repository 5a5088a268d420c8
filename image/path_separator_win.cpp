#include "image/image_paths.h"

// GetOpenFileNameW gives "C:\folder\main.hex"; a path typed with "/" works there as well.
bool IsPathSeparator(char c) { return c == '\\' || c == '/' || c == ':'; }

char PathSeparator() { return '\\'; }
