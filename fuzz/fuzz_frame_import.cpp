// Pictures becoming GIF frames and frames becoming bitmaps. The first byte picks the reader
// (BMP, icon, JPEG, WMF, EMF or GIF) and the conversion settings, the rest is the file. A picture
// that loads is turned into a GIF with TGIFImage::Assign, every frame is rendered plain and
// dithered, the composite bitmap is drawn tiled and see-through, and the image is written.
#include <cstddef>
#include <cstdint>
#include <memory>

#include "fuzz/PictureInput.h"
#include "gif/GIFImage.h"
#include "graphics/Canvas.h"
#include "graphics/Graphics.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  static const char* const kExtensions[] = {"bmp", "ico", "jpg", "wmf", "emf", "gif"};
  const uint8_t selector = data[0];
  TMemoryStream stream;
  fuzzinput::FillStream(stream, data + 1, size - 1);
  try {
    TGIFImage image;
    image.PaletteKind = static_cast<TPaletteKind>((selector >> 3) % 10);
    image.DitherKind = (selector & 0x80) ? dkFloydSteinberg : dkNearest;
    const char* ext = kExtensions[(selector & 7) % 6];
    if (ext[0] == 'g') {
      image.LoadFromStream(stream);
    } else {
      const TPicture::FileFormat* format = TPicture::FindFileFormat(ext);
      if (format == nullptr) return 0;
      std::unique_ptr<TGraphic> picture = format->Create();
      picture->LoadFromStream(stream);
      // Keep each run quick: the readers guard sizes themselves.
      if (int64_t(picture->GetWidth()) * picture->GetHeight() > 512 * 512) return 0;
      image.Assign(picture.get());
    }
    if (int64_t(image.GetWidth()) * image.GetHeight() > 1024 * 1024) return 0;
    int64_t pixels = 0;
    for (int i = 0; i < image.Frames().Count(); ++i)
      pixels += int64_t(image.Frames().FrameAt(i)->Width()) * image.Frames().FrameAt(i)->Height();
    if (pixels > 1024 * 1024) return 0;
    for (bool dither : {false, true}) {
      image.PaintOptions = dither ? poDithered : 0;
      for (int i = 0; i < image.Frames().Count(); ++i) {
        TGIFSubImage* frame = image.Frames().FrameAt(i);
        frame->DropBitmap();
        frame->DropMask();
        frame->FrameBitmap();
        frame->MaskReady();
      }
    }
    if (image.Frames().Count() > 0) {
      TBitmap target;
      target.SetSize(40, 30);
      image.Frames().FrameAt(0)->DrawFrame(target.Canvas(), TRect{-3, -2, 37, 28}, true, true);
      image.Frames().FrameAt(0)->DrawFrame(target.Canvas(), TRect{0, 0, 80, 60}, true, false);
      TBitmap copy;
      copy.Assign(&image);
    }
    TMemoryStream out;
    image.SaveToStream(out);
  } catch (const Exception&) {
  }
  return 0;
}
