/*
 * Picks the advice, in English or Russian, for a modem line that could not be set, going by the
 * kind of port. A raw socket carries no modem lines. An RFC 2217 server may have lost its
 * connection or may be unable to set the line. A local port lacks the line.
 */
#include "port/reset_advice.h"

#include <cerrno>
#include <optional>

#include "port/net_advice.h"
#include "port/net_port_name.h"

std::string ResetAdvice(const std::string& port, ModemLine line, const std::string& errorText, int error,
                        Language language) {
    const auto say = [language](std::string english, std::string russian) {
        return InLanguage(language, std::move(english), std::move(russian));
    };
    const std::string name = ModemLineName(line);
    const std::optional<NetPortName> net = ParseNetPortName(port);
    if (net && net->kind == NetPortKind::RawSocket)
        return say("A socket:// port is the line's bytes only: reach the same server as rfc2217://, which sets " + name +
                       ", or choose no reset.",
                   "Порт socket:// передаёт только байты линии: укажите тот же сервер как rfc2217://, он управляет " +
                       name + ", или выберите сброс «Нет».");
    if (net) {
        // These errno values mean the connection dropped, so the general network advice describes
        // it instead of blaming the server.
        if (error == ECONNRESET || error == EPIPE || error == ECONNABORTED || error == ENOTCONN)
            return NetPortAdvice(port, errorText, error, language);
        return say("The serial server does not set " + name +
                       " (one in front of a pseudo-terminal cannot): let it drive a real port, or choose no reset and "
                       "reset the board by hand.",
                   "Сервер порта не управляет " + name +
                       " (перед псевдотерминалом он этого не может): пусть он работает с настоящим портом, или "
                       "выберите сброс «Нет» и сбрасывайте плату вручную.");
    }
    // Any port not parsed as a network name is a local device.
    return say("This port cannot drive " + name +
                   " (a pseudo-terminal, or an adapter without modem lines): connect the board through an adapter "
                   "whose " + name + " is wired to its reset, or choose no reset and reset the board by hand.",
               "Этот порт не управляет " + name +
                   " (псевдотерминал или адаптер без линий модема): подключите плату через адаптер, у которого " +
                   name + " соединён со сбросом платы, или выберите сброс «Нет» и сбрасывайте плату вручную.");
}
