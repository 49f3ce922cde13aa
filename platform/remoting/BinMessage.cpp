/*
 * Packs calls, replies and server errors into binary messages and unpacks them again. A message is
 * a 28-byte header (signature, compression flag, kind, five zero bytes, client ID) and a body,
 * deflated or plain. The Write methods fill a TROBodyWriter with two names and then the values,
 * and WriteMessage puts the header before it. On the way back Decode checks the header and
 * restores the body, and ReadResponse either hands out a reader standing on the first value or
 * throws the server's error. Values carry no type tags, so both sides must agree on types and
 * order.
 */
#include "platform/remoting/BinMessage.h"

#include "platform/core/TextCodec.h"
#include "platform/remoting/RemotingError.h"
#include "platform/remoting/ZlibCodec.h"

#include <cstdio>
#include <limits>
#include <random>

namespace {

constexpr char Signature[] = "RO107";

// Invalid sequences do not survive the trip through UTF-16 unchanged, so only valid text comes
// back equal.
bool IsValidUtf8(std::string_view s) {
    return TTextCodec::Utf16ToUtf8(TTextCodec::Utf8ToUtf16(s)) == s;
}

} // namespace

// Like the factories after it, sets Type together with the one member that WriteValue reads for
// that type.
TROValue TROValue::Utf8String(std::string utf8) {
    TROValue v;
    v.Type = TROParamType::ptUtf8String;
    v.Bytes = std::move(utf8);
    return v;
}
TROValue TROValue::AnsiString(std::string ansi) {
    TROValue v;
    v.Type = TROParamType::ptAnsiString;
    v.Bytes = std::move(ansi);
    return v;
}
TROValue TROValue::WideString(std::u16string text) {
    TROValue v;
    v.Type = TROParamType::ptWideString;
    v.Wide = std::move(text);
    return v;
}
TROValue TROValue::Bool(bool b) {
    TROValue v;
    v.Type = TROParamType::ptBoolean;
    v.Boolean = b;
    return v;
}
TROValue TROValue::Int(int32_t i) {
    TROValue v;
    v.Type = TROParamType::ptInteger;
    v.Integer = i;
    return v;
}
TROValue TROValue::Binary(std::string bytes) {
    TROValue v;
    v.Type = TROParamType::ptBinary;
    v.Bytes = std::move(bytes);
    return v;
}
// Nil is not the same as empty: nil goes out as the single byte 0, an empty binary as the byte 1
// and a length of 0.
TROValue TROValue::NilBinary() {
    TROValue v;
    v.Type = TROParamType::ptBinary;
    v.Assigned = false;
    return v;
}

// Writes the bare value. ReadValue must be called with the same type at the same place, or it
// misreads this value and those after it.
void TROBodyWriter::WriteValue(const TROValue& value) {
    switch (value.Type) {
    case TROParamType::ptUtf8String:
    case TROParamType::ptAnsiString:
        FWriter.WriteStr8(value.Bytes);
        break;
    case TROParamType::ptWideString:
        // The count is in UTF-16 code units, not bytes.
        if (value.Wide.size() > static_cast<size_t>(std::numeric_limits<int32_t>::max() / 2))
            throw EROFormatError("string too long for the format");
        FWriter.WriteI32(static_cast<int32_t>(value.Wide.size()));
        for (char16_t c : value.Wide)
            FWriter.WriteU16(c);
        break;
    case TROParamType::ptBoolean:
        // A boolean takes four bytes here, not one as in a Bin2 row.
        FWriter.WriteI32(value.Boolean ? 1 : 0);
        break;
    case TROParamType::ptInteger:
        FWriter.WriteI32(value.Integer);
        break;
    case TROParamType::ptBinary:
        FWriter.WriteU8(value.Assigned ? 1 : 0);
        if (value.Assigned)
            FWriter.WriteStr8(value.Bytes);
        break;
    }
}

