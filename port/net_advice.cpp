/*
 * Builds the operator's advice line for a failed network-port operation from the port name, the
 * error text and its errno. Whether the failure came during an open is read from the error text's
 * prefix. The port name is parsed for its host and service, and the quoted waits come from a
 * default NetPortTimes. An empty result means there is no advice to add, and every text goes
 * through InLanguage.
 */
#include "port/net_advice.h"

#include <cerrno>
#include <optional>
#include <string_view>

#include "port/com_port_error.h"
#include "port/net_port.h"
#include "port/net_port_name.h"

namespace {

// Milliseconds are rounded up to whole seconds: 2500 gives "3 s", 1000 gives "1 s" and 0 gives "0
// s".
std::string Seconds(int ms, Language language) {
    return std::to_string((ms + 999) / 1000) + InLanguage(language, " s", " с");
}

}  // namespace

std::string NetPortAdvice(const std::string& port, const std::string& errorText, int error, Language language) {
    const auto say = [language](std::string english, std::string russian) {
        return InLanguage(language, std::move(english), std::move(russian));
    };
    // An open is recognised only by the message starting with kPortOpenFailedText.
    const bool opening = std::string_view(errorText).starts_with(kPortOpenFailedText);
    const std::optional<NetPortName> name = ParseNetPortName(port);
    // A name that does not parse as a network port earns advice only at open; any later error on
    // it gives nothing.
    if (!name) {
        if (!opening) return {};
        return "\"" + port +
               say("\" is not a network port's name: write rfc2217://HOST:PORT or socket://HOST:PORT.",
                   "\" не имя сетевого порта: пишите rfc2217://ХОСТ:ПОРТ или socket://ХОСТ:ПОРТ.");
    }
    const std::string address = NetPortAddress(port);
    // This is a default-constructed NetPortTimes, so the seconds quoted are its default values.
    const NetPortTimes times;
    // These errors are handled before the opening test, so they get advice whether or not the port
    // is opening.
    switch (error) {
        case EBUSY:
            return say("The server at " + address +
                           " says the line is in use by another client: close the other program or session on that "
                           "line, or check that no other board is given the same server port.",
                       "Сервер " + address +
                           " сообщает, что линию занимает другой клиент: закройте другую программу или сеанс на этой "
                           "линии или проверьте, что тот же порт сервера не указан для другой платы.");
        // A reset, a broken pipe and an abort share one handling. During an open or a SetCommState
        // they are read as the server refusing the client; otherwise they are read as a dropped
        // connection.
        case ECONNRESET:
        case EPIPE:
        case ECONNABORTED:
            // A server closes a second client of a line at once; what it says first ("Port
            // already in use") is lost when the close crosses this side's Telnet options.
            if (opening || std::string_view(errorText).starts_with("SetCommState"))
                return say("The server at " + address +
                               " closed the connection while it was being opened: another client may have the line, "
                               "or the server takes no more clients.",
                           "Сервер " + address +
                               " закрыл соединение, пока оно открывалось: линию может занимать другой клиент, или "
                               "сервер не принимает больше клиентов.");
            return say("The connection to " + address +
                           " dropped: the serial server closed it or the network failed. Is the server still running?",
                       "Соединение с " + address +
                           " разорвано: сервер порта закрыл его или отказала сеть. Работает ли ещё сервер?");
        default:
            break;
    }
    if (!opening) {
        if (error == ETIMEDOUT && std::string_view(errorText).starts_with("SetCommState"))
            return address + say(" did not answer that setting within ", " не ответил на эту настройку за ") +
                   Seconds(times.answerMs, language) +
                   say(": the server may not support it. Choose another value, or set the line up at the server and "
                       "name it socket://",
                       ": сервер может её не поддерживать. Выберите другое значение или настройте линию на сервере и "
                       "укажите её как socket://") +
                   address + ".";
        // Every other error outside an open gets no advice.
        return {};
    }
    // From here the failure is the open of a well-formed network name, so name->host and
    // name->service are present.
    switch (error) {
        case ENOENT:
            return say("The name \"" + name->host + "\" could not be resolved: check it, or give the server's address.",
                       "Имя \"" + name->host + "\" не найдено: проверьте его или укажите адрес сервера.");
        // EAGAIN is reported as the name server not answering, and quotes connectMs.
        case EAGAIN:
            return say("The name server did not answer for \"", "Сервер имён не ответил для \"") + name->host +
                   say("\" within ", "\" за ") + Seconds(times.connectMs, language) +
                   say(": check the network's name service, or give the server's address.",
                       ": проверьте службу имён сети или укажите адрес сервера.");
        // The service is named so the operator can check that port number against the board's
        // line.
        case ECONNREFUSED:
            return address + say(" refused the connection: is the serial server running there, and is " + name->service +
                                     " the port of this board's line?",
                                 " отказал в соединении: работает ли там сервер порта, и " + name->service +
                                     " ли порт линии этой платы?");
        // A time-out at open quotes connectMs, unlike the SetCommState case above, which quotes
        // answerMs.
        case ETIMEDOUT:
            return address + say(" did not answer within ", " не ответил за ") + Seconds(times.connectMs, language) +
                   say(": is the host on and the address right, or does a firewall drop the connection?",
                       ": включён ли хост и верен ли адрес, не отбрасывает ли соединение межсетевой экран?");
        // An unreachable network or host names only the host, since no server port was reached.
        case ENETUNREACH:
        case EHOSTUNREACH:
            return name->host + say(" cannot be reached from this computer: check the network and the address.",
                                    " недоступен с этого компьютера: проверьте сеть и адрес.");
        case EPROTONOSUPPORT:
            return address + say(" does not offer RFC 2217 line control: is it the server's telnet(rfc2217) port? A raw "
                                 "TCP port is named socket://",
                                 " не предлагает управление линией RFC 2217: это ли порт telnet(rfc2217) сервера? "
                                 "Простой порт TCP пишется socket://") +
                   address + ".";
        case EPROTO:
            return address + say(" did not take up RFC 2217 line control within ", " не принял управление линией RFC 2217 за ") +
                   Seconds(times.answerMs, language) +
                   say(": is it the server's telnet(rfc2217) port? A raw TCP port is named socket://",
                       ": это ли порт telnet(rfc2217) сервера? Простой порт TCP пишется socket://") +
                   address + ".";
        // Any other errno at open adds nothing.
        default:
            return {};
    }
}
