#pragma once

#include "platform/core/Component.h"
#include "platform/core/Stream.h"

// A small self-describing binary form of published properties.
//
// Property list: entries of name length (uint8, 1-255), name, variant kind (uint8, a TVarType)
// and value, ended by a zero byte. Values: nothing for empty and null; int64 for the integer
// kinds, Boolean (0/1) and currency (scaled); a double for Single, Double and Date; int32 byte
// count and bytes for String; int32 unit count and UTF-16LE units for OleStr. All little-endian.
//
// Component stream: the four bytes "VCS1", the class name and the component's name (each as
// uint8 length and bytes), then the property list.

// EWriteError when a name does not fit.
void WritePropertyList(TStream& Stream, const TPersistent& Instance);
// Sets each property read; EReadError when the list is cut short, malformed or names a property
// that Instance does not have.
void ReadPropertyList(TStream& Stream, TPersistent& Instance);

void WriteComponentStream(TStream& Stream, const TComponent& Instance);
// Reads into Instance (which takes the stored name) and returns it; EReadError as above, and
// for a stream that does not start with a component (an empty one included).
TComponent* ReadComponentStream(TStream& Stream, TComponent* Instance);
