// JPEG decoding through libjpeg's release-6 interface. Fatal library errors long-jump back
// into DecodeJPEGData's own frame (only C frames are skipped) and become EInvalidGraphic
// there, with the library's own message.
#include <algorithm>
#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <limits>
#include <new>

#include <jpeglib.h>
#include <jerror.h>

#include "codecs/JPEGDecoder.h"
#include "runtime/WorkBudget.h"

namespace {
struct Warnings;

struct ErrorManager {
  jpeg_error_mgr pub;
  jmp_buf jump;
  char message[JMSG_LENGTH_MAX];
  Warnings* warnings;
  bool refused;  // the message is the whole refusal, not a library error
};

void OnFatal(j_common_ptr cinfo) {
  auto* err = reinterpret_cast<ErrorManager*>(cinfo->err);
  (*cinfo->err->format_message)(cinfo, err->message);
  longjmp(err->jump, 1);
}

// Warnings (corrupt entropy data, premature end) are not fatal: the library fills what is
// missing and the picture is shown as far as it goes, as image viewers do, but the picture
// carries them, so that what was filled in does not pass in silence. Level -1 is a warning;
// higher levels are trace messages.
struct Warnings {
  TDecodedImage* image = nullptr;
  bool endOfData = false;  // the data ran out: the library fills the rest
};

void OnMessage(j_common_ptr cinfo, int level) {
  if (level >= 0) return;
  auto* err = reinterpret_cast<ErrorManager*>(cinfo->err);
  // The data has ended when the source runs dry, or when the scan stops at the end marker.
  const int code = cinfo->err->msg_code;
  if (code == JWRN_JPEG_EOF ||
      (code == JWRN_HIT_MARKER && cinfo->is_decompressor &&
       reinterpret_cast<j_decompress_ptr>(cinfo)->unread_marker == JPEG_EOI))
    err->warnings->endOfData = true;
  char text[JMSG_LENGTH_MAX];
  (*cinfo->err->format_message)(cinfo, text);
  // Called from inside the library: nothing may throw back through its C frames.
  try {
    err->warnings->image->AddWarning(text);
  } catch (...) {
  }
}

struct Progress {
  jpeg_progress_mgr pub;
  int chargedScan;  // the last scan whose work is charged
};

// Hostile progressive files can hold thousands of tiny scans, each a pass over the whole
// coefficient buffer; real files have a few dozen at most.
constexpr int kMaxScans = 500;

// What decoding costs, in plain pixel writes (about 0.45 ns here), measured on photographs and
// on hostile files: each byte of entropy-coded data (five times as much in a progressive file,
// whose refinement scans decode bit by bit), each 8 x 8 block a scan passes over even when it
// holds nothing, each scan's own setup, and each pixel of the output pass. The data's bytes and
// the output are charged before decoding starts, each scan before it is read.
constexpr uint64_t kSequentialByteWork = 24;
constexpr uint64_t kProgressiveByteWork = 112;
constexpr uint64_t kScanBlockWork = 12;
constexpr uint64_t kScanWork = 10000;
constexpr uint64_t kOutputPixelWork = 10;

// Charges the scan the library is about to read; false with the refusal's message when the
// operation cannot afford it.
bool ChargeScan(j_decompress_ptr d, char* message, size_t size) {
  uint64_t blocks = 0;
  for (int i = 0; i < d->comps_in_scan; ++i) {
    const jpeg_component_info* c = d->cur_comp_info[i];
    if (c != nullptr) blocks += uint64_t{c->width_in_blocks} * c->height_in_blocks;
  }
  try {
    ChargeWork(kScanWork + WorkUnits(blocks, kScanBlockWork), "JPEG image too complex to decode");
    return true;
  } catch (const std::exception& e) {
    std::snprintf(message, size, "%s", e.what());
    return false;
  }
}

void OnProgress(j_common_ptr cinfo) {
  if (!cinfo->is_decompressor) return;
  auto* d = reinterpret_cast<j_decompress_ptr>(cinfo);
  auto* err = reinterpret_cast<ErrorManager*>(cinfo->err);
  auto* progress = reinterpret_cast<Progress*>(cinfo->progress);
  if (d->input_scan_number > kMaxScans) {
    std::snprintf(err->message, sizeof err->message, "JPEG file has too many scans");
    longjmp(err->jump, 1);
  }
  if (d->input_scan_number > progress->chargedScan && d->comps_in_scan > 0) {
    progress->chargedScan = d->input_scan_number;
    if (!ChargeScan(d, err->message, sizeof err->message)) {
      err->refused = true;
      longjmp(err->jump, 1);
    }
  }
}

// Below this many pixels a picture whose data ends early is shown as far as it goes.
constexpr uint64_t kStarvedPictureMinPixels = uint64_t{1} << 24;

struct DecodeState {
  const uint8_t* data;
  size_t size;
  bool toPalette;
  TDecodedImage* out;
  char message[JMSG_LENGTH_MAX];
  bool refused;  // the message is the whole refusal, not a library error
  bool overBudget;  // the refusal is the operation's work budget's
};

// Returns false with state->message set. Holds no object with a destructor, so the long jump
// out of the library skips nothing that C++ would have to clean up.
bool RunDecode(DecodeState* st) {
  jpeg_decompress_struct cinfo;
  ErrorManager err;
  Progress progress;
  Warnings warnings;
  warnings.image = st->out;
  err.warnings = &warnings;
  std::memset(&cinfo, 0, sizeof cinfo);
  cinfo.err = jpeg_std_error(&err.pub);
  err.pub.error_exit = OnFatal;
  err.pub.emit_message = OnMessage;
  err.message[0] = 0;
  err.refused = false;
  if (setjmp(err.jump)) {
    std::snprintf(st->message, sizeof st->message, "%s", err.message);
    st->refused = st->overBudget = err.refused;
    jpeg_destroy_decompress(&cinfo);
    return false;
  }
  jpeg_create_decompress(&cinfo);
  progress.pub.progress_monitor = OnProgress;
  progress.chargedScan = 0;
  cinfo.progress = &progress.pub;
  jpeg_mem_src(&cinfo, const_cast<unsigned char*>(st->data), static_cast<unsigned long>(st->size));
  jpeg_read_header(&cinfo, TRUE);

  const bool cmyk = cinfo.jpeg_color_space == JCS_CMYK || cinfo.jpeg_color_space == JCS_YCCK;
  cinfo.out_color_space = cmyk ? JCS_CMYK : JCS_RGB;
  const bool quantize = st->toPalette && !cmyk;
  if (quantize) {
    cinfo.quantize_colors = TRUE;
    cinfo.two_pass_quantize = TRUE;
    cinfo.dither_mode = JDITHER_FS;
    cinfo.desired_number_of_colors = 256;
  }
  jpeg_calc_output_dimensions(&cinfo);
  const uint64_t w = cinfo.output_width, h = cinfo.output_height;
  if (w == 0 || h == 0 || w > static_cast<uint64_t>(kMaxImageSide) || h > static_cast<uint64_t>(kMaxImageSide) ||
      w * h > kMaxImagePixels) {
    std::snprintf(st->message, sizeof st->message, "JPEG image too large (%llu x %llu pixels)",
                  static_cast<unsigned long long>(w), static_cast<unsigned long long>(h));
    jpeg_destroy_decompress(&cinfo);
    return false;
  }
  // Rows go straight into the decoded image, whose rows a bitmap then takes over: no second
  // copy of a large picture is made. Its memory is taken row by row as they are decoded.
  TDecodedImage& img = *st->out;
  const uint64_t limit = DecodeByteLimit();
  try {
    img.Reserve(static_cast<int32_t>(w), static_cast<int32_t>(h), quantize ? 8 : 24);
  } catch (const EInvalidGraphic& e) {
    std::snprintf(st->message, sizeof st->message, "%s", e.what());
    st->refused = true;
    jpeg_destroy_decompress(&cinfo);
    return false;
  } catch (...) {
    std::snprintf(st->message, sizeof st->message, "%s", "Out of memory for the JPEG image");
    jpeg_destroy_decompress(&cinfo);
    return false;
  }
  // The whole-image coefficient buffer of a progressive file is the other big allocation:
  // together with the rows it stays within the limit, or the library refuses with its own
  // message.
  const uint64_t rowBytes = static_cast<uint64_t>(img.RowBytes) * h;
  cinfo.mem->max_memory_to_use = static_cast<long>(std::min<uint64_t>(
      limit > rowBytes ? limit - rowBytes : 0, static_cast<uint64_t>(std::numeric_limits<long>::max())));
  try {
    const uint64_t byteWork = cinfo.progressive_mode ? kProgressiveByteWork : kSequentialByteWork;
    ChargeWork(WorkUnits(w * h, kOutputPixelWork) + WorkUnits(st->size, byteWork), "JPEG image too complex to decode");
  } catch (const std::exception& e) {
    std::snprintf(st->message, sizeof st->message, "%s", e.what());
    st->refused = st->overBudget = true;
    jpeg_destroy_decompress(&cinfo);
    return false;
  }
  jpeg_start_decompress(&cinfo);
  // A scan that covers only a sliver of what the frame header declares (a few hundred bytes
  // saying 16384 x 16384) would make the library fill hundreds of megabytes with grey: a large
  // picture whose data ends before an eighth of its rows is refused there.
  const bool sequential = !jpeg_has_multiple_scans(&cinfo);
  auto starved = [&](JDIMENSION row) {
    return sequential && warnings.endOfData && w * h > kStarvedPictureMinPixels && uint64_t{row} * 8 < h;
  };
  JSAMPARRAY cmykRow = nullptr;
  if (cmyk) cmykRow = (*cinfo.mem->alloc_sarray)(reinterpret_cast<j_common_ptr>(&cinfo), JPOOL_IMAGE, cinfo.output_width * 4, 1);
  // Photoshop writes CMYK inverted and says so with its Adobe marker.
  const bool inverted = cinfo.saw_Adobe_marker;
  while (cinfo.output_scanline < cinfo.output_height) {
    const JDIMENSION y = cinfo.output_scanline;
    if (starved(y)) {
      std::snprintf(st->message, sizeof st->message, SPictureTooLarge, static_cast<long long>(w), static_cast<long long>(h));
      st->refused = true;
      jpeg_destroy_decompress(&cinfo);
      return false;
    }
    img.AddRows(1);
    uint8_t* row = img.Row(static_cast<int>(y));
    if (cmyk) {
      jpeg_read_scanlines(&cinfo, cmykRow, 1);
      const JSAMPLE* s = cmykRow[0];
      for (JDIMENSION x = 0; x < cinfo.output_width; ++x, s += 4) {
        unsigned c = s[0], m = s[1], yy = s[2], k = s[3];
        if (!inverted) c = 255 - c, m = 255 - m, yy = 255 - yy, k = 255 - k;
        row[3 * x + 0] = static_cast<uint8_t>((yy * k + 127) / 255);
        row[3 * x + 1] = static_cast<uint8_t>((m * k + 127) / 255);
        row[3 * x + 2] = static_cast<uint8_t>((c * k + 127) / 255);
      }
    } else {
      JSAMPROW rows[1] = {row};
      jpeg_read_scanlines(&cinfo, rows, 1);
      if (!quantize)
        for (JDIMENSION x = 0; x < cinfo.output_width; ++x) std::swap(row[3 * x], row[3 * x + 2]);
    }
  }
  if (quantize) {
    // The colour map lives in the library's image pool, gone after finishing.
    const int n = std::min(cinfo.actual_number_of_colors, 256);
    img.Colors.resize(static_cast<size_t>(std::max(n, 0)));
    for (int i = 0; i < n; ++i) {
      const int g = cinfo.out_color_components == 3 ? 1 : 0, b = cinfo.out_color_components == 3 ? 2 : 0;
      img.Colors[static_cast<size_t>(i)] = {cinfo.colormap[0][i], cinfo.colormap[g][i], cinfo.colormap[b][i], 0};
    }
  }
  jpeg_finish_decompress(&cinfo);
  jpeg_destroy_decompress(&cinfo);
  return true;
}
}  // namespace

