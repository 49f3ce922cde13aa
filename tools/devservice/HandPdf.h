#pragma once

// PDF files written out by hand for the service's pages (it has no PDF machinery of its own).

#include <QByteArray>
#include <QList>

// A stream object with its length.
QByteArray PdfStream(const QByteArray& content);
// A whole PDF file of these objects, numbered from 1 in order (the first is the catalog), with
// the cross-reference table and trailer that point at them.
QByteArray PdfOf(const QList<QByteArray>& objects);