// The caller names the type it expects; nothing in the body can confirm it. Only impossible
// lengths and flags are noticed.
TROValue TROBodyReader::ReadValue(TROParamType type) {
    switch (type) {
    case TROParamType::ptUtf8String:
        return TROValue::Utf8String(std::string(FReader.ReadStr8()));
    case TROParamType::ptAnsiString:
        return TROValue::AnsiString(std::string(FReader.ReadStr8()));
    case TROParamType::ptWideString: {
        const int32_t count = FReader.ReadI32();
        // Checked before the string is allocated, so a false count cannot demand memory the
        // message does not back. Three units need 6 remaining bytes; the 64-bit product cannot
        // wrap.
        if (count < 0 || static_cast<uint64_t>(count) * 2 > FReader.Remaining())
            throw EROFormatError("bad wide string length");
        std::u16string text(static_cast<size_t>(count), u'\0');
        for (auto& c : text)
            c = static_cast<char16_t>(FReader.ReadU16());
        return TROValue::WideString(std::move(text));
    }
    case TROParamType::ptBoolean:
        return TROValue::Bool(FReader.ReadI32() != 0);
    case TROParamType::ptInteger:
        return TROValue::Int(FReader.ReadI32());
    case TROParamType::ptBinary: {
        const uint8_t assigned = FReader.ReadU8();
        if (assigned == 0)
            return TROValue::NilBinary();
        // Only 0 and 1 are valid; another byte is refused instead of being taken as true.
        if (assigned != 1)
            throw EROFormatError("bad binary flag");
        return TROValue::Binary(std::string(FReader.ReadStr8()));
    }
    }
    throw EROFormatError("unknown parameter type");
}

// Draws a random client ID once per object; every message it writes then carries the ID, as long
// as ClientID is not changed.
TROBinMessage::TROBinMessage() {
    std::random_device device;
    for (auto& b : ClientID)
        b = static_cast<uint8_t>(device());
    // A version 4 GUID: Data3's high nibble is byte 7 in the memory layout.
    ClientID[7] = static_cast<uint8_t>((ClientID[7] & 0x0F) | 0x40);
    // Sets the top two bits to 10, the variant that goes with the version: 0xFF becomes 0xBF, 0x00
    // becomes 0x80.
    ClientID[8] = static_cast<uint8_t>((ClientID[8] & 0x3F) | 0x80);
}

std::string TROBinMessage::WriteMessage(TROMessageKind kind, const std::string& body) const {
    // Short bodies go out plain. The flag byte and the choice of body below must both follow this
    // one decision, since Decode trusts the flag.
    const bool compress = UseCompression && body.size() >= MinSizeForCompression;
    TByteWriter w;
    w.WriteBytes(Signature);
    w.WriteU8(compress ? 1 : 0);
    w.WriteU8(static_cast<uint8_t>(kind));
    // The explicit length is needed: a view made from the literal alone would end at its first
    // zero byte and be empty, moving the client ID.
    w.WriteBytes(std::string_view("\0\0\0\0\0", 5)); // reserved and user data
    for (uint8_t b : ClientID)
        w.WriteU8(b);
    w.WriteBytes(compress ? ZlibCodec::Deflate(body) : body);
    return w.Take();
}

// The parameters follow the two names without a count or types, so their order must be the one the
// server's method expects.
std::string TROBinMessage::WriteRequest(std::string_view interfaceName, std::string_view methodName,
                                        const std::vector<TROValue>& params) const {
    TROBodyWriter body;
    body.WriteAnsi(interfaceName);
    body.WriteAnsi(methodName);
    for (const auto& p : params)
        body.WriteValue(p);
    return WriteMessage(TROMessageKind::mkMessage, body.Take());
}

// messageName is written as given; nothing is appended to it here.
std::string TROBinMessage::WriteResponse(std::string_view interfaceName,
                                         std::string_view messageName,
                                         const std::vector<TROValue>& values) const {
    TROBodyWriter body;
    body.WriteAnsi(interfaceName);
    body.WriteAnsi(messageName);
    for (const auto& v : values)
        body.WriteValue(v);
    return WriteMessage(TROMessageKind::mkMessage, body.Take());
}

