#include "port/net_advice.h"

#include <cerrno>
#include <optional>
#include <string_view>

#include "port/com_port_error.h"
#include "port/net_port.h"
#include "port/net_port_name.h"

namespace {

std::string Seconds(int ms, Language language) {
    return std::to_string((ms + 999) / 1000) + InLanguage(language, " s", " с");
}

}  // namespace

std::string NetPortAdvice(const std::string& port, const std::string& errorText, int error, Language language) {
    const auto say = [language](std::string english, std::string russian) {
        return InLanguage(language, std::move(english), std::move(russian));
    };
    const bool opening = std::string_view(errorText).starts_with(kPortOpenFailedText);
    const std::optional<NetPortName> name = ParseNetPortName(port);
    if (!name) {
        if (!opening) return {};
        return "\"" + port +
               say("\" is not a network port's name: write rfc2217://HOST:PORT or socket://HOST:PORT.",
                   "\" не имя сетевого порта: пишите rfc2217://ХОСТ:ПОРТ или socket://ХОСТ:ПОРТ.");
    }
    const std::string address = NetPortAddress(port);
    const NetPortTimes times;
    switch (error) {
        case ECONNRESET:
        case EPIPE:
        case ECONNABORTED:
            return say("The connection to " + address +
                           " dropped: the serial server closed it or the network failed. Is the server still running?",
                       "Соединение с " + address +
                           " разорвано: сервер порта закрыл его или отказала сеть. Работает ли ещё сервер?");
        default:
            break;
    }
    if (!opening) {
        if (error == ETIMEDOUT && std::string_view(errorText).starts_with("SetCommState"))
            return address + say(" did not answer the line settings within ", " не ответил на настройки линии за ") +
                   Seconds(times.answerMs, language) + ".";
        return {};
    }
    switch (error) {
        case ENOENT:
            return say("The name \"" + name->host + "\" could not be resolved: check it, or give the server's address.",
                       "Имя \"" + name->host + "\" не найдено: проверьте его или укажите адрес сервера.");
        case ECONNREFUSED:
            return address + say(" refused the connection: is the serial server running there, and is " + name->service +
                                     " the port of this board's line?",
                                 " отказал в соединении: работает ли там сервер порта, и " + name->service +
                                     " ли порт линии этой платы?");
        case ETIMEDOUT:
            return address + say(" did not answer within ", " не ответил за ") + Seconds(times.connectMs, language) +
                   say(": is the host on and the address right, or does a firewall drop the connection?",
                       ": включён ли хост и верен ли адрес, не отбрасывает ли соединение межсетевой экран?");
        case ENETUNREACH:
        case EHOSTUNREACH:
            return name->host + say(" cannot be reached from this computer: check the network and the address.",
                                    " недоступен с этого компьютера: проверьте сеть и адрес.");
        case ENOSYS:
            return say("This build cannot reach serial servers yet: program this board from the Linux build, "
                       "or through a local COM port.",
                       "Эта сборка пока не работает с серверами портов: прошивайте эту плату сборкой для Linux "
                       "или через местный COM-порт.");
        case EPROTO:
            return address + say(" did not take up RFC 2217 line control within ", " не принял управление линией RFC 2217 за ") +
                   Seconds(times.answerMs, language) +
                   say(": is it the server's telnet(rfc2217) port? A raw TCP port is named socket://",
                       ": это ли порт telnet(rfc2217) сервера? Простой порт TCP пишется socket://") +
                   address + ".";
        default:
            return {};
    }
}
