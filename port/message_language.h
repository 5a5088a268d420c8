#pragma once
// The language of the lines the tool adds for the operator (the advice beneath an error, a
// failed conversion's reason): the window speaks Russian, as every other text of it does; the
// command line speaks English, as its options and reports do.
#include <string>

enum class Language { English, Russian };

// The text in the language asked for.
inline std::string InLanguage(Language language, std::string english, std::string russian) {
    return language == Language::Russian ? std::move(russian) : std::move(english);
}
