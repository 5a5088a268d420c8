// What both systems' port lists share: the advice for what PortOpen raised.
#include "port/port_list.h"

#include <string_view>

#include "port/net_advice.h"
#include "port/net_port_name.h"

std::string PortOpenAdviceFor(const std::string& port, const EComPort& error, const std::string& sysRoot,
                              const std::string& procRoot, Language language) {
    if (IsNetPortName(port)) {
        try {
            return error.Error() == 0 ? std::string() : NetPortAdvice(port, error.what(), error.Error(), language);
        } catch (const std::exception&) {
            return {};
        }
    }
    if (error.Error() == 0 || !std::string_view(error.what()).starts_with(kPortOpenFailedText)) return {};
    return PortOpenAdviceFor(port, error.Error(), sysRoot, procRoot, language);
}
