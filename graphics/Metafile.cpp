/*
 * Holds a metafile as its raw bytes, the header parsed from them and a size, and plays the bytes
 * again whenever pixels are needed. Loading and assigning replace the three together, while the
 * size setters change only the size and leave bytes and header alone. Draw and DrawWithMask both
 * work in horizontal bands: each band replays the whole record list with its origin shifted, and
 * one work object is passed to every playback of the picture.
 */
#include "graphics/Metafile.h"

#include <algorithm>

#include "codecs/MetafilePlayer.h"
#include "graphics/Canvas.h"

TMetafile::TMetafile() : info_(std::make_unique<TMetafileHeaderInfo>()) {}
TMetafile::~TMetafile() = default;

bool TMetafile::Enhanced() const { return info_->Enhanced; }

void TMetafile::SetWidth(int value) {
  // A negative size is ignored. Zero is accepted and makes GetEmpty true although the bytes are
  // still held.
  if (value != width_ && value >= 0) {
    width_ = value;
    Changed(this);
  }
}

void TMetafile::SetHeight(int value) {
  if (value != height_ && value >= 0) {
    height_ = value;
    Changed(this);
  }
}

void TMetafile::LoadFromStream(TStream& stream) {
  std::vector<uint8_t> bytes = ReadRestOfStream(stream, "Invalid metafile: stream error");
  // Parsed before any member changes, so a rejected header leaves the old metafile in place.
  const TMetafileHeaderInfo info = ReadMetafileHeader(bytes.data(), bytes.size());
  data_ = std::move(bytes);
  *info_ = info;
  width_ = info.Width;
  height_ = info.Height;
  Changed(this);
}

void TMetafile::Assign(TPersistent* source) {
  if (source == this) return;
  if (source == nullptr) {
    data_.clear();
    *info_ = {};
    width_ = height_ = 0;
    Changed(this);
    return;
  }
  if (auto* m = dynamic_cast<TMetafile*>(source)) {
    data_ = m->data_;
    *info_ = *m->info_;
    width_ = m->width_;
    height_ = m->height_;
    Changed(this);
    return;
  }
  TGraphic::Assign(source);
}

void TMetafile::AssignTo(TPersistent* dest) {
  if (auto* b = dynamic_cast<TBitmap*>(dest)) {
    DrawOnWhite(*this, *b);
    return;
  }
  TGraphic::AssignTo(dest);
}

void TMetafile::Draw(TCanvas* canvas, const TRect& rect) {
  if (!canvas || GetEmpty() || rect.IsEmpty() || !canvas->Bitmap()) return;
  TRect visible;
  // Only the visible part is clipped to the canvas bitmap. The playback below still gets the full
  // rect, since that sets the scale.
  visible.Left = std::max(rect.Left, 0);
  visible.Top = std::max(rect.Top, 0);
  visible.Right = std::min(rect.Right, canvas->Bitmap()->Width());
  visible.Bottom = std::min(rect.Bottom, canvas->Bitmap()->Height());
  if (visible.IsEmpty()) return;
  // Large pictures are played band by band, each band a full playback clipped to it, so the
  // player's own buffer (5 bytes a pixel) stays small beside the target bitmap.
  constexpr int64_t kBandPixels = int64_t(1) << 22;
  // A visible width of 1920 gives 4194304 / 1920 = 2184 rows a band. The minimum of 1 keeps the
  // loop advancing when a single row exceeds the band size.
  const int bandRows = static_cast<int>(std::max<int64_t>(1, kBandPixels / visible.Width()));
  TRasterBuffer buf;  // one buffer for all bands: fresh large blocks would cost a page fault each page
  TRasterWork work;   // for the whole picture, all bands
  for (int top = visible.Top; top < visible.Bottom; top += bandRows) {
    const TRect band = Rect(visible.Left, top, visible.Right, std::min(visible.Bottom, top + bandRows));
    TRect area;
    ReadCanvasRGB(canvas, band, area, buf.Pixels);
    if (area.IsEmpty()) continue;
    buf.Width = area.Width();
    buf.Height = area.Height();
    // The buffer is reused, so the marks of the previous band have to be cleared before this one
    // is played.
    buf.Touched.assign(buf.Pixels.size(), 0);
    // The origin is rect's corner seen from the area. With rect.Top 10 and area.Top 2194 it is
    // -2184, so the picture's row 2184 lands on the buffer's first row.
    PlayMetafile(data_.data(), data_.size(), *info_, buf, rect.Left - area.Left, rect.Top - area.Top, rect.Width(),
                 rect.Height(), &work);
    WriteCanvasRGB(canvas, area, buf.Pixels.data(), buf.Touched.data());
  }
}

