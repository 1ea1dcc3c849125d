// Pictures of any registered format, loaded by file extension.
#pragma once

#include <memory>
#include <string>

#include "graphics/Graphics.h"

class TBitmap;

// A new graphic of the class registered for fileName's extension, loaded from stream (from its
// start); EInvalidGraphic when no class is registered for it.
std::unique_ptr<TGraphic> LoadPicture(const std::string& fileName, TStream& stream);
// The same, read from the whole file.
std::unique_ptr<TGraphic> LoadPictureFile(const std::string& fileName);

// Writes bitmap as a BMP file (through a temporary file and a rename).
void SaveBitmapFile(TBitmap& bitmap, const std::string& fileName);

// Loads any registered picture, draws it on white and writes that as a BMP file.
void RenderPictureToBMP(const std::string& in, const std::string& out);
