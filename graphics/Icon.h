// Icons: the class library's icon graphic on our icon-file reader.
#pragma once

#include <memory>
#include <vector>

#include "graphics/Bitmap.h"
#include "graphics/Canvas.h"
#include "graphics/Graphics.h"

// Messages this module raises.
inline constexpr const char* SIconSizeChange = "Cannot change the size of an icon";

class TIcon;
using HICON = TIcon*;

struct TIconInfo {
  bool fIcon = true;
  uint32_t xHotspot = 0, yHotspot = 0;
  HBITMAP hbmMask = nullptr;   // 1-bit, 1 = transparent; owned by the caller
  HBITMAP hbmColor = nullptr;  // the colour image; owned by the caller
};

class TIcon : public TFileGraphic {
 public:
  TIcon();
  ~TIcon() override;
  std::string ClassName() const override { return "TIcon"; }

  // Drawn through its mask: where the mask is 1 the destination stays, elsewhere the image is
  // copied (stretched into rect).
  void Draw(TCanvas* canvas, const TRect& rect) override;
  bool GetEmpty() override { return image_ == nullptr; }
  int GetWidth() override { return image_ ? image_->Width() : 0; }
  int GetHeight() override { return image_ ? image_->Height() : 0; }
  // An icon's size comes from its file: "Cannot change the size of an icon".
  void SetWidth(int value) override;
  void SetHeight(int value) override;
  bool GetTransparent() override { return true; }

  void LoadFromStream(TStream& stream) override;
  void Assign(TPersistent* source) override;
  // The clipboard takes the icon as a bitmap: drawn on white at its own size, as AssignTo makes it.
  void SaveToClipboardFormat(uint16_t& format, std::vector<uint8_t>& data, HPALETTE& palette) override;

  HICON Handle() { return image_ ? this : nullptr; }
  // The image and its AND mask (1-bit, 1 = transparent), owned by the icon; null when empty.
  TBitmap* ImageBitmap() { return image_.get(); }
  TBitmap* MaskBitmap() { return mask_.get(); }

 protected:
  // A bitmap receives the icon drawn on white at its own size, 24 bits per pixel.
  void AssignTo(TPersistent* dest) override;

 private:
  std::unique_ptr<TBitmap> image_, mask_;
};

// Copies of the icon's mask and image; false for a null or empty icon.
bool GetIconInfo(HICON icon, TIconInfo* info);
