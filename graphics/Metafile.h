// Metafiles (WMF, placeable or plain, and EMF): the class library's metafile graphic on our
// own player.
#pragma once

#include <memory>
#include <vector>

#include "graphics/Bitmap.h"
#include "graphics/Graphics.h"

struct TMetafileHeaderInfo;

class TMetafile : public TFileGraphic {
 public:
  TMetafile();
  ~TMetafile() override;
  std::string ClassName() const override { return "TMetafile"; }

  // Plays the records into rect: the picture's frame fills it. Aliased, and only what the
  // records draw changes: there is no background, which frame import relies on to find
  // the transparent parts (it draws on white and on black and compares).
  void Draw(TCanvas* canvas, const TRect& rect) override;
  bool GetEmpty() override { return data_.empty() || width_ <= 0 || height_ <= 0; }
  // The size on the screen, 96 pixels per inch.
  int GetWidth() override { return width_; }
  int GetHeight() override { return height_; }
  void SetWidth(int value) override;
  void SetHeight(int value) override;
  bool GetTransparent() override { return true; }

  // Checks the header and that the records chain to an end record inside the file;
  // EInvalidGraphic otherwise, leaving the metafile as it was.
  void LoadFromStream(TStream& stream) override;
  void Assign(TPersistent* source) override;
  // CF_ENHMETAFILE carries EMF bytes, CF_METAFILEPICT WMF bytes.
  void LoadFromClipboardFormat(uint16_t format, const std::vector<uint8_t>& data, HPALETTE palette) override;
  void SaveToClipboardFormat(uint16_t& format, std::vector<uint8_t>& data, HPALETTE& palette) override;

  // picture: the metafile drawn on white at its own size, 24 bits per pixel; mask: a 1-bit
  // bitmap of that size, set (white) where the drawing leaves its background showing, that
  // is where it would differ drawn on black. Each band is played on white and on black, so
  // no second picture of the whole size is made.
  void DrawWithMask(TBitmap& picture, TBitmap& mask);

  bool Enhanced() const;
  const std::vector<uint8_t>& Data() const { return data_; }

 protected:
  // A bitmap receives the metafile drawn on white at its own size, 24 bits per pixel.
  void AssignTo(TPersistent* dest) override;

 private:
  std::unique_ptr<TMetafileHeaderInfo> info_;  // never null
  int width_ = 0, height_ = 0;
};
