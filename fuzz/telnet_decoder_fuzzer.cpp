// The Telnet decoder of RFC 2217 ports on arbitrary bytes from a server. The first byte of
// the input picks where the stream is cut into reads; each read sits in a buffer of its
// exact size, so a read past it is reported. Invariants: no read yields more data bytes than
// it had, the cuts change nothing, a subnegotiation stays within its bound, and data bytes
// escaped for the wire decode back to themselves.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "fuzz/fuzz_check.h"
#include "port/telnet_codec.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

struct Decoded {
    Bytes data;
    std::vector<telnet::Command> commands;
};

Decoded Decode(const std::uint8_t* bytes, std::size_t size, std::uint8_t cutSeed) {
    telnet::Decoder decoder;
    Decoded out;
    std::size_t from = 0;
    std::uint32_t state = cutSeed | 1u;
    while (from < size) {
        // Pieces of 1 to 16 bytes when the seed asks for cuts, else the whole stream.
        state = state * 1103515245u + 12345u;
        const std::size_t piece = cutSeed == 0 ? size - from : 1 + (state >> 16) % 16;
        const std::size_t count = piece < size - from ? piece : size - from;
        const auto read = std::make_unique<std::uint8_t[]>(count);
        for (std::size_t i = 0; i < count; ++i) read[i] = bytes[from + i];
        const std::size_t before = out.data.size();
        decoder.Feed(read.get(), count, out.data, out.commands);
        Require(out.data.size() - before <= count);
        from += count;
    }
    return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    const std::uint8_t cutSeed = data[0];
    const std::uint8_t* stream = data + 1;
    const std::size_t length = size - 1;

    const Decoded whole = Decode(stream, length, 0);
    Require(whole.data.size() <= length);
    for (const telnet::Command& c : whole.commands) Require(c.parameters.size() <= telnet::kMaxSubnegotiation);
    const Decoded cut = Decode(stream, length, cutSeed);
    Require(cut.data == whole.data);
    Require(cut.commands == whole.commands);

    Bytes wire;
    telnet::AppendEscaped(stream, length, wire);
    const Decoded back = Decode(wire.data(), wire.size(), cutSeed);
    Require(back.data == Bytes(stream, stream + length));
    Require(back.commands.empty());
    return 0;
}
