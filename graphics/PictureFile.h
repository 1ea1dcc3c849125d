// Pictures of any registered format, loaded by file extension.
#pragma once

#include <memory>
#include <string>

#include "graphics/Graphics.h"

// A new graphic of the class registered for the file's extension, loaded from the whole
// file; EInvalidGraphic when no class is registered for it.
std::unique_ptr<TGraphic> LoadPictureFile(const std::string& fileName);

// Loads any registered picture, draws it at its own size on a white 24-bit bitmap and writes
// that as a BMP file (through a temporary file and a rename).
void RenderPictureToBMP(const std::string& in, const std::string& out);
