#include "graphics/Icon.h"

#include <cstring>

#include "codecs/IconDecoder.h"

TIcon::TIcon() = default;
TIcon::~TIcon() = default;

void TIcon::SetWidth(int value) {
  if (value != GetWidth()) throw EInvalidGraphicOperation(SIconSizeChange);
}
void TIcon::SetHeight(int value) {
  if (value != GetHeight()) throw EInvalidGraphicOperation(SIconSizeChange);
}

void TIcon::LoadFromStream(TStream& stream) {
  std::vector<uint8_t> bytes = ReadRestOfStream(stream, "Invalid icon: stream error");
  TDecodedIcon icon = DecodeIconData(bytes.data(), bytes.size());
  // Pictures with alpha are drawn through the mask made from it, so their colour under the
  // transparent pixels must not show through the XOR step.
  if (icon.Image.BitCount == 32 && icon.Image.HasAlpha)
    for (int y = 0; y < icon.Image.Height; ++y) {
      const uint8_t* m = icon.Mask.data() + icon.MaskRowBytes * static_cast<size_t>(y);
      uint8_t* r = icon.Image.Row(y);
      for (int x = 0; x < icon.Image.Width; ++x)
        if ((m[x >> 3] >> (7 - (x & 7))) & 1) std::memset(r + 4 * x, 0, 4);
    }
  auto image = std::make_unique<TBitmap>();
  DecodedImageToBitmap(icon.Image, *image);
  auto mask = std::make_unique<TBitmap>();
  mask->NewImage(pf1bit, icon.Image.Width, icon.Image.Height);
  mask->SetMonochrome(true);
  for (int y = 0; y < icon.Image.Height; ++y) {
    uint8_t* row = const_cast<uint8_t*>(static_cast<const TBitmap&>(*mask).ScanLine(y));
    std::memcpy(row, icon.Mask.data() + icon.MaskRowBytes * static_cast<size_t>(y),
                std::min(icon.MaskRowBytes, mask->RowBytes()));
  }
  image_ = std::move(image);
  mask_ = std::move(mask);
  data_ = std::move(bytes);
  Changed(this);
}

void TIcon::Assign(TPersistent* source) {
  if (source == this) return;
  if (source == nullptr) {
    image_.reset();
    mask_.reset();
    data_.clear();
    Changed(this);
    return;
  }
  if (auto* icon = dynamic_cast<TIcon*>(source)) {
    data_ = icon->data_;
    image_.reset();
    mask_.reset();
    if (icon->image_) {
      image_ = std::make_unique<TBitmap>();
      image_->Assign(icon->image_.get());
      mask_ = std::make_unique<TBitmap>();
      mask_->Assign(icon->mask_.get());
    }
    Changed(this);
    return;
  }
  TGraphic::Assign(source);
}

void TIcon::AssignTo(TPersistent* dest) {
  if (auto* b = dynamic_cast<TBitmap*>(dest)) {
    DrawOnWhite(*this, *b);
    return;
  }
  TGraphic::AssignTo(dest);
}

void TIcon::SaveToClipboardFormat(uint16_t& format, std::vector<uint8_t>& data, HPALETTE& palette) {
  if (GetEmpty()) return;
  TBitmap bitmap;
  AssignTo(&bitmap);
  bitmap.SaveToClipboardFormat(format, data, palette);
  palette = nullptr;  // the bitmap is 24 bits and goes with it
}

void TIcon::Draw(TCanvas* canvas, const TRect& rect) {
  if (!canvas || GetEmpty()) return;
  // Where the mask is set the destination stays, whatever the image holds there: an AND and
  // XOR pair would show a colour left under the mask (some icons keep one) as a coloured box.
  // A black-and-white image takes the canvas's text and background colours: black and white.
  const TColor text = canvas->TextColor, bk = canvas->BkColor;
  canvas->TextColor = clBlack;
  canvas->BkColor = clWhite;
  MaskedStretchCopy(canvas, rect, image_.get(), Rect(0, 0, GetWidth(), GetHeight()), mask_.get());
  canvas->TextColor = text;
  canvas->BkColor = bk;
}

bool GetIconInfo(HICON icon, TIconInfo* info) {
  if (icon == nullptr || info == nullptr || icon->GetEmpty()) return false;
  auto mask = std::make_unique<TBitmap>();
  mask->Assign(icon->MaskBitmap());
  auto color = std::make_unique<TBitmap>();
  color->Assign(icon->ImageBitmap());
  info->fIcon = true;
  info->xHotspot = static_cast<uint32_t>(icon->Width() / 2);
  info->yHotspot = static_cast<uint32_t>(icon->Height() / 2);
  info->hbmMask = mask.release();
  info->hbmColor = color.release();
  return true;
}