TDecodedImage DecodeJPEGData(const uint8_t* data, size_t size, bool toPalette) {
  if (size < 3 || data[0] != 0xFF || data[1] != 0xD8) throw EInvalidGraphic("JPEG error: Not a JPEG file");
  TDecodedImage out;
  DecodeState st{data, size, toPalette, &out, {0}, false, false};
  TWorkScope operation;
  if (RunDecode(&st)) return out;
  if (st.overBudget) throw EWorkLimit(st.message);
  throw EInvalidGraphic(st.refused ? std::string(st.message) : std::string("JPEG error: ") + st.message);
}

bool PeekJPEGSize(const uint8_t* data, size_t size, int32_t& width, int32_t& height) {
  // SOF markers carry the size; walk the marker segments up to the first one.
  if (size < 4 || data[0] != 0xFF || data[1] != 0xD8) return false;
  size_t i = 2;
  while (i + 4 <= size) {
    if (data[i] != 0xFF) return false;
    const uint8_t m = data[i + 1];
    if (m == 0xFF) {
      ++i;
      continue;
    }
    const size_t len = (static_cast<size_t>(data[i + 2]) << 8) | data[i + 3];
    if (len < 2) return false;
    if (m >= 0xC0 && m <= 0xCF && m != 0xC4 && m != 0xC8 && m != 0xCC) {
      if (i + 9 > size) return false;
      height = (data[i + 5] << 8) | data[i + 6];
      width = (data[i + 7] << 8) | data[i + 8];
      return true;
    }
    i += 2 + len;
  }
  return false;
}
