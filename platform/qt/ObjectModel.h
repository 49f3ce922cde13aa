#pragma once

#include "platform/core/Stream.h" // EReadError

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QMetaProperty>
#include <QObject>
#include <QString>
#include <QStringList>

#include <functional>

class QWidget;

// The published-property object model that the settings family works against, over QMetaObject.
// Published properties are the Q_PROPERTYs of a class (inherited ones included); names are found
// without regard to letter case, so "Checked" is QCheckBox::checked and "Text" QLineEdit::text.

// How a property's type is handled.
enum TTypeKind {
    tkUnknown,     // a type the model does not handle (QSize, QFont, method pointers, ...)
    tkInteger,     // int, short, uint, ushort, signed/unsigned char as numbers
    tkChar,        // char
    tkWChar,       // QChar, char16_t
    tkEnumeration, // Q_ENUM types and bool (names "False", "True")
    tkFloat,       // double, float; QDateTime, QDate and QTime as day numbers (see below)
    tkString,      // QByteArray: bytes as they are
    tkWString,     // QString: UTF-16
    tkSet,         // Q_FLAG types: members are the single-bit keys, ordinal = bit index
    tkClass,       // pointer to a QObject
    tkVariant,     // QVariant
    tkInt64,       // qint64, quint64, long
    tkStringList,  // QStringList: handled like an object holding a string list
};

namespace ObjectModel {

// The published property Name of Instance: an exact match first, else one whose name equals Name
// without regard to ASCII letter case, the most derived class's first. Invalid when there is none.
QMetaProperty FindProperty(const QObject* instance, QStringView name);
TTypeKind KindOf(const QMetaProperty& prop);

// Ordinal value of an integer, character, enumeration, Boolean or set property.
qint64 GetOrdProp(const QObject* instance, const QMetaProperty& prop);
bool SetOrdProp(QObject* instance, const QMetaProperty& prop, qint64 value);

// Enumerations by name; a Boolean's names are "False" and "True". Names compare without regard
// to ASCII letter case. SetEnumProp leaves the property alone and returns false for a text that
// names no value; GetEnumProp gives "" for a value without a name.
QString GetEnumProp(const QObject* instance, const QMetaProperty& prop);
bool SetEnumProp(QObject* instance, const QMetaProperty& prop, QStringView name);
// Name of the value Value of an enumeration or Boolean property, "" when it has none.
QString EnumName(const QMetaProperty& prop, qint64 value);
// Value of the name, or -1 (with *found false) when the type has none of that name.
qint64 EnumValue(const QMetaProperty& prop, QStringView name, bool* found);

// Sets: "[" the member names in ordinal order joined by "," "]". Reading a text, the enclosing
// brackets are optional, blanks around names are dropped and names that are no member are skipped.
QStringList SetMemberNames(const QMetaProperty& prop); // indexed by ordinal; "" for a gap
QString SetToString(const QMetaProperty& prop, qint64 value);
qint64 StringToSet(const QMetaProperty& prop, QStringView text);
QString GetSetProp(const QObject* instance, const QMetaProperty& prop);
bool SetSetProp(QObject* instance, const QMetaProperty& prop, QStringView text);

// Floating point; a date-time property is read and written as days since 30 December 1899 with
// the time of day as the fraction (local time), within the years 1 to 9999; a day number outside
// them gives an invalid date-time and is not written.
double GetFloatProp(const QObject* instance, const QMetaProperty& prop);
bool SetFloatProp(QObject* instance, const QMetaProperty& prop, double value);
double DateTimeToDays(const QDateTime& value);
QDateTime DaysToDateTime(double days);

QByteArray GetStrProp(const QObject* instance, const QMetaProperty& prop);
bool SetStrProp(QObject* instance, const QMetaProperty& prop, const QByteArray& value);
QString GetWideStrProp(const QObject* instance, const QMetaProperty& prop);
bool SetWideStrProp(QObject* instance, const QMetaProperty& prop, const QString& value);
qint64 GetInt64Prop(const QObject* instance, const QMetaProperty& prop);
bool SetInt64Prop(QObject* instance, const QMetaProperty& prop, qint64 value);
QVariant GetVariantProp(const QObject* instance, const QMetaProperty& prop);
bool SetVariantProp(QObject* instance, const QMetaProperty& prop, const QVariant& value);
QObject* GetObjectProp(const QObject* instance, const QMetaProperty& prop);
bool SetObjectProp(QObject* instance, const QMetaProperty& prop, QObject* value);

// String lists as text: lines joined by CR LF; setting splits at CR LF, LF or CR, and one final
// line break adds no empty line.
QString GetStringListText(const QObject* instance, const QMetaProperty& prop);
bool SetStringListText(QObject* instance, const QMetaProperty& prop, QStringView text);
QString StringListToText(const QStringList& lines);
QStringList TextToStringList(QStringView text);

// Components: QObjects with a name. The components an object owns are its descendants with a
// non-empty object name, not looking into other windows (a window owns what it contains).
// Found by name without regard to ASCII letter case; nullptr when there is none.
QObject* FindComponent(const QObject* owner, QStringView name);
QList<QObject*> OwnedComponents(const QObject* owner);
// The object that owns Component: its nearest ancestor that is a window, else its parent.
QObject* ComponentOwner(const QObject* component);

// An object held by a property is a persistent sub-object (not a component reference) when the
// holder is its parent and it has no name, as a font or a column list belongs to its control.
bool IsPersistentSubObject(const QObject* holder, const QObject* held);

// Property and component streams: a self-describing binary form of an object's published
// properties (the stored, designable, writable ones of the kinds above other than variants and
// objects, and sizes, points, rectangles and colours) and of a component with its named child
// components. Reading raises EReadError for data that is not such a stream; a stored value whose
// property is gone or has another kind now is skipped.
QByteArray WriteProperties(const QObject* instance);
void ReadProperties(QObject* instance, const QByteArray& bytes);
QByteArray WriteComponent(const QObject* instance);
// Reads into Instance and its children of the stored names; returns Instance.
QObject* ReadComponent(QObject* instance, const QByteArray& bytes);

} // namespace ObjectModel

