/*
 * Keeps a JPEG picture in two forms: the stream's bytes in data_, and the decoded bitmap_ that
 * drawing, copying and the clipboard use. Loading and assigning set both together so that they
 * stay in step, then call Changed last, when a listener can already see the new state.
 */
#include "graphics/JPEGImage.h"

#include "graphics/Canvas.h"
#include "codecs/JPEGDecoder.h"

TJPEGImage::TJPEGImage() = default;
TJPEGImage::~TJPEGImage() = default;

void TJPEGImage::LoadFromStream(TStream& stream) {
  std::vector<uint8_t> bytes = ReadRestOfStream(stream, "JPEG error: stream error");
  auto bitmap = std::make_unique<TBitmap>();
  TDecodedImage decoded = DecodeJPEGData(bytes.data(), bytes.size(), ScreenIsPaletteDisplay());
  // Taken out first, because the conversion on the next line is given the decoded image to
  // consume.
  std::vector<std::string> warnings = std::move(decoded.Warnings);
  DecodedImageToBitmap(std::move(decoded), *bitmap);
  // Members change only from here on, so an exception while reading, decoding or converting leaves
  // them untouched.
  bitmap_ = std::move(bitmap);
  data_ = std::move(bytes);
  SetLoadWarnings(std::move(warnings));
  Changed(this);
}

void TJPEGImage::Assign(TPersistent* source) {
  if (source == this) return;
  if (source == nullptr) {
    bitmap_.reset();
    data_.clear();
    Changed(this);
    return;
  }
  if (auto* j = dynamic_cast<TJPEGImage*>(source)) {
    data_ = j->data_;
    SetLoadWarnings(j->LoadWarnings());
    bitmap_.reset();
    if (j->bitmap_) {
      bitmap_ = std::make_unique<TBitmap>();
      bitmap_->Assign(j->bitmap_.get());
    }
    Changed(this);
    return;
  }
  TGraphic::Assign(source);
}

void TJPEGImage::AssignTo(TPersistent* dest) {
  if (auto* b = dynamic_cast<TBitmap*>(dest)) {
    b->Assign(bitmap_.get());
    return;
  }
  TGraphic::AssignTo(dest);
}

void TJPEGImage::SaveToClipboardFormat(uint16_t& format, std::vector<uint8_t>& data, HPALETTE& palette) {
  if (bitmap_) bitmap_->SaveToClipboardFormat(format, data, palette);
}

void TJPEGImage::Draw(TCanvas* canvas, const TRect& rect) {
  if (canvas && bitmap_) bitmap_->Draw(canvas, rect);
}
