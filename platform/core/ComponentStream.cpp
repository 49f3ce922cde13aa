/*
 * Saves an object's published properties as a compact tagged binary stream and sets them again
 * from it. Writing asks the object for its name and value pairs and sends each through
 * WriteShortText and WriteValue; reading mirrors that through ReadBytes and ReadValue and hands
 * each pair back to the object. The two directions share nothing but the layout, so a change to
 * one value kind has to be made in both switches. The component functions put a signature, class
 * name and component name in front of the property list.
 */
#include "platform/core/ComponentStream.h"

#include <cstring>

namespace {

constexpr char Signature[4] = {'V', 'C', 'S', '1'};

void WriteByte(TStream& s, uint8_t b) {
    s.WriteBuffer(&b, 1);
}

// The length goes out as one byte, so 255 bytes is the limit. The check comes before the first
// write, so a name that is too long leaves nothing of itself in the stream.
void WriteShortText(TStream& s, const std::string& text) {
    if (text.size() > 255)
        throw EWriteError("Name too long for the property stream: " + text.substr(0, 32) + "...");
    WriteByte(s, static_cast<uint8_t>(text.size()));
    s.WriteBuffer(text.data(), static_cast<int64_t>(text.size()));
}

void WriteInt32(TStream& s, int32_t v) {
    uint8_t b[4];
    std::memcpy(b, &v, 4);
    s.WriteBuffer(b, 4);
}

void WriteInt64(TStream& s, int64_t v) {
    uint8_t b[8];
    std::memcpy(b, &v, 8);
    s.WriteBuffer(b, 8);
}

[[noreturn]] void Malformed() {
    throw EReadError("Invalid stream format");
}

uint8_t ReadByte(TStream& s) {
    uint8_t b = 0;
    s.ReadBuffer(&b, 1);
    return b;
}

std::string ReadBytes(TStream& s, int64_t count) {
    // Compares the count with what is left before allocating, so a damaged length fails here and
    // not in a huge allocation.
    if (count < 0 || count > s.Size() - s.Position())
        throw EReadError("Stream read error");
    std::string text(static_cast<size_t>(count), '\0');
    s.ReadBuffer(text.data(), count);
    return text;
}

int32_t ReadInt32(TStream& s) {
    int32_t v = 0;
    s.ReadBuffer(&v, 4);
    return v;
}

int64_t ReadInt64(TStream& s) {
    int64_t v = 0;
    s.ReadBuffer(&v, 8);
    return v;
}

void WriteValue(TStream& s, const TVariant& v) {
    WriteByte(s, static_cast<uint8_t>(v.VarType()));
    switch (v.VarType()) {
    case varEmpty:
    case varNull:
        break;
    case varSmallint:
    case varInteger:
    case varByte:
    case varInt64:
    case varBoolean:
    case varCurrency:
        // These kinds all widen to 8 bytes, and the kind byte lets ReadValue narrow them back: a
        // Byte of 7 takes 9 bytes in all.
        WriteInt64(s, v.IntegerValue());
        break;
    case varSingle:
    case varDouble:
    case varDate: {
        double d = v.DoubleValue();
        s.WriteBuffer(&d, 8);
        break;
    }
    case varString: {
        const std::string& text = v.StringValue();
        WriteInt32(s, static_cast<int32_t>(text.size()));
        s.WriteBuffer(text.data(), static_cast<int64_t>(text.size()));
        break;
    }
    case varOleStr: {
        const std::u16string& text = v.WideStringValue();
        WriteInt32(s, static_cast<int32_t>(text.size()));
        for (char16_t c : text) {
            // Low byte first, whatever the host: U+20AC goes out as AC 20.
            uint8_t b[2] = {static_cast<uint8_t>(c & 0xFF), static_cast<uint8_t>(c >> 8)};
            s.WriteBuffer(b, 2);
        }
        break;
    }
    }
}

TVariant ReadValue(TStream& s) {
    uint8_t type = ReadByte(s);
    switch (type) {
    case varEmpty:
        return TVariant();
    case varNull:
        return TVariant::Null();
    case varSmallint:
        return TVariant(static_cast<int16_t>(ReadInt64(s)));
    case varInteger:
        return TVariant(static_cast<int32_t>(ReadInt64(s)));
    case varByte:
        return TVariant(static_cast<uint8_t>(ReadInt64(s)));
    case varInt64:
        return TVariant(ReadInt64(s));
    case varBoolean:
        return TVariant(ReadInt64(s) != 0);
    case varCurrency:
        return TVariant(TCurrency::FromScaled(ReadInt64(s)));
    case varSingle:
    case varDouble:
    case varDate: {
        double d = 0;
        s.ReadBuffer(&d, 8);
        // Widening a Single to a double on writing was exact, so narrowing it here gives the same
        // number back.
        if (type == varSingle)
            return TVariant(static_cast<float>(d));
        return type == varDate ? TVariant::FromDate(d) : TVariant(d);
    }
    case varString:
        return TVariant(ReadBytes(s, ReadInt32(s)));
    case varOleStr: {
        int32_t count = ReadInt32(s);
        // The count is in UTF-16 units, so it is doubled in 64 bits, where the product cannot
        // overflow, before it is compared with the bytes left.
        if (count < 0 || int64_t(count) * 2 > s.Size() - s.Position())
            throw EReadError("Stream read error");
        std::string bytes = ReadBytes(s, int64_t(count) * 2);
        std::u16string text(static_cast<size_t>(count), u'\0');
        for (int32_t i = 0; i < count; ++i)
            text[i] = static_cast<char16_t>(static_cast<uint8_t>(bytes[2 * i]) |
                                            (static_cast<uint8_t>(bytes[2 * i + 1]) << 8));
        return TVariant(std::move(text));
    }
    // The size of an unknown kind's value cannot be told, so there is no way to skip to the next
    // entry.
    default:
        Malformed();
    }
}

std::string OwnerClassName(const TPersistent& p) {
    if (auto* c = dynamic_cast<const TComponent*>(&p))
        return c->ClassName();
    return "TPersistent";
}

} // namespace

