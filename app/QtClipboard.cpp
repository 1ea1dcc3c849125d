/*
 * Carries the core's numbered clipboard formats over Qt's clipboard, which knows MIME types.
 * Writes gather in pending_ and go to the system in one piece when LastClosed runs; reads look at
 * pending_ first, then at the system clipboard. GIF, palette and metafile data pass through as raw
 * bytes, while bitmaps are converted to and from QImage. The public operations hold mutex_ while
 * they work on pending_.
 */
#include "app/QtClipboard.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QImage>
#include <QMimeData>
#include <QPainter>
#include <cstring>

#include "gif/GIFImage.h"
#include "gif/PixelBudget.h"
#include "graphics/Bitmap.h"

namespace {

// Both formats are served by the same Qt image, although Formats lists it as CF_BITMAP alone.
bool isBitmapFormat(uint16_t format) { return format == CF_BITMAP || format == CF_DIB; }

QByteArray toBytes(const std::vector<uint8_t>& data) {
  return QByteArray(reinterpret_cast<const char*>(data.data()), static_cast<qsizetype>(data.size()));
}

std::vector<uint8_t> fromBytes(const QByteArray& bytes) {
  return std::vector<uint8_t>(bytes.begin(), bytes.end());
}

// The bitmap formats carry a BMP file; our own reader decodes it.
QImage imageFromBitmapBytes(uint16_t format, const std::vector<uint8_t>& data) {
  TBitmap bitmap;
  bitmap.LoadFromClipboardFormat(format, data, nullptr);
  // Four bytes per pixel are needed to match the Format_RGB32 view below.
  bitmap.SetPixelFormat(pf32bit);
  // An empty bitmap has no first row to point at, so this comes before ScanLine(0). The QImage
  // built there merely borrows the bitmap's memory; copy() gives it its own pixels before the
  // bitmap is destroyed.
  if (bitmap.Empty()) return {};
  return QImage(bitmap.ScanLine(0), bitmap.Width(), bitmap.Height(), static_cast<qsizetype>(bitmap.RowBytes()),
                QImage::Format_RGB32)
      .copy();
}

std::vector<uint8_t> bitmapBytesFromImage(const QImage& source) {
  // The product is taken in 64 bits because it can pass 32: 40000 x 30000 pixels at 4 bytes are
  // 4,800,000,000.
  if (source.isNull()) return {};
  // Another program's picture may be of any size; it is copied twice on its way in, so one
  // above the pixel budget is refused before that.
  if (static_cast<uint64_t>(source.width()) * static_cast<uint64_t>(source.height()) * 4 > DefaultPixelBudget)
    throw EOutOfMemory("Out of memory");
  // Transparent pixels of another program's image are shown over white.
  QImage image(source.size(), QImage::Format_RGB32);
  image.fill(Qt::white);
  {
    // The inner scope ends the painter before the image's rows are read.
    QPainter p(&image);
    p.drawImage(0, 0, source);
  }
  TBitmap bitmap;
  bitmap.NewImage(pf32bit, image.width(), image.height());
  for (int y = 0; y < image.height(); ++y) {
    uint8_t* row = bitmap.ScanLine(y);
    std::memcpy(row, image.constScanLine(y), static_cast<size_t>(image.width()) * 4);
    // Format_RGB32 keeps 255 in the fourth byte, which would otherwise travel along as if it were
    // alpha.
    for (int x = 0; x < image.width(); ++x) row[4 * x + 3] = 0;
  }
  uint16_t format = 0;
  std::vector<uint8_t> data;
  HPALETTE palette = nullptr;
  // The bitmap chooses the format itself; the choice is dropped, so a request for CF_BITMAP or
  // CF_DIB gets the same bytes.
  bitmap.SaveToClipboardFormat(format, data, palette);
  return data;
}

// Metafiles travel as their file bytes, under the names programs on this platform use.
const char* metafileMime(uint16_t format) {
  if (format == CF_ENHMETAFILE) return "image/x-emf";
  if (format == CF_METAFILEPICT) return "image/x-wmf";
  return nullptr;
}

// What the core calls a format, for one MIME type of the clipboard (0: none).
uint16_t formatOfMime(const QString& mime) {
  if (mime == QLatin1String(kGifMime)) return GIFClipboardFormat;
  if (mime == QLatin1String(kPaletteMime)) return CF_PALETTE;
  if (mime == QLatin1String("image/x-emf") || mime == QLatin1String("image/emf")) return CF_ENHMETAFILE;
  if (mime == QLatin1String("image/x-wmf") || mime == QLatin1String("image/wmf")) return CF_METAFILEPICT;
  // The prefix test has to stay last: "image/gif" and the metafile types begin with "image/" too
  // and would be taken for bitmaps.
  if (mime == QLatin1String("application/x-qt-image") || mime.startsWith(QLatin1String("image/"))) return CF_BITMAP;
  return 0;
}

}  // namespace

