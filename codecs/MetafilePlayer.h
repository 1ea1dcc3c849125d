// The player of Windows metafiles (WMF, placeable or plain, and EMF) onto a raster buffer.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "codecs/Raster.h"

struct TMetafileHeaderInfo {
  bool Enhanced = false;
  bool Placeable = false;
  // The picture's size in screen pixels (96 per inch). A header without a size gives way to
  // the window extent (WMF) or the bounds (EMF), then to the box of what the records draw;
  // 0 only for a metafile that draws nothing.
  int Width = 0;
  int Height = 0;
  // WMF: the logical rectangle that stands for the picture (placeable bounding box, or the
  // first window origin and extent). EMF: the frame in device pixels of the reference device.
  double FrameLeft = 0, FrameTop = 0, FrameWidth = 0, FrameHeight = 0;
  // WMF without any window extent, sized by what it draws: the frame is a rectangle of the
  // pixels the records reach at one pixel per logical unit from the window origin.
  bool DeviceFrame = false;
  size_t RecordsOffset = 0;  // where the records start
  int Inch = 0;              // placeable: logical units per inch
  int MillimetersX = 0, MillimetersY = 0;  // EMF: frame in 0.01 mm
};

// Reads the header of a WMF or EMF file; raises EInvalidGraphic when the bytes are neither.
// Plays the records once, drawing nothing, when neither header nor records give a size.
TMetafileHeaderInfo ReadMetafileHeader(const uint8_t* data, size_t size);

// Plays the records so that the picture's frame fills the rectangle (left, top, width,
// height) of buf, in buf's pixels. Nothing is drawn outside buf; pixels that no record draws
// keep their colour and stay untouched. Text is drawn in installed fonts. Damaged records end the
// playback quietly (what was drawn stays); the header was checked when loading. work, when
// given, is shared by the playbacks of one picture (its bands, its backgrounds); past its
// budget EWorkLimit "Metafile too complex to draw".
void PlayMetafile(const uint8_t* data, size_t size, const TMetafileHeaderInfo& info, TRasterBuffer& buf, double left,
                  double top, double width, double height, TRasterWork* work = nullptr);
