/*
 * Reads and writes Qt properties by name and kind, converts them to numbers, text and day counts,
 * and stores an object or a tree of named objects as bytes. Streaming picks a form from the
 * property's kind; the reader finds the property again by name and takes the value only if the
 * form still matches, so data from a changed class is skipped piece by piece. Reading fills
 * existing objects and creates none. Name searches and component lists do not enter nested
 * windows. The collection at the end owns its items as child objects and gathers change signals
 * between BeginUpdate() and EndUpdate().
 */
#include "platform/qt/ObjectModel.h"

#include <QColor>
#include <QDataStream>
#include <QIODevice>
#include <QMetaEnum>
#include <QWidget>

#include <bit>
#include <climits>
#include <cmath>

namespace {

// Folds just a to z, so the result does not depend on the locale: "windowtitle" equals
// "windowTitle", but "ä" and "Ä" differ.
bool SameText(QStringView a, QStringView b) {
    if (a.size() != b.size())
        return false;
    for (qsizetype i = 0; i < a.size(); ++i) {
        char16_t x = a[i].unicode(), y = b[i].unicode();
        if (x >= 'a' && x <= 'z')
            x = char16_t(x - 'a' + 'A');
        if (y >= 'a' && y <= 'z')
            y = char16_t(y - 'a' + 'A');
        if (x != y)
            return false;
    }
    return true;
}

bool IsBool(const QMetaProperty& prop) {
    return prop.metaType().id() == QMetaType::Bool;
}

// The setters below end here: a null instance, an invalid property or a read-only one gives false
// instead of a call into Qt. prop.write() may also refuse the value.
bool Write(QObject* instance, const QMetaProperty& prop, const QVariant& value) {
    return instance && prop.isValid() && prop.isWritable() && prop.write(instance, value);
}

// Enumeration and flag values travel as plain integers: Qt converts them to and from the
// property's own type.
bool WriteOrdinal(QObject* instance, const QMetaProperty& prop, qint64 value) {
    switch (prop.metaType().id()) {
    case QMetaType::Bool:
        return Write(instance, prop, QVariant(value != 0));
    case QMetaType::Char:
        return Write(instance, prop, QVariant::fromValue(char(value)));
    case QMetaType::QChar:
        return Write(instance, prop, QVariant::fromValue(QChar(char16_t(value))));
    case QMetaType::Char16:
        return Write(instance, prop, QVariant::fromValue(char16_t(value)));
    default:
        break;
    }
    if (prop.isEnumType()) {
        // An enumeration takes only its own values; a set takes any bits.
        if (!prop.isFlagType() &&
            (value < INT_MIN || value > INT_MAX || !prop.enumerator().valueToKey(int(value))))
            return false;
        // Starts as a default value of the property's own type, whose bytes are then overwritten,
        // so no conversion from an integer to that enumeration has to be registered.
        QVariant v(prop.metaType());
        // An enumeration's storage is a plain integer of the type's size.
        void* data = v.data();
        switch (prop.metaType().sizeOf()) {
        case 1:
            *static_cast<qint8*>(data) = qint8(value);
            break;
        case 2:
            *static_cast<qint16*>(data) = qint16(value);
            break;
        case 4:
            *static_cast<qint32*>(data) = qint32(value);
            break;
        case 8:
            *static_cast<qint64*>(data) = value;
            break;
        default:
            return false;
        }
        return Write(instance, prop, v);
    }
    QVariant v(value);
    if (!v.convert(prop.metaType()))
        return false;
    return Write(instance, prop, v);
}

qint64 ReadOrdinal(const QVariant& v) {
    const QMetaType type = v.metaType();
    switch (type.id()) {
    case QMetaType::Bool:
        return v.toBool() ? 1 : 0;
    case QMetaType::QChar:
        return v.value<QChar>().unicode();
    case QMetaType::Char16:
        return v.value<char16_t>();
    case QMetaType::Char:
        return qint64(v.value<char>());
    default:
        break;
    }
    // An enumeration is read straight from its storage, by size. The sign matters when the value
    // is widened: the byte 0xFF gives -1 for a signed type and 255 for an unsigned one.
    if (type.flags() & QMetaType::IsEnumeration) {
        const void* data = v.constData();
        const bool isSigned = type.flags() & QMetaType::IsUnsignedEnumeration ? false : true;
        switch (type.sizeOf()) {
        case 1:
            return isSigned ? qint64(*static_cast<const qint8*>(data))
                            : qint64(*static_cast<const quint8*>(data));
        case 2:
            return isSigned ? qint64(*static_cast<const qint16*>(data))
                            : qint64(*static_cast<const quint16*>(data));
        case 4:
            return isSigned ? qint64(*static_cast<const qint32*>(data))
                            : qint64(*static_cast<const quint32*>(data));
        case 8:
            return *static_cast<const qint64*>(data);
        default:
            return 0;
        }
    }
    return v.toLongLong();
}

// Day 0 of the day counts; 1900-01-01 is therefore day 2.
const QDate& DateEpoch() {
    static const QDate epoch(1899, 12, 30);
    return epoch;
}

constexpr quint32 PropertiesMagic = 0x56505250; // "VPRP"
constexpr quint32 ComponentMagic = 0x56434d50;  // "VCMP"
// Fixed, so that a newer Qt keeps the same byte layout. Writers and readers, including those of
// the inner blocks, must set it.
constexpr auto StreamVersion = QDataStream::Qt_6_0;

// Qt gives such names to parts it builds inside its own widgets, for example
// qt_scrollarea_viewport; they are not treated as components.
bool IsInternalName(const QString& name) {
    return name.startsWith(QLatin1String("qt_"));
}

// Lists depth first, parents before their children. An unnamed object is left out but still
// searched, so a named button in an unnamed panel is found. A named nested window is itself
// listed, its contents are not.
void CollectComponents(const QObject* parent, QList<QObject*>& into) {
    for (QObject* child : parent->children()) {
        const bool named = !child->objectName().isEmpty() && !IsInternalName(child->objectName());
        if (named)
            into.append(child);
        // A window owns what it contains; another window's contents are its own.
        auto* widget = qobject_cast<QWidget*>(child);
        if (widget && widget->isWindow())
            continue;
        CollectComponents(child, into);
    }
}

// Walks in the order of CollectComponents(), so with duplicate names the first in that order wins:
// a match deep inside the first child comes before a later direct child.
QObject* FindIn(const QObject* parent, QStringView name) {
    for (QObject* child : parent->children()) {
        if (!child->objectName().isEmpty() && !IsInternalName(child->objectName()) &&
            SameText(child->objectName(), name))
            return child;
        auto* widget = qobject_cast<QWidget*>(child);
        if (widget && widget->isWindow())
            continue;
        if (QObject* found = FindIn(child, name))
            return found;
    }
    return nullptr;
}

// The forms a property takes in a property stream. Values are written by our own code, not by
// Qt's stream operators for arbitrary types, because several of those trust counts read from the
// data; a stored stream comes from the settings file.
enum class TStreamForm {
    // Streams store these numbers and ApplyStored() compares them, so a new form belongs at the
    // end; inserting one would make stored values of the later forms look like another kind.
    sfNone,
    sfOrdinal,
    sfFloat,
    sfBytes,
    sfText,
    sfLines,
    sfInt64,
    sfSize,
    sfPoint,
    sfRect,
    sfColor
};

// Writer and reader both ask here, so sfNone keeps a property out of both directions: one that
// cannot be read or written back, is marked as not stored or not designable, or has a type without
// a form, such as an object pointer.
TStreamForm StreamFormOf(const QMetaProperty& prop) {
    if (!prop.isReadable() || !prop.isWritable() || !prop.isStored() || !prop.isDesignable())
        return TStreamForm::sfNone;
    // The name is kept in the component header instead, where a child is matched by it; restoring
    // it as a property could rename the object.
    if (qstrcmp(prop.name(), "objectName") == 0)
        return TStreamForm::sfNone;
    switch (ObjectModel::KindOf(prop)) {
    case tkInteger:
    case tkChar:
    case tkWChar:
    case tkEnumeration:
    case tkSet:
        return TStreamForm::sfOrdinal;
    case tkFloat:
        return TStreamForm::sfFloat;
    case tkString:
        return TStreamForm::sfBytes;
    case tkWString:
        return TStreamForm::sfText;
    case tkStringList:
        return TStreamForm::sfLines;
    case tkInt64:
        return TStreamForm::sfInt64;
    default:
        break;
    }
    switch (prop.metaType().id()) {
    case QMetaType::QSize:
        return TStreamForm::sfSize;
    case QMetaType::QPoint:
        return TStreamForm::sfPoint;
    case QMetaType::QRect:
        return TStreamForm::sfRect;
    case QMetaType::QColor:
        return TStreamForm::sfColor;
    default:
        return TStreamForm::sfNone;
    }
}

// Each property is stored as its name, its form (a number) and its value in a block of its own,
// so that a reader skips what it does not take.
void WriteValue(QDataStream& data, TStreamForm form, const QObject* instance,
                const QMetaProperty& prop) {
    using namespace ObjectModel;
    const QVariant v = prop.read(instance);
    switch (form) {
    case TStreamForm::sfOrdinal:
        data << qint64(ReadOrdinal(v));
        break;
    case TStreamForm::sfFloat:
        data << GetFloatProp(instance, prop);
        break;
    // An empty text is written in one form: the stream would tell an empty from a null one,
    // which properties do not (setting "" over a null text changes nothing), so what was read
    // would not write back the same.
    case TStreamForm::sfBytes: {
        const QByteArray bytes = v.toByteArray();
        data << (bytes.isEmpty() ? QByteArray() : bytes);
        break;
    }
    case TStreamForm::sfText: {
        const QString text = v.toString();
        data << (text.isEmpty() ? QString() : text);
        break;
    }
    case TStreamForm::sfLines: {
        const QStringList lines = v.toStringList();
        data << quint32(lines.size());
        for (const QString& line : lines)
            data << (line.isEmpty() ? QString() : line);
        break;
    }
    case TStreamForm::sfInt64:
        data << qint64(v.toLongLong());
        break;
    case TStreamForm::sfSize:
        data << qint32(v.toSize().width()) << qint32(v.toSize().height());
        break;
    case TStreamForm::sfPoint:
        data << qint32(v.toPoint().x()) << qint32(v.toPoint().y());
        break;
    case TStreamForm::sfRect: {
        // Corners, not sizes: a rectangle built from stored sizes could overflow.
        const QRect r = v.toRect();
        data << qint32(r.left()) << qint32(r.top()) << qint32(r.right()) << qint32(r.bottom());
        break;
    }
    case TStreamForm::sfColor:
        data << quint32(v.value<QColor>().rgba());
        break;
    case TStreamForm::sfNone:
        break;
    }
}

// Layout: magic number, then name, form and block for a property that has a form, then an empty
// name as the end mark. Inherited properties come first, as Qt numbers them from the base class
// down. The instance must not be null.
void WritePropertyList(QDataStream& out, const QObject* instance) {
    out << PropertiesMagic;
    const QMetaObject* mo = instance->metaObject();
    for (int i = 0; i < mo->propertyCount(); ++i) {
        const QMetaProperty prop = mo->property(i);
        const TStreamForm form = StreamFormOf(prop);
        if (form == TStreamForm::sfNone)
            continue;
        QByteArray block;
        QDataStream data(&block, QIODevice::WriteOnly);
        data.setVersion(StreamVersion);
        WriteValue(data, form, instance, prop);
        out << QString::fromLatin1(prop.name()) << quint8(form) << block;
    }
    out << QString(); // end of the list
}

// A QDataStream does not throw on short data; it hands out empty values and keeps a status.
// Calling this after a read keeps such a value from being taken for real, for example an empty
// name for the end of a list.
void Check(const QDataStream& in) {
    if (in.status() != QDataStream::Ok)
        throw EReadError("Invalid stream format");
}

// A value that cannot be used leaves the property as it was and raises nothing. The block gets a
// stream of its own, so its errors stay out of the outer status, and the outer stream is already
// past it, ready for the next property.
void ApplyStored(QObject* instance, const QString& name, quint8 storedForm,
                 const QByteArray& block) {
    using namespace ObjectModel;
    const QMetaProperty prop = FindProperty(instance, name);
    if (!prop.isValid())
        return; // a property this class no longer has
    const TStreamForm form = StreamFormOf(prop);
    if (form == TStreamForm::sfNone || quint8(form) != storedForm)
        return; // stored from a property of another kind
    QDataStream data(block);
    data.setVersion(StreamVersion);
    auto ok = [&] { return data.status() == QDataStream::Ok; };
    switch (form) {
    case TStreamForm::sfOrdinal: {
        qint64 v = 0;
        data >> v;
        if (ok())
            WriteOrdinal(instance, prop, v);
        break;
    }
    case TStreamForm::sfFloat: {
        double v = 0;
        data >> v;
        if (ok())
            SetFloatProp(instance, prop, v);
        break;
    }
    case TStreamForm::sfBytes: {
        QByteArray v;
        data >> v;
        if (ok())
            SetStrProp(instance, prop, v);
        break;
    }
    case TStreamForm::sfText: {
        QString v;
        data >> v;
        if (ok())
            SetWideStrProp(instance, prop, v);
        break;
    }
    case TStreamForm::sfLines: {
        quint32 count = 0;
        data >> count;
        // Every line takes at least its four-byte length.
        if (!ok() || count > quint32(block.size() / 4))
            return;
        QStringList lines;
        // The bound above includes the count's own four bytes: a 20-byte block passes a count of 5
        // but holds at most 4 lines. Testing ok() ends the loop at the line that is not there.
        for (quint32 i = 0; i < count && ok(); ++i) {
            QString line;
            data >> line;
            lines.append(line);
        }
        if (ok())
            Write(instance, prop, QVariant(lines));
        break;
    }
    case TStreamForm::sfInt64: {
        qint64 v = 0;
        data >> v;
        if (ok())
            SetInt64Prop(instance, prop, v);
        break;
    }
    case TStreamForm::sfSize:
    case TStreamForm::sfPoint: {
        qint32 a = 0, b = 0;
        data >> a >> b;
        if (ok())
            Write(instance, prop,
                  form == TStreamForm::sfSize ? QVariant(QSize(a, b)) : QVariant(QPoint(a, b)));
        break;
    }
    case TStreamForm::sfRect: {
        qint32 left = 0, top = 0, right = 0, bottom = 0;
        data >> left >> top >> right >> bottom;
        if (ok())
            Write(instance, prop, QVariant(QRect(QPoint(left, top), QPoint(right, bottom))));
        break;
    }
    case TStreamForm::sfColor: {
        quint32 rgba = 0;
        data >> rgba;
        if (ok())
            Write(instance, prop, QVariant(QColor::fromRgba(rgba)));
        break;
    }
    case TStreamForm::sfNone:
        break;
    }
}

// Reads one property list; Instance may be null to skip it.
void ReadPropertyList(QDataStream& in, QObject* instance) {
    quint32 magic = 0;
    in >> magic;
    Check(in);
    if (magic != PropertiesMagic)
        throw EReadError("Invalid stream format");
    for (;;) {
        QString name;
        in >> name;
        Check(in);
        if (name.isEmpty())
            return;
        quint8 form = 0;
        QByteArray block;
        in >> form >> block;
        Check(in);
        // Applied at once, so an error further on leaves the earlier properties changed. Without
        // an instance the fields have still been read, which moves the stream on to what follows
        // the list.
        if (instance)
            ApplyStored(instance, name, form, block);
    }
}

QList<QObject*> NamedChildren(const QObject* instance) {
    QList<QObject*> result;
    for (QObject* child : instance->children())
        if (!child->objectName().isEmpty() && !IsInternalName(child->objectName()))
            result.append(child);
    return result;
}

void WriteComponentTo(QDataStream& out, const QObject* instance, int depth) {
    // The root has depth 0, so 65 levels pass. The reader has the same limit, which bounds its
    // recursion whatever the data says; the two must change together.
    if (depth > 64)
        throw EWriteError("Component tree too deep");
    out << ComponentMagic << QString::fromLatin1(instance->metaObject()->className())
        << instance->objectName();
    WritePropertyList(out, instance);
    const QList<QObject*> children = NamedChildren(instance);
    out << quint32(children.size());
    for (QObject* child : children)
        WriteComponentTo(out, child, depth + 1);
}

// Fills existing objects from the layout WriteComponentTo() produces. The class name and the
// root's own name are read but not compared, so the caller picks the object for the root. A child
// that does not exist gets a null target and its whole subtree is read and dropped, which keeps
// the stream in step for its siblings.
void ReadComponentFrom(QDataStream& in, QObject* instance, int depth) {
    if (depth > 64)
        throw EReadError("Invalid stream format");
    quint32 magic = 0;
    QString className, name;
    in >> magic;
    Check(in);
    if (magic != ComponentMagic)
        throw EReadError("Invalid stream format");
    in >> className >> name;
    Check(in);
    ReadPropertyList(in, instance);
    quint32 count = 0;
    in >> count;
    Check(in);
    for (quint32 i = 0; i < count; ++i) {
        // Peek at the child's name: the header is magic, class name, name.
        QObject* target = nullptr;
        if (instance) {
            // The recursive call reads this header again, so the position is restored after the
            // peek. The name is compared exactly here, case included, unlike in FindIn().
            const qint64 at = in.device()->pos();
            quint32 childMagic = 0;
            QString childClass, childName;
            in >> childMagic >> childClass >> childName;
            Check(in);
            in.device()->seek(at);
            for (QObject* child : instance->children())
                if (child->objectName() == childName) {
                    target = child;
                    break;
                }
        }
        ReadComponentFrom(in, target, depth + 1);
    }
}

} // namespace