TQtClipboard::TQtClipboard() = default;
TQtClipboard::~TQtClipboard() = default;

void TQtClipboard::LastClosed() {
  // Null means nothing was written or cleared while open, so the system clipboard keeps its
  // contents.
  if (!pending_) return;
  // Everything placed while open reaches the system clipboard together.
  if (QClipboard* board = QGuiApplication::clipboard()) board->setMimeData(pending_.release());
  // After the hand-over the system clipboard owns the data and this does nothing; with no
  // clipboard object it discards what was gathered.
  pending_.reset();
}

void TQtClipboard::Clear() {
  std::lock_guard lock(mutex_);
  Open();
  // The empty object replaces the old contents at the last Close. Inside an outer Open, a
  // following SetData finds it and adds to it, so the old formats are not copied back.
  pending_ = std::make_unique<QMimeData>();
  Close();
}

const QMimeData* TQtClipboard::Source() {
  // While something is pending, reads see it rather than the system clipboard. The pointer stays
  // owned by pending_ or Qt, so callers use it under the lock and do not keep it.
  if (pending_) return pending_.get();
  QClipboard* board = QGuiApplication::clipboard();
  return board ? board->mimeData() : nullptr;
}

bool TQtClipboard::SetData(uint16_t format, const std::vector<uint8_t>& data) {
  if (format == 0 || format == CF_PICTURE || data.empty()) return false;
  std::lock_guard lock(mutex_);
  Open();
  // Closes on every way out, exceptions included. It is declared after the lock, so it is
  // destroyed first and Close runs with the mutex still held.
  struct CloseScope {
    TQtClipboard* c;
    ~CloseScope() { c->Close(); }
  } close{this};
  if (!pending_) {
    // Adding to what the clipboard holds, as the system clipboard does between Open and Close.
    pending_ = std::make_unique<QMimeData>();
    if (QClipboard* board = QGuiApplication::clipboard())
      if (const QMimeData* current = board->mimeData()) {
        // The system clipboard is replaced as a whole, so formats not copied here would be lost.
        // The Qt image type is skipped because the picture is carried over as image data instead.
        for (const QString& f : current->formats())
          if (f != QLatin1String("application/x-qt-image")) pending_->setData(f, current->data(f));
        if (current->hasImage()) pending_->setImageData(current->imageData());
      }
  }
  if (format == GIFClipboardFormat && GIFClipboardFormat != 0) {
    pending_->setData(kGifMime, toBytes(data));
    return true;
  }
  if (format == CF_PALETTE) {
    pending_->setData(kPaletteMime, toBytes(data));
    return true;
  }
  if (const char* mime = metafileMime(format)) {
    pending_->setData(mime, toBytes(data));
    return true;
  }
  if (isBitmapFormat(format)) {
    QImage image;
    try {
      image = imageFromBitmapBytes(format, data);
    } catch (const std::exception&) {
      // Bytes the bitmap reader rejects are reported as not stored rather than thrown to the
      // caller.
      return false;
    }
    if (image.isNull()) return false;
    pending_->setImageData(image);
    return true;
  }
  return false;
}

std::vector<uint8_t> TQtClipboard::GetData(uint16_t format) {
  std::lock_guard lock(mutex_);
  const QMimeData* data = Source();
  if (data == nullptr) return {};
  // While GIFClipboardFormat is 0, a request for format 0 must not match it.
  if (format == GIFClipboardFormat && GIFClipboardFormat != 0) return fromBytes(data->data(kGifMime));
  if (format == CF_PALETTE) return fromBytes(data->data(kPaletteMime));
  if (const char* mime = metafileMime(format)) {
    // Programs use two names for each metafile kind, so the names on offer are searched for one
    // that maps to this format: "image/emf" answers CF_ENHMETAFILE as well as "image/x-emf" does.
    for (const QString& f : data->formats())
      if (formatOfMime(f) == format) return fromBytes(data->data(f));
    return fromBytes(data->data(mime));
  }
  if (isBitmapFormat(format) && data->hasImage()) return bitmapBytesFromImage(qvariant_cast<QImage>(data->imageData()));
  return {};
}

std::vector<uint16_t> TQtClipboard::Formats() {
  std::lock_guard lock(mutex_);
  std::vector<uint16_t> out;
  const QMimeData* data = Source();
  if (data == nullptr) return out;
  for (const QString& mime : data->formats()) {
    const uint16_t f = formatOfMime(mime);
    // Several types may map to one format: "image/png" followed by "image/bmp" gives a single
    // CF_BITMAP, at the place of the first.
    if (f == 0 || std::find(out.begin(), out.end(), f) != out.end()) continue;
    // An image type Qt cannot decode is no bitmap.
    if (f == CF_BITMAP && !data->hasImage()) continue;
    out.push_back(f);
  }
  return out;
}

void InstallQtClipboard() { SetClipboard(std::make_unique<TQtClipboard>()); }

void RemoveQtClipboard() { SetClipboard(nullptr); }
