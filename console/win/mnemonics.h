#pragma once
// The Alt shortcuts of the window's buttons. The core sets the captions; the face shows each
// with one letter marked ("&"), chosen so that no two buttons shown at once share a letter.
#include <string>

// `caption` with its shortcut marked; a caption without one is shown as it is ("&" doubled).
std::string WithMnemonic(const std::string& caption);
