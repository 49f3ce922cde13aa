// Stored property and component streams come from the settings file: reading any bytes must end
// in properties set or EReadError, never in a crash. What was read then writes a stream that
// reads into a fresh tree and writes again to the same bytes.
#include "FuzzCheck.h"
#include "platform/qt/ObjectModel.h"

#include <QColor>
#include <QDateTime>
#include <QRect>

#include <cstdint>
#include <cstdlib>

// An object with a property of every kind that a property stream carries.
class TFuzzSample : public QObject {
    Q_OBJECT
public:
    enum TShade { shLight, shDark };
    Q_ENUM(TShade)
    enum TStyle { stBold = 1, stItalic = 2 };
    Q_DECLARE_FLAGS(TStyles, TStyle)
    Q_FLAG(TStyles)

    Q_PROPERTY(int count MEMBER FCount)
    Q_PROPERTY(bool flag MEMBER FFlag)
    Q_PROPERTY(TShade shade MEMBER FShade)
    Q_PROPERTY(TStyles styles READ Styles WRITE SetStyles)
    Q_PROPERTY(double ratio MEMBER FRatio)
    Q_PROPERTY(QDateTime stamp MEMBER FStamp)
    Q_PROPERTY(QByteArray raw MEMBER FRaw)
    Q_PROPERTY(QString caption MEMBER FCaption)
    Q_PROPERTY(QStringList lines MEMBER FLines)
    Q_PROPERTY(qint64 big MEMBER FBig)
    Q_PROPERTY(QSize extent MEMBER FExtent)
    Q_PROPERTY(QPoint origin MEMBER FOrigin)
    Q_PROPERTY(QRect area MEMBER FArea)
    Q_PROPERTY(QColor colour MEMBER FColour)

    explicit TFuzzSample(QObject* parent = nullptr) : QObject(parent) {}
    TStyles Styles() const { return FStyles; }
    void SetStyles(TStyles value) { FStyles = value; }

    int FCount = 0;
    bool FFlag = false;
    TShade FShade = shLight;
    TStyles FStyles;
    double FRatio = 0;
    QDateTime FStamp;
    QByteArray FRaw;
    QString FCaption;
    QStringList FLines;
    qint64 FBig = 0;
    QSize FExtent;
    QPoint FOrigin;
    QRect FArea;
    QColor FColour;
};

namespace {

// A root with a child and a grandchild, named as the seeds name them.
struct TTree {
    TFuzzSample Root;
    TTree() {
        Root.setObjectName("root");
        auto* child = new TFuzzSample(&Root);
        child->setObjectName("child");
        auto* grandchild = new TFuzzSample(child);
        grandchild->setObjectName("grandchild");
    }
};

// Reads the bytes (whatever of them reads), writes the tree, and checks that the written stream
// is a fixed point through a fresh tree.
template <typename Read, typename Write>
void CheckRoundTrip(const QByteArray& bytes, Read read, Write write) {
    TTree tree;
    try {
        read(&tree.Root, bytes);
    } catch (const EReadError&) {
    }
    const QByteArray written = write(&tree.Root);
    TTree fresh;
    try {
        read(&fresh.Root, written);
    } catch (const EReadError&) {
        Check(false); // the writer's own stream must read
    }
    Check(write(&fresh.Root) == written);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const QByteArray bytes(reinterpret_cast<const char*>(data), qsizetype(size));
    CheckRoundTrip(
        bytes, [](QObject* o, const QByteArray& b) { ObjectModel::ReadProperties(o, b); },
        [](const QObject* o) { return ObjectModel::WriteProperties(o); });
    CheckRoundTrip(
        bytes, [](QObject* o, const QByteArray& b) { ObjectModel::ReadComponent(o, b); },
        [](const QObject* o) { return ObjectModel::WriteComponent(o); });
    return 0;
}

#include "fuzz_propertystream.moc"
