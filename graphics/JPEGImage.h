// JPEG pictures: the class library's JPEG graphic on libjpeg.
#pragma once

#include <memory>
#include <vector>

#include "graphics/Bitmap.h"
#include "graphics/Graphics.h"

class TJPEGImage : public TFileGraphic {
 public:
  TJPEGImage();
  ~TJPEGImage() override;
  std::string ClassName() const override { return "TJPEGImage"; }

  void Draw(TCanvas* canvas, const TRect& rect) override;
  bool GetEmpty() override { return bitmap_ == nullptr; }
  int GetWidth() override { return bitmap_ ? bitmap_->Width() : 0; }
  int GetHeight() override { return bitmap_ ? bitmap_->Height() : 0; }
  // A JPEG picture keeps the size of its file.
  void SetWidth(int) override {}
  void SetHeight(int) override {}
  HPALETTE GetPalette() override { return bitmap_ ? bitmap_->GetPalette() : nullptr; }

  // Decodes at once: 24 bits per pixel, or 8 through libjpeg's two-pass quantizer on a
  // palette display (ScreenIsPaletteDisplay). Bad data raises EInvalidGraphic with the
  // library's message and leaves the picture as it was.
  void LoadFromStream(TStream& stream) override;
  void Assign(TPersistent* source) override;
  // The clipboard takes the decoded picture as a bitmap, as other programs paste it.
  void SaveToClipboardFormat(uint16_t& format, std::vector<uint8_t>& data, HPALETTE& palette) override;

  // The decoded picture, owned by the JPEG image; null when empty.
  TBitmap* Bitmap() { return bitmap_.get(); }

 protected:
  // A bitmap receives a copy of the decoded picture.
  void AssignTo(TPersistent* dest) override;

 private:
  std::unique_ptr<TBitmap> bitmap_;
};
