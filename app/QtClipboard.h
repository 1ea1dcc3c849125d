// The core's clipboard on QClipboard: the GIF clipboard format travels as "image/gif" bytes,
// bitmaps as an image (so other programs paste it), metafiles as "image/x-emf" or "image/x-wmf"
// bytes, a palette in a private format. Formats are
// listed in the clipboard's own order, so a paste takes the first one the picture registry reads.
#pragma once

#include <memory>

#include "graphics/Clipboard.h"

class QMimeData;

inline constexpr const char* kGifMime = "image/gif";
inline constexpr const char* kPaletteMime = "application/x-ombrin-palette";

class TQtClipboard : public TClipboard {
 public:
  TQtClipboard();
  ~TQtClipboard() override;
  void Clear() override;
  bool SetData(uint16_t format, const std::vector<uint8_t>& data) override;
  std::vector<uint8_t> GetData(uint16_t format) override;
  std::vector<uint16_t> Formats() override;

 protected:
  void LastClosed() override;

 private:
  const QMimeData* Source();
  std::unique_ptr<QMimeData> pending_;  // written while open, handed over at the last Close
};

// Installs a TQtClipboard as the core's clipboard (after the application object exists).
void InstallQtClipboard();
// Puts the in-memory clipboard back (before the application object goes).
void RemoveQtClipboard();