void TMetafile::DrawWithMask(TBitmap& picture, TBitmap& mask) {
  // Both outputs are reset before the empty check, so an empty metafile does not leave an earlier
  // picture in them.
  picture.Assign(nullptr);
  mask.Assign(nullptr);
  if (GetEmpty()) return;
  const int w = width_, h = height_;
  picture.SetPixelFormat(pf24bit);
  picture.SetSize(w, h);
  mask.NewImage(pf1bit, w, h);
  mask.SetMonochrome(true);
  constexpr int64_t BandPixels = int64_t(1) << 21;
  // GetEmpty has ruled out sizes below 1, which the division and the clamp's upper bound depend
  // on. A 1000 by 500 picture could have 2097 rows a band, so it is done in one band of 500.
  const int bandRows = static_cast<int>(std::clamp<int64_t>(BandPixels / w, 1, h));
  TRasterBuffer onWhite, onBlack;
  TRasterWork work;  // for the whole picture, both backgrounds
  for (int top = 0; top < h; top += bandRows) {
    const int rows = std::min(bandRows, h - top);
    onWhite.Resize(w, rows, 0xFFFFFF);
    onBlack.Resize(w, rows, 0);
    PlayMetafile(data_.data(), data_.size(), *info_, onWhite, 0, -top, w, h, &work);
    PlayMetafile(data_.data(), data_.size(), *info_, onBlack, 0, -top, w, h, &work);
    for (int y = 0; y < rows; ++y) {
      const uint32_t* a = onWhite.Pixels.data() + size_t(y) * w;
      const uint32_t* b = onBlack.Pixels.data() + size_t(y) * w;
      uint8_t* p = picture.ScanLine(top + y);
      uint8_t* m = mask.ScanLine(top + y);
      for (int x = 0; x < w; ++x, p += 3) {
        p[0] = a[x] & 0xFF, p[1] = (a[x] >> 8) & 0xFF, p[2] = (a[x] >> 16) & 0xFF;
        // A pixel that differs between the backgrounds was not fully covered by the drawing. The
        // leftmost pixel is the high bit: x = 10 sets 0x20 in byte 1. Bits are set here but never
        // cleared, so the mask has to start out zeroed.
        if (a[x] != b[x]) m[x >> 3] |= static_cast<uint8_t>(0x80 >> (x & 7));
      }
    }
  }
  picture.Changed(&picture);
  mask.Changed(&mask);
}

void TMetafile::LoadFromClipboardFormat(uint16_t format, const std::vector<uint8_t>& data, HPALETTE) {
  // The format only decides whether the data is accepted. Whether it is then treated as enhanced
  // comes from the header in the bytes.
  if ((format != CF_ENHMETAFILE && format != CF_METAFILEPICT) || data.empty())
    throw EInvalidGraphic(SUnsupportedClipboardFormat);
  TMemoryStream stream;
  stream.WriteBuffer(data.data(), static_cast<int64_t>(data.size()));
  stream.SetPosition(0);
  LoadFromStream(stream);
}

void TMetafile::SaveToClipboardFormat(uint16_t& format, std::vector<uint8_t>& data, HPALETTE& palette) {
  // An empty metafile leaves all three output arguments as the caller set them.
  if (GetEmpty()) return;
  format = info_->Enhanced ? CF_ENHMETAFILE : CF_METAFILEPICT;
  data = data_;
  palette = nullptr;
}
