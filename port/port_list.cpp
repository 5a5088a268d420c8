// What both systems' port lists share: the advice for what PortOpen raised.
#include "port/port_list.h"

#include <cerrno>
#include <string_view>

#include "port/net_advice.h"
#include "port/net_port_name.h"

namespace {

// A line mode the port refused (the rate, the frame): what to choose instead.
std::string RefusedSettingsAdvice(const std::string& port, Language language) {
    return InLanguage(language,
                      port + " does not take these line settings: choose a rate and a frame it supports (such as "
                             "115200 bits per second, 8 data bits, no parity, 1 stop bit), or the rate the device's "
                             "bootloader is built for.",
                      port + " не принимает эти настройки линии: выберите скорость и формат, которые он "
                             "поддерживает (например, 115200 бит/с, 8 бит данных, без чётности, 1 стоповый бит), или "
                             "скорость, на которую рассчитан загрузчик устройства.");
}

}  // namespace

// Recognises the failure from the exception's text prefix and its errno: kSetCommStateFailed marks
// refused line settings, and kPortOpenFailedText marks an open that failed. Anything else gives
// "".
std::string PortOpenAdviceFor(const std::string& port, const EComPort& error, const std::string& sysRoot,
                              const std::string& procRoot, Language language) {
    // Computed before the try: refused settings count only with a nonzero errno.
    const bool refusedSettings = error.Error() != 0 && std::string_view(error.what()).starts_with(kSetCommStateFailed);
    try {
        if (IsNetPortName(port)) {
            // A network port with no errno gets no advice.
            if (error.Error() == 0) return {};
            std::string advice = NetPortAdvice(port, error.what(), error.Error(), language);
            // Settings advice fills in only when NetPortAdvice had nothing to say and the errno is
            // not ETIMEDOUT.
            if (advice.empty() && refusedSettings && error.Error() != ETIMEDOUT) advice = RefusedSettingsAdvice(port, language);
            return advice;
        }
        // For a local port, refused settings are answered before the open-failure test is reached.
        if (refusedSettings) return RefusedSettingsAdvice(port, language);
    } catch (const std::exception&) {
        return {};
    }
    if (error.Error() == 0 || !std::string_view(error.what()).starts_with(kPortOpenFailedText)) return {};
    // The errno overload is declared never to throw, so it is called outside the try.
    return PortOpenAdviceFor(port, error.Error(), sysRoot, procRoot, language);
}
