#pragma once
// A broken invariant is a crash as far as libFuzzer is concerned: it keeps the input and
// fails the run. The line tells which invariant broke.
#include <cstdio>
#include <cstdlib>

inline void Require(bool condition, unsigned line = __builtin_LINE()) {
  if (condition) return;
  std::fprintf(stderr, "invariant broken at line %u\n", line);
  std::abort();
}
