// Players for Windows metafiles (WMF, with or without the 22-byte placeable header) and enhanced
// metafiles (EMF) over the device context of GdiDc.h. A metafile's records draw through the same
// calls a program would make: pens, brushes, fonts, the map mode with its window and viewport, lines,
// polylines, polygons, rectangles, round rectangles, ellipses, arcs, chords and pies, text, bit blits
// and device-independent bitmaps, clipping, and saving and restoring the DC state. Enhanced metafiles
// add world transforms, Bezier curves and paths. Records the players do not know are skipped.
//
// The picture's frame (a placeable header's bounding box, an enhanced header's frame) is stretched
// into the destination rectangle. Every length, count and offset is checked against the record
// and the data: a damaged file draws what comes before the damage and never reads outside the data.
// The DC comes back with the state it had (objects, colours, modes, mapping and clipping).
#pragma once

#include <cstddef>

#include "framework/gui/GdiDc.h"

// Dest is in the logical coordinates of DC. False when Data does not begin as a metafile of the
// kind; true when it was played (also when a damaged record stopped the play).
bool PlayWindowsMetafile(HDC DC, const void* Data, size_t Size, const TRect& Dest);
bool PlayEnhancedMetafile(HDC DC, const void* Data, size_t Size, const TRect& Dest);
