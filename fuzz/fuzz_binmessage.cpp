// Replies from the network: reading never crashes, a plain message that reads writes back to the
// same bytes, and any message that reads (compressed or not) written compressed or plain reads
// back to the same kind, client and body.
#include "platform/remoting/BinMessage.h"
#include "platform/remoting/RemotingError.h"

#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view in(reinterpret_cast<const char*>(data), size);
    TROBinMessage message;
    message.MaxBodySize = 1 << 20;
    try {
        const TROReceived received = message.Decode(in);
        TROBinMessage writer;
        writer.ClientID = received.ClientID;
        const bool zeroReserved = in.substr(7, 5) == std::string_view("\0\0\0\0\0", 5);
        if (!received.WasCompressed && zeroReserved &&
            writer.WriteMessage(received.Kind, received.Body) != in)
            std::abort();
        for (const bool compress : {true, false}) {
            writer.UseCompression = compress;
            writer.MinSizeForCompression = 0;
            const TROReceived again =
                message.Decode(writer.WriteMessage(received.Kind, received.Body));
            if (again.WasCompressed != compress || again.Kind != received.Kind ||
                again.ClientID != received.ClientID || again.Body != received.Body)
                std::abort();
        }
    } catch (const ERemotingError&) {
    }
    try {
        auto reader = message.ReadResponse(in);
        // The first byte after the header picks the order in which the value types are tried.
        const auto seed = size > 28 ? static_cast<unsigned>(data[28]) : 0u;
        const TROParamType types[] = {TROParamType::ptBinary,     TROParamType::ptUtf8String,
                                      TROParamType::ptWideString, TROParamType::ptBoolean,
                                      TROParamType::ptInteger,    TROParamType::ptAnsiString};
        for (unsigned i = 0; !reader->AtEnd() && i < 64; ++i) {
            const TROParamType type = types[(seed + i) % 6];
            const TROValue value = reader->ReadValue(type);
            TROBodyWriter w;
            w.WriteValue(value);
            TROBodyReader again(w.Take());
            if (!(again.ReadValue(type) == value) || !again.AtEnd())
                std::abort();
        }
    } catch (const ERemotingError&) {
    }
    return 0;
}
