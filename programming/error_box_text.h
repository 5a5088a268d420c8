#pragma once
// How every front end shows a failure's text.
#include <string>

// The error box's text: a full stop is added unless the text already ends in "." or in a
// character that sorts below it (compared by code), so "Failed to store settings" reads
// "Failed to store settings." and "Ошибка!" stays as it is. An empty text stays empty.
std::string ErrorBoxText(const std::string& text);
