#pragma once

#include "platform/remoting/ByteBuffer.h"

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// Wire types of call parameters and results. The service definition fixes them; the message
// carries no names, tags or counts.
enum class TROParamType {
    ptUtf8String,
    ptAnsiString,
    ptWideString,
    ptBoolean,
    ptInteger,
    ptBinary
};

using TROClientID = std::array<uint8_t, 16>;

// One value of a call, already in the bytes of its wire type.
struct TROValue {
    TROParamType Type = TROParamType::ptInteger;
    std::string Bytes;   // Utf8String / AnsiString bytes; Binary payload
    std::u16string Wide; // WideString
    int32_t Integer = 0;
    bool Boolean = false;
    bool Assigned = true; // Binary: false is nil

    static TROValue Utf8String(std::string utf8);
    static TROValue AnsiString(std::string ansi);
    static TROValue WideString(std::u16string text);
    static TROValue Bool(bool v);
    static TROValue Int(int32_t v);
    static TROValue Binary(std::string bytes);
    static TROValue NilBinary();
    bool operator==(const TROValue&) const = default;
};

enum class TROMessageKind : uint8_t { mkMessage = 0x00, mkException = 0x01, mkEvent = 0x02 };

// A body being written, after the header.
class TROBodyWriter {
public:
    void WriteValue(const TROValue& value);
    void WriteAnsi(std::string_view bytes) { FWriter.WriteStr8(bytes); }
    std::string Take() { return FWriter.Take(); }

private:
    TByteWriter FWriter;
};

// A received body (already inflated), read in the order the service definition gives.
class TROBodyReader {
public:
    explicit TROBodyReader(std::string body) : FBody(std::move(body)), FReader(FBody) {}
    TROBodyReader(const TROBodyReader&) = delete;
    TROBodyReader& operator=(const TROBodyReader&) = delete;

    TROValue ReadValue(TROParamType type);
    // A name (interface, method, class): 8-bit text.
    std::string ReadName() { return std::string(FReader.ReadStr8()); }
    bool AtEnd() const { return FReader.AtEnd(); }

private:
    std::string FBody;
    TByteReader FReader;
};

// A decoded message: its header fields and its body.
struct TROReceived {
    TROMessageKind Kind = TROMessageKind::mkMessage;
    bool WasCompressed = false;
    TROClientID ClientID{};
    std::string Body;
};

// The binary message: 28-byte header ("RO107", compression flag, message kind, client ID),
// then the body, zlib-compressed when the flag is 1.
class TROBinMessage {
public:
    static constexpr size_t HeaderSize = 28;
    // Bodies never inflate beyond this: one answer of the notice query is a few hundred bytes.
    static constexpr size_t DefaultMaxBodySize = 16 * 1024 * 1024;

    TROBinMessage();

    // Compress outgoing bodies of at least MinSizeForCompression bytes. Off: requests go plain,
    // which every peer reads.
    bool UseCompression = false;
    size_t MinSizeForCompression = 4096;
    size_t MaxBodySize = DefaultMaxBodySize;
    // The session key sent with every call; random for each instance.
    TROClientID ClientID{};

    std::string WriteRequest(std::string_view interfaceName, std::string_view methodName,
                             const std::vector<TROValue>& params) const;
    std::string WriteResponse(std::string_view interfaceName, std::string_view messageName,
                              const std::vector<TROValue>& values) const;
    std::string WriteException(std::string_view className, std::string_view message) const;
    std::string WriteMessage(TROMessageKind kind, const std::string& body) const;

    // Checks the header and inflates the body. Fails with EROFormatError.
    TROReceived Decode(std::string_view message) const;

    // Reads a reply to a call: raises EROServerException for an exception message; otherwise
    // reads past the interface and message names and leaves the reader at the first value.
    std::unique_ptr<TROBodyReader> ReadResponse(std::string_view message) const;

    // Whether bytes begin like a message of this format.
    static bool LooksLikeMessage(std::string_view bytes);

    static std::string ClientIDText(const TROClientID& id);
};