// The kind in the header sets this apart from a response: ReadResponse then takes the two texts as
// class name and message.
std::string TROBinMessage::WriteException(std::string_view className,
                                          std::string_view message) const {
    TROBodyWriter body;
    body.WriteAnsi(className);
    body.WriteAnsi(message);
    return WriteMessage(TROMessageKind::mkException, body.Take());
}

// A quick test of length and signature only; Decode may still refuse the message for its flag,
// kind or body.
bool TROBinMessage::LooksLikeMessage(std::string_view bytes) {
    return bytes.size() >= HeaderSize && bytes.substr(0, 5) == Signature;
}

TROReceived TROBinMessage::Decode(std::string_view message) const {
    // Tested before the length, so that even a short encrypted message gets the error that names
    // its real cause.
    if (message.size() >= 5 && message.substr(0, 5) == "roroc")
        throw EROFormatError("encrypted messages are not supported");
    if (message.size() < HeaderSize)
        throw EROFormatError("message shorter than its header");
    if (message.substr(0, 5) != Signature)
        throw EROFormatError("not a binary message");
    TROReceived received;
    const auto flags = static_cast<uint8_t>(message[5]);
    if (flags > 1)
        throw EROFormatError("unknown message options");
    received.WasCompressed = flags == 1;
    const auto kind = static_cast<uint8_t>(message[6]);
    if (kind != 0x00 && kind != 0x01 && kind != 0x02)
        throw EROFormatError("unsupported message kind " + std::to_string(kind));
    received.Kind = static_cast<TROMessageKind>(kind);
    // The ID starts at 12: 5 bytes of signature, flag, kind and 5 bytes skipped.
    for (size_t i = 0; i < 16; ++i)
        received.ClientID[i] = static_cast<uint8_t>(message[12 + i]);
    const std::string_view body = message.substr(HeaderSize);
    if (received.WasCompressed) {
        // The limit goes along into Inflate because the packed length does not tell the unpacked
        // one; a plain body can be measured directly.
        received.Body = ZlibCodec::Inflate(body, MaxBodySize);
    } else {
        if (body.size() > MaxBodySize)
            throw EROFormatError("message body too large");
        received.Body.assign(body);
    }
    return received;
}

std::unique_ptr<TROBodyReader> TROBinMessage::ReadResponse(std::string_view message) const {
    TROReceived received = Decode(message);
    // Only Body is moved out; Kind is still valid for the tests below.
    auto reader = std::make_unique<TROBodyReader>(std::move(received.Body));
    if (received.Kind == TROMessageKind::mkException) {
        std::string className = reader->ReadName();
        std::string text = reader->ReadName();
        // The text's encoding is not fixed: UTF-8 when it is valid, else the ANSI code page.
        if (!IsValidUtf8(text))
            text = TTextCodec::AnsiToUtf8(text);
        throw EROServerException(std::move(className), std::move(text));
    }
    // Decode lets three kinds through, but only an ordinary message can be a reply here.
    if (received.Kind != TROMessageKind::mkMessage)
        throw EROFormatError("reply is not a response message");
    // Both names must be read, though not used, to bring the reader to the first value.
    reader->ReadName(); // interface name, echoed
    reader->ReadName(); // message name, method + "Response"
    return reader;
}

// The first three groups are stored low byte first and so printed backwards: bytes 78 56 34 12
// give 12345678. The last eight bytes are printed in order. The text has 38 characters, which with
// the closing zero fits the 40-byte buffer.
std::string TROBinMessage::ClientIDText(const TROClientID& id) {
    char text[40];
    std::snprintf(text, sizeof text,
                  "{%02X%02X%02X%02X-%02X%02X-%02X%02X-%02X%02X-%02X%02X%02X%02X%02X%02X}", id[3],
                  id[2], id[1], id[0], id[5], id[4], id[7], id[6], id[8], id[9], id[10], id[11],
                  id[12], id[13], id[14], id[15]);
    return text;
}