namespace ObjectModel {

// An exact name is tried first, then one that differs in ASCII case. A null instance, an empty
// name or no match gives an invalid property, which can be passed on to KindOf() and the setters;
// they answer tkUnknown and false.
QMetaProperty FindProperty(const QObject* instance, QStringView name) {
    if (!instance || name.isEmpty())
        return {};
    const QMetaObject* mo = instance->metaObject();
    const QByteArray latin = name.toLatin1();
    const int exact = mo->indexOfProperty(latin.constData());
    if (exact >= 0)
        return mo->property(exact);
    // From the most derived class up, so that a redeclared property shadows its base's.
    for (int i = mo->propertyCount() - 1; i >= 0; --i) {
        const QMetaProperty prop = mo->property(i);
        if (SameText(QString::fromLatin1(prop.name()), name))
            return prop;
    }
    return {};
}

TTypeKind KindOf(const QMetaProperty& prop) {
    if (!prop.isValid())
        return tkUnknown;
    // Tested before the enumeration case, because Qt calls a flag property an enumeration type as
    // well.
    if (prop.isFlagType())
        return tkSet;
    if (prop.isEnumType())
        return tkEnumeration;
    const QMetaType type = prop.metaType();
    switch (type.id()) {
    // Bool counts as an enumeration whose names False and True come from EnumName(); GetOrdProp()
    // gives 0 or 1 for it.
    case QMetaType::Bool:
        return tkEnumeration;
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::Short:
    case QMetaType::UShort:
    case QMetaType::SChar:
    case QMetaType::UChar:
        return tkInteger;
    case QMetaType::Char:
        return tkChar;
    case QMetaType::QChar:
    case QMetaType::Char16:
        return tkWChar;
    case QMetaType::Long:
    case QMetaType::ULong:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
        return tkInt64;
    case QMetaType::Double:
    case QMetaType::Float:
    case QMetaType::QDateTime:
    case QMetaType::QDate:
    case QMetaType::QTime:
        return tkFloat;
    case QMetaType::QByteArray:
        return tkString;
    case QMetaType::QString:
        return tkWString;
    case QMetaType::QStringList:
        return tkStringList;
    case QMetaType::QVariant:
        return tkVariant;
    default:
        break;
    }
    if (type.flags() & QMetaType::PointerToQObject)
        return tkClass;
    return tkUnknown;
}

qint64 GetOrdProp(const QObject* instance, const QMetaProperty& prop) {
    if (!instance || !prop.isValid())
        return 0;
    return ReadOrdinal(prop.read(instance));
}

bool SetOrdProp(QObject* instance, const QMetaProperty& prop, qint64 value) {
    return WriteOrdinal(instance, prop, value);
}

QString EnumName(const QMetaProperty& prop, qint64 value) {
    if (IsBool(prop))
        return value ? QStringLiteral("True") : QStringLiteral("False");
    if (!prop.isEnumType())
        return {};
    const QMetaEnum e = prop.enumerator();
    for (int i = 0; i < e.keyCount(); ++i)
        if (qint64(e.value(i)) == value)
            return QString::fromLatin1(e.key(i));
    return {};
}

// found must point to a variable. It decides, not the result, since -1 may also be the value of a
// key. Case is ignored, so "true" gives 1 for a bool.
qint64 EnumValue(const QMetaProperty& prop, QStringView name, bool* found) {
    *found = true;
    if (IsBool(prop)) {
        if (SameText(name, u"True"))
            return 1;
        if (SameText(name, u"False"))
            return 0;
    } else if (prop.isEnumType()) {
        const QMetaEnum e = prop.enumerator();
        for (int i = 0; i < e.keyCount(); ++i)
            if (SameText(QString::fromLatin1(e.key(i)), name))
                return e.value(i);
    }
    *found = false;
    return -1;
}

QString GetEnumProp(const QObject* instance, const QMetaProperty& prop) {
    return EnumName(prop, GetOrdProp(instance, prop));
}

bool SetEnumProp(QObject* instance, const QMetaProperty& prop, QStringView name) {
    bool found = false;
    const qint64 value = EnumValue(prop, name, &found);
    return found && SetOrdProp(instance, prop, value);
}

// The index in the list is the bit number, which SetToString() and StringToSet() rely on. Keys A =
// 1, B = 2 and C = 8 give A, B, an empty gap and C; of two keys for one bit, the first stays.
QStringList SetMemberNames(const QMetaProperty& prop) {
    QStringList names;
    if (!prop.isFlagType())
        return names;
    const QMetaEnum e = prop.enumerator();
    for (int i = 0; i < e.keyCount(); ++i) {
        const auto v = quint32(e.value(i));
        if (v == 0 || !std::has_single_bit(v))
            continue; // combinations and the empty value are no members
        const int ordinal = std::countr_zero(v);
        while (names.size() <= ordinal)
            names.append(QString());
        if (names[ordinal].isEmpty())
            names[ordinal] = QString::fromLatin1(e.key(i));
    }
    return names;
}

// With the keys A = 1, B = 2 and C = 8, the value 9 is binary 1001 and gives "[A,C]"; 0 gives
// "[]". Bits without a name are left out of the text.
QString SetToString(const QMetaProperty& prop, qint64 value) {
    const QStringList names = SetMemberNames(prop);
    QStringList members;
    for (int i = 0; i < names.size(); ++i)
        if (!names[i].isEmpty() && (quint64(value) >> i) & 1)
            members.append(names[i]);
    return QLatin1Char('[') + members.join(QLatin1Char(',')) + QLatin1Char(']');
}

// The reverse of SetToString(): with the same keys "[a, C]" gives 1 | 8 = 9. The brackets are
// optional, spaces around names, empty parts and case are ignored, and a name that is not a member
// is skipped without an error.
qint64 StringToSet(const QMetaProperty& prop, QStringView text) {
    QStringView body = text.trimmed();
    if (body.startsWith(u'['))
        body = body.mid(1);
    if (body.endsWith(u']'))
        body = body.chopped(1);
    const QStringList names = SetMemberNames(prop);
    qint64 value = 0;
    for (QStringView part : body.split(u',')) {
        part = part.trimmed();
        if (part.isEmpty())
            continue;
        for (int i = 0; i < names.size(); ++i)
            if (!names[i].isEmpty() && SameText(names[i], part)) {
                value |= qint64(1) << i;
                break;
            }
    }
    return value;
}

QString GetSetProp(const QObject* instance, const QMetaProperty& prop) {
    return SetToString(prop, GetOrdProp(instance, prop));
}

bool SetSetProp(QObject* instance, const QMetaProperty& prop, QStringView text) {
    return SetOrdProp(instance, prop, StringToSet(prop, text));
}

// Whole days since the epoch plus the fraction of the day: 1900-01-01 18:00 gives 2.75. Date and
// clock time are taken as they stand, without a time zone conversion. An invalid value gives 0,
// the number of the epoch itself.
double DateTimeToDays(const QDateTime& value) {
    if (!value.isValid())
        return 0.0;
    const double days = double(DateEpoch().daysTo(value.date()));
    const double time = value.time().msecsSinceStartOfDay() / 86400000.0;
    // Before the epoch the fraction still counts forward within its day.
    return days >= 0 ? days + time : days - time;
}

QDateTime DaysToDateTime(double days) {
    // The years 1 to 9999, as the desktop platform's date-times had them.
    if (!std::isfinite(days) || days < -693594.0 || days >= 2958466.0)
        return {};
    // The sign belongs to the day alone: -1.25 splits into day -1 and fraction 0.25, which is
    // 1899-12-29 06:00, not 18:00. DateTimeToDays() gives -1.25 back.
    const double whole = std::trunc(days);
    const double fraction = std::fabs(days - whole);
    auto msecs = qint64(std::llround(fraction * 86400000.0));
    QDate date = DateEpoch().addDays(qint64(whole));
    // Rounding to milliseconds can fill the day: 1.9999999999 gives 86400000, which QTime cannot
    // hold, so it becomes day 2 at midnight.
    if (msecs >= 86400000) {
        msecs -= 86400000;
        date = date.addDays(days >= 0 ? 1 : -1);
    }
    return QDateTime(date, QTime::fromMSecsSinceStartOfDay(int(msecs)));
}

double GetFloatProp(const QObject* instance, const QMetaProperty& prop) {
    if (!instance || !prop.isValid())
        return 0.0;
    const QVariant v = prop.read(instance);
    switch (prop.metaType().id()) {
    case QMetaType::QDateTime:
        return DateTimeToDays(v.toDateTime());
    case QMetaType::QDate:
        return v.toDate().isValid() ? double(DateEpoch().daysTo(v.toDate())) : 0.0;
    case QMetaType::QTime:
        return v.toTime().isValid() ? v.toTime().msecsSinceStartOfDay() / 86400000.0 : 0.0;
    default:
        return v.toDouble();
    }
}

// A date property takes the day and a time property the fraction: 2.75 sets 1900-01-01 in the one
// and 18:00 in the other.
bool SetFloatProp(QObject* instance, const QMetaProperty& prop, double value) {
    const int type = prop.metaType().id();
    if ((type == QMetaType::QDateTime || type == QMetaType::QDate || type == QMetaType::QTime) &&
        !DaysToDateTime(value).isValid())
        return false; // no date of the years 1 to 9999
    switch (type) {
    case QMetaType::QDateTime:
        return Write(instance, prop, DaysToDateTime(value));
    case QMetaType::QDate:
        return Write(instance, prop, DaysToDateTime(value).date());
    case QMetaType::QTime:
        return Write(instance, prop, DaysToDateTime(value).time());
    case QMetaType::Float:
        return Write(instance, prop, QVariant(float(value)));
    default:
        return Write(instance, prop, QVariant(value));
    }
}

QByteArray GetStrProp(const QObject* instance, const QMetaProperty& prop) {
    return instance && prop.isValid() ? prop.read(instance).toByteArray() : QByteArray();
}

bool SetStrProp(QObject* instance, const QMetaProperty& prop, const QByteArray& value) {
    return Write(instance, prop, QVariant(value));
}

QString GetWideStrProp(const QObject* instance, const QMetaProperty& prop) {
    return instance && prop.isValid() ? prop.read(instance).toString() : QString();
}

bool SetWideStrProp(QObject* instance, const QMetaProperty& prop, const QString& value) {
    return Write(instance, prop, QVariant(value));
}

qint64 GetInt64Prop(const QObject* instance, const QMetaProperty& prop) {
    return instance && prop.isValid() ? prop.read(instance).toLongLong() : 0;
}

bool SetInt64Prop(QObject* instance, const QMetaProperty& prop, qint64 value) {
    QVariant v(value);
    return v.convert(prop.metaType()) && Write(instance, prop, v);
}

QVariant GetVariantProp(const QObject* instance, const QMetaProperty& prop) {
    return instance && prop.isValid() ? prop.read(instance) : QVariant();
}

bool SetVariantProp(QObject* instance, const QMetaProperty& prop, const QVariant& value) {
    return Write(instance, prop, value);
}

QObject* GetObjectProp(const QObject* instance, const QMetaProperty& prop) {
    if (!instance || KindOf(prop) != tkClass)
        return nullptr;
    return prop.read(instance).value<QObject*>();
}

bool SetObjectProp(QObject* instance, const QMetaProperty& prop, QObject* value) {
    if (KindOf(prop) != tkClass)
        return false;
    // The class check keeps an object of an unrelated class out of the property, as the pointer is
    // handed over without a cast. A null value passes and is written as a null pointer.
    const QMetaObject* wanted = prop.metaType().metaObject();
    if (value && wanted && !value->metaObject()->inherits(wanted))
        return false;
    // A variant of the property's own pointer type: the pointer bits are the same.
    QVariant v(prop.metaType(), &value);
    return Write(instance, prop, v);
}

// A break follows the last line too, so the lines a and b give a CRLF b CRLF, and an empty last
// line survives the way back through TextToStringList().
QString StringListToText(const QStringList& lines) {
    QString text;
    for (const QString& line : lines)
        text += line + QLatin1String("\r\n");
    return text;
}

// Takes CR, LF or the pair as one break. The text a CRLF CRLF b gives a, an empty line and b. A
// break at the very end adds no further line, and a text without a final break still yields its
// last line.
QStringList TextToStringList(QStringView text) {
    QStringList lines;
    qsizetype start = 0;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text[i];
        if (c != u'\r' && c != u'\n')
            continue;
        lines.append(text.mid(start, i - start).toString());
        if (c == u'\r' && i + 1 < text.size() && text[i + 1] == u'\n')
            ++i;
        start = i + 1;
    }
    if (start < text.size())
        lines.append(text.mid(start).toString());
    return lines;
}

