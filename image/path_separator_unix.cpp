/*
 * Only "/" separates folders here; PathSeparator gives that same character.
 */
#include "image/image_paths.h"

bool IsPathSeparator(char c) { return c == '/'; }

char PathSeparator() { return '/'; }