void WritePropertyList(TStream& Stream, const TPersistent& Instance) {
    std::vector<TPublishedValue> list;
    Instance.GetPublishedProperties(list);
    for (const TPublishedValue& p : list) {
        // An empty name would write a zero length, which ReadPropertyList takes as the end of the
        // list.
        if (p.Name.empty())
            throw EWriteError("A published property without a name");
        WriteShortText(Stream, p.Name);
        WriteValue(Stream, p.Value);
    }
    WriteByte(Stream, 0);
}

// Applies each property as soon as it is read, so when a later entry fails the earlier ones stay
// set.
void ReadPropertyList(TStream& Stream, TPersistent& Instance) {
    for (;;) {
        uint8_t length = ReadByte(Stream);
        if (length == 0)
            return;
        std::string name = ReadBytes(Stream, length);
        TVariant value = ReadValue(Stream);
        if (!Instance.SetPublishedProperty(name, value)) {
            std::string message = "Error reading ";
            message += OwnerClassName(Instance);
            message += '.';
            message += name;
            message += ": Property ";
            message += name;
            message += " does not exist";
            throw EReadError(message);
        }
    }
}

void WriteComponentStream(TStream& Stream, const TComponent& Instance) {
    Stream.WriteBuffer(Signature, 4);
    WriteShortText(Stream, Instance.ClassName());
    WriteShortText(Stream, Instance.Name());
    WritePropertyList(Stream, Instance);
}

TComponent* ReadComponentStream(TStream& Stream, TComponent* Instance) {
    char signature[4] = {};
    // Testing the returned count gives a stream shorter than four bytes the same format error as a
    // wrong signature.
    if (Stream.Read(signature, 4) != 4 || std::memcmp(signature, Signature, 4) != 0)
        Malformed();
    std::string className = ReadBytes(Stream, ReadByte(Stream));
    std::string name = ReadBytes(Stream, ReadByte(Stream));
    // Checked only after the class name is read, because the message quotes it.
    if (!Instance)
        throw EReadError("No component to read " + className + " into");
    Instance->SetName(name);
    ReadPropertyList(Stream, *Instance);
    return Instance;
}