QString GetStringListText(const QObject* instance, const QMetaProperty& prop) {
    if (!instance || !prop.isValid())
        return {};
    return StringListToText(prop.read(instance).toStringList());
}

bool SetStringListText(QObject* instance, const QMetaProperty& prop, QStringView text) {
    return Write(instance, prop, QVariant(TextToStringList(text)));
}

QObject* FindComponent(const QObject* owner, QStringView name) {
    if (!owner || name.isEmpty())
        return nullptr;
    return FindIn(owner, name);
}

QList<QObject*> OwnedComponents(const QObject* owner) {
    QList<QObject*> result;
    if (owner)
        CollectComponents(owner, result);
    return result;
}

// Climbs from the parent to the nearest window, or to the topmost object if no window is on the
// way, which matches the borders CollectComponents() keeps. An object without a parent has no
// owner.
QObject* ComponentOwner(const QObject* component) {
    if (!component)
        return nullptr;
    QObject* p = component->parent();
    while (p) {
        auto* widget = qobject_cast<QWidget*>(p);
        if ((widget && widget->isWindow()) || !p->parent())
            return p;
        p = p->parent();
    }
    return nullptr;
}

bool IsPersistentSubObject(const QObject* holder, const QObject* held) {
    return held && held->parent() == holder && held->objectName().isEmpty();
}

