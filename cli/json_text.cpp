#include "cli/json_text.h"

#include <cstdio>

namespace {

// nlohmann-json writes \b, \f and DEL in ways of its own; these three keep the \u form the
// program's readers have always been given.
bool OwnEscape(char c) { return c == '\b' || c == '\f' || c == '\x7f'; }

void WriteString(const std::string& text, std::string& out) {
    out += '"';
    std::size_t from = 0;  // the start of the run of bytes nlohmann-json writes
    for (std::size_t i = 0; i <= text.size(); ++i) {
        const bool end = i == text.size();
        if (!end && !OwnEscape(text[i])) continue;
        if (i > from) {
            const std::string quoted = nlohmann::ordered_json(text.substr(from, i - from))
                                           .dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
            // dump returns the run wrapped in quotes; these are dropped because the quotes come
            // from the surrounding out += '"'.
            out.append(quoted, 1, quoted.size() - 2);
        }
        if (!end) {
            char escaped[8];
            std::snprintf(escaped, sizeof escaped, "\\u%04x", static_cast<unsigned char>(text[i]));
            out += escaped;
        }
        // Skips the byte just escaped; the next run starts after it.
        from = i + 1;
    }
    out += '"';
}

void Write(const nlohmann::ordered_json& value, std::string& out) {
    switch (value.type()) {
        case nlohmann::ordered_json::value_t::object: {
            out += '{';
            bool first = true;
            // For ordered_json, items() yields the members in insertion order, so names come out
            // as they were assigned.
            for (const auto& [name, member] : value.items()) {
                if (!first) out += ", ";
                first = false;
                WriteString(name, out);
                out += ": ";
                Write(member, out);
            }
            out += '}';
            break;
        }
        case nlohmann::ordered_json::value_t::array: {
            out += '[';
            for (std::size_t i = 0; i < value.size(); ++i) {
                if (i > 0) out += ", ";
                Write(value[i], out);
            }
            out += ']';
            break;
        }
        case nlohmann::ordered_json::value_t::string: WriteString(value.get_ref<const std::string&>(), out); break;
        case nlohmann::ordered_json::value_t::number_float: {
            char text[32];
            // 12.3 prints as "12.300" and 0.5 as "0.500", whatever dump would choose.
            std::snprintf(text, sizeof text, "%.3f", value.get<double>());
            out += text;
            break;
        }
        // Integers, booleans and null keep nlohmann-json's own text.
        default: out += value.dump(); break;
    }
}

}  // namespace

std::string JsonText(const nlohmann::ordered_json& value) {
    std::string out;
    Write(value, out);
    return out;
}