// A collection of items that are QObjects with published properties, owned by the collection and
// made by a factory. Changes between BeginUpdate and EndUpdate are reported once, by Changed.
class TCollection : public QObject {
    Q_OBJECT
public:
    using TItemFactory = std::function<QObject*(TCollection* collection)>;
    explicit TCollection(TItemFactory factory, QObject* parent = nullptr);
    ~TCollection() override;

    int Count() const { return int(FItems.size()); }
    QObject* Item(int index) const { return FItems.value(index); }
    QObject* Add();
    void Delete(int index); // frees the item
    void Clear();
    void BeginUpdate();
    void EndUpdate();

signals:
    void Changed();

private:
    void DoChanged();

    TItemFactory FFactory;
    QList<QObject*> FItems;
    int FUpdateCount = 0;
    bool FPending = false;
};

// The desktop platform's window placement record, mapped onto Qt:
// - Flags: 2 (restore to maximised) when the window is minimised from the maximised state, else 0.
// - ShowCmd: 1 normal, 2 minimised, 3 maximised as read. Written: 0 leaves the visibility and the
//   state alone; 1, 4 and 9 show the window normal; 2, 6 and 7 minimised; 3 maximised; 5 and 8
//   show it in its present state.
// - MinPosition, MaxPosition: Qt has neither; read as -1,-1 and ignored when written.
// - Left, Top, Right, Bottom: the normal (restored) geometry of the window's client area in
//   screen coordinates, as QWidget::geometry() and normalGeometry() give it, so that a form's
//   Left/Top/Width/Height and the placement agree.
struct TWindowPlacement {
    int Flags = 0;
    int ShowCmd = 1;
    int MinX = -1, MinY = -1;
    int MaxX = -1, MaxY = -1;
    int Left = 0, Top = 0, Right = 0, Bottom = 0;
};

namespace ObjectModel {
TWindowPlacement GetWindowPlacement(const QWidget* window);
void SetWindowPlacement(QWidget* window, const TWindowPlacement& placement);
} // namespace ObjectModel