QByteArray WriteProperties(const QObject* instance) {
    QByteArray bytes;
    QDataStream out(&bytes, QIODevice::WriteOnly);
    out.setVersion(StreamVersion);
    WritePropertyList(out, instance);
    return bytes;
}

void ReadProperties(QObject* instance, const QByteArray& bytes) {
    QDataStream in(bytes);
    in.setVersion(StreamVersion);
    ReadPropertyList(in, instance);
}

QByteArray WriteComponent(const QObject* instance) {
    QByteArray bytes;
    QDataStream out(&bytes, QIODevice::WriteOnly);
    out.setVersion(StreamVersion);
    WriteComponentTo(out, instance, 0);
    return bytes;
}

QObject* ReadComponent(QObject* instance, const QByteArray& bytes) {
    QDataStream in(bytes);
    in.setVersion(StreamVersion);
    ReadComponentFrom(in, instance, 0);
    return instance;
}

TWindowPlacement GetWindowPlacement(const QWidget* window) {
    TWindowPlacement p;
    if (!window)
        return p;
    const Qt::WindowStates state = window->windowState();
    if (state & Qt::WindowMinimized)
        p.ShowCmd = 2;
    else if (state & (Qt::WindowMaximized | Qt::WindowFullScreen))
        p.ShowCmd = 3;
    // Marks a minimized window that is also maximized, since ShowCmd then holds 2 and says nothing
    // of it.
    if ((state & Qt::WindowMinimized) && (state & Qt::WindowMaximized))
        p.Flags = 2;
    QRect r = window->geometry();
    // For an enlarged window the placement holds the geometry it returns to when restored; the
    // current geometry stays in use if Qt has no valid normal one.
    if (state & (Qt::WindowMaximized | Qt::WindowFullScreen)) {
        const QRect normal = window->normalGeometry();
        if (normal.isValid())
            r = normal;
    }
    p.Left = r.x();
    p.Top = r.y();
    // Right and Bottom lie one past the last pixel, unlike QRect::right(): x 100 and width 800
    // give 900, not 899, so SetWindowPlacement() gets the width back as 900 - 100.
    p.Right = r.x() + r.width();
    p.Bottom = r.y() + r.height();
    return p;
}

