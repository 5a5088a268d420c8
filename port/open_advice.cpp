#include "port/open_advice.h"

#include <utility>

#include "port/open_advice_parts.h"

SystemPortOpenLookups::SystemPortOpenLookups(std::function<std::vector<std::string>()> presentPorts,
                                             std::string procRoot)
    : presentPorts_(std::move(presentPorts)), procRoot_(std::move(procRoot)) {}

std::vector<std::string> SystemPortOpenLookups::PresentPorts() const {
    return presentPorts_ ? presentPorts_() : std::vector<std::string>{};
}

std::string JoinedText(const std::vector<std::string>& parts, const char* separator) {
    std::string text;
    for (const auto& part : parts) {
        if (!text.empty()) text += separator;
        text += part;
    }
    return text;
}

std::string PresentPortsLine(const std::vector<std::string>& present, Language language) {
    if (present.empty())
        return InLanguage(language, "\nNo serial port is present now.", "\nПоследовательных портов сейчас нет.");
    return InLanguage(language, "\nPorts present now: ", "\nЕсть порты: ") + JoinedText(present, ", ") + ".";
}

std::string PresentPortsLine(const PortOpenLookups& lookups, Language language) {
    return PresentPortsLine(lookups.PresentPorts(), language);
}

std::string MissingPortAdvice(const std::string& port, const PortOpenLookups& lookups, Language language) {
    const std::string text =
        port.empty() ? InLanguage(language, "No port is chosen: choose one under \"Настройки\".",
                                  "Порт не выбран: выберите его в \"Настройки\".")
                     : port + InLanguage(language, " is not there: the adapter may be unplugged.",
                                         " не найден: возможно, адаптер отключён.");
    return text + PresentPortsLine(lookups, language);
}
