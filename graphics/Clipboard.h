// The clipboard: data by format, as the system clipboard holds it. An interface with a
// settable global instance; the default keeps everything in memory (tests, headless tools),
// and the desktop application installs one on the real clipboard.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

#include "graphics/Graphics.h"

// The pseudo format "any picture the picture-format registry can read".
inline constexpr uint16_t CF_PICTURE = 0xFFFF;

class TClipboard {
 public:
  virtual ~TClipboard() = default;

  // Opening nests: data placed between the outermost Open and Close belongs together. Every
  // call below opens and closes by itself when the clipboard is not open.
  void Open();
  void Close();
  int OpenCount() const { return openCount_; }
  // Empties the clipboard.
  virtual void Clear() = 0;
  // Places data under a format (replacing what that format held); false when refused.
  virtual bool SetData(uint16_t format, const std::vector<uint8_t>& data) = 0;
  // The data of a format, or empty when there is none.
  virtual std::vector<uint8_t> GetData(uint16_t format) = 0;
  // The formats held, in the order they were placed.
  virtual std::vector<uint16_t> Formats() = 0;

  // True when the format is there; CF_PICTURE asks for any format the picture registry knows.
  bool HasFormat(uint16_t format);
  // Clears the clipboard and places a graphic in the formats it offers (a GIF its "GIF Image"
  // bytes beside a bitmap).
  void Assign(TGraphic* graphic);
  // A new graphic from the first format, in the clipboard's order, that the registry knows;
  // null when there is none.
  std::unique_ptr<TGraphic> GetPicture();

 protected:
  // The outermost Close: what was placed while open goes out.
  virtual void LastClosed() {}
  // Guards the clipboard's data and its open count; a holder may call every operation.
  std::recursive_mutex mutex_;

 private:
  int openCount_ = 0;
};

// Keeps the data in memory.
class TMemoryClipboard : public TClipboard {
 public:
  void Clear() override;
  bool SetData(uint16_t format, const std::vector<uint8_t>& data) override;
  std::vector<uint8_t> GetData(uint16_t format) override;
  std::vector<uint16_t> Formats() override;

 private:
  std::vector<std::pair<uint16_t, std::vector<uint8_t>>> items_;
};

// The clipboard in use (a TMemoryClipboard until another is set).
TClipboard* Clipboard();
// Installs another clipboard and returns the previous one (null for the built-in one).
std::unique_ptr<TClipboard> SetClipboard(std::unique_ptr<TClipboard> clipboard);