void SetWindowPlacement(QWidget* window, const TWindowPlacement& p) {
    if (!window)
        return;
    // Computed in 64 bits, so that the difference of extreme edges cannot overflow. An empty,
    // reversed or too large rectangle is skipped, while ShowCmd below still applies.
    const qint64 width = qint64(p.Right) - p.Left, height = qint64(p.Bottom) - p.Top;
    if (width > 0 && height > 0 && width <= QWIDGETSIZE_MAX && height <= QWIDGETSIZE_MAX) {
        const QRect r(p.Left, p.Top, int(width), int(height));
        const Qt::WindowStates state = window->windowState();
        const Qt::WindowStates enlarged = Qt::WindowMaximized | Qt::WindowFullScreen;
        if (state & enlarged) {
            // The restored geometry of an enlarged window is set by leaving that state briefly.
            window->setWindowState(state & ~enlarged);
            window->setGeometry(r);
            window->setWindowState(state);
        } else {
            window->setGeometry(r);
        }
    }
    // Comes after the geometry, so that a hidden window appears in its place. A number not listed
    // leaves the window's visibility as it is.
    switch (p.ShowCmd) {
    case 1:
    case 4:
    case 9:
        window->showNormal();
        break;
    case 2:
    case 6:
    case 7:
        window->showMinimized();
        break;
    case 3:
        window->showMaximized();
        break;
    case 5:
    case 8:
        window->show();
        break;
    default:
        break;
    }
}

} // namespace ObjectModel

