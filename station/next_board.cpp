/*
 * Picks each slot's rule for spotting its next board and checks the station's options against its
 * ports. A local port takes anything but --next connection; a network port needs --present
 * (rfc2217 only), --next scan or --next connection, since a serial server accepts a connection
 * with or without a board.
 */
#include "station/next_board.h"

#include "port/net_port_name.h"

NextBoard StationRules::For() const {
    // --present wins over --next: a slot with a presence line watches it even when --next was
    // given.
    if (present) return NextBoard::Line;
    return next.value_or(NextBoard::Replug);
}

std::optional<std::string> StationRulesProblem(const StationRules& rules, const std::vector<std::string>& ports) {
    for (const std::string& port : ports) {
        const std::optional<NetPortName> net = ParseNetPortName(port);
        if (!net) {
            if (rules.next == NextBoard::Connection)
                return "--next connection is for rfc2217:// and socket:// slots; " + port +
                       " is a local port (--next replug, scan, or --present)";
            continue;
        }
        const bool raw = net->kind == NetPortKind::RawSocket;
        if (rules.present && raw)
            return "--present cannot read a modem line on " + port +
                   ": socket:// carries none (rfc2217://" + NetPortAddress(port) + " reports them, or --next scan)";
        // Any one of these rules is enough for a network port, so checking goes on with the next
        // port.
        if (rules.present || rules.next == NextBoard::Scan || rules.next == NextBoard::Connection) continue;
        return port + ": a serial server accepts a connection whether a board is there or not; name " +
               (raw ? std::string("--next scan (or --next connection)") : std::string("--present or --next scan (or --next connection)"));
    }
    return std::nullopt;
}