TCollection::TCollection(TItemFactory factory, QObject* parent)
    : QObject(parent), FFactory(std::move(factory)) {}

TCollection::~TCollection() {
    // Items are children; they go with the collection.
    FItems.clear();
}

// The collection takes ownership by becoming the parent. Changed comes after the item is in the
// list, so a slot finds it there. A factory that returns null leaves the collection as it was and
// sends no signal.
QObject* TCollection::Add() {
    QObject* item = FFactory ? FFactory(this) : new QObject;
    if (!item)
        return nullptr;
    item->setParent(this);
    FItems.append(item);
    DoChanged();
    return item;
}

void TCollection::Delete(int index) {
    if (index < 0 || index >= FItems.size())
        return;
    delete FItems.takeAt(index);
    DoChanged();
}

void TCollection::Clear() {
    if (FItems.isEmpty())
        return;
    // The update pair turns the removals into one Changed, sent once the list is empty; within an
    // outer update it waits for that one's end. A collection that was already empty sends none.
    BeginUpdate();
    while (!FItems.isEmpty())
        delete FItems.takeLast();
    FPending = true;
    EndUpdate();
}

void TCollection::BeginUpdate() {
    ++FUpdateCount;
}

void TCollection::EndUpdate() {
    // An EndUpdate() without its BeginUpdate() is ignored: with a count of -1 the next
    // BeginUpdate() would reach 0 and hold nothing back.
    if (FUpdateCount == 0)
        return;
    if (--FUpdateCount == 0 && FPending) {
        // Cleared before the signal, so a slot that changes the collection in an update of its own
        // starts with a fresh mark.
        FPending = false;
        emit Changed();
    }
}

void TCollection::DoChanged() {
    if (FUpdateCount > 0)
        FPending = true;
    else
        emit Changed();
}
