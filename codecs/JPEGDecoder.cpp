// JPEG decoding through libjpeg's release-6 interface. Fatal library errors long-jump back
// into DecodeJPEGData's own frame (only C frames are skipped) and become EInvalidGraphic
// there, with the library's own message.
#include <algorithm>
#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <new>

#include <jpeglib.h>

#include "codecs/JPEGDecoder.h"

namespace {
struct ErrorManager {
  jpeg_error_mgr pub;
  jmp_buf jump;
  char message[JMSG_LENGTH_MAX];
};

void OnFatal(j_common_ptr cinfo) {
  auto* err = reinterpret_cast<ErrorManager*>(cinfo->err);
  (*cinfo->err->format_message)(cinfo, err->message);
  longjmp(err->jump, 1);
}

// Warnings (corrupt entropy data, premature end) are not fatal: the library fills what is
// missing and the picture is shown as far as it goes, as image viewers do.
void OnMessage(j_common_ptr, int) {}

struct Progress {
  jpeg_progress_mgr pub;
};

// Hostile progressive files can hold thousands of tiny scans, each a pass over the whole
// coefficient buffer; no real file has anywhere near this many.
constexpr int kMaxScans = 1000;

void OnProgress(j_common_ptr cinfo) {
  if (!cinfo->is_decompressor) return;
  auto* d = reinterpret_cast<j_decompress_ptr>(cinfo);
  if (d->input_scan_number > kMaxScans) {
    auto* err = reinterpret_cast<ErrorManager*>(cinfo->err);
    std::snprintf(err->message, sizeof err->message, "JPEG file has too many scans");
    longjmp(err->jump, 1);
  }
}

struct DecodeState {
  const uint8_t* data;
  size_t size;
  bool toPalette;
  TDecodedImage* out;
  char message[JMSG_LENGTH_MAX];
};

// Returns false with state->message set. Holds no object with a destructor, so the long jump
// out of the library skips nothing that C++ would have to clean up.
bool RunDecode(DecodeState* st) {
  jpeg_decompress_struct cinfo;
  ErrorManager err;
  Progress progress;
  std::memset(&cinfo, 0, sizeof cinfo);
  cinfo.err = jpeg_std_error(&err.pub);
  err.pub.error_exit = OnFatal;
  err.pub.emit_message = OnMessage;
  err.message[0] = 0;
  if (setjmp(err.jump)) {
    std::snprintf(st->message, sizeof st->message, "%s", err.message);
    jpeg_destroy_decompress(&cinfo);
    return false;
  }
  jpeg_create_decompress(&cinfo);
  // The whole-image coefficient buffer of a progressive file is the big allocation; beyond
  // this the library refuses with its own message instead of exhausting memory.
  cinfo.mem->max_memory_to_use = 1024L * 1024L * 1024L;
  progress.pub.progress_monitor = OnProgress;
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
  jpeg_start_decompress(&cinfo);

  // Rows go straight into the decoded image, whose rows a bitmap then takes over: no second
  // copy of a large picture is made.
  TDecodedImage& img = *st->out;
  try {
    img.Allocate(static_cast<int32_t>(w), static_cast<int32_t>(h), quantize ? 8 : 24);
  } catch (...) {
    std::snprintf(st->message, sizeof st->message, "%s", "Out of memory for the JPEG image");
    jpeg_destroy_decompress(&cinfo);
    return false;
  }
  JSAMPARRAY cmykRow = nullptr;
  if (cmyk) cmykRow = (*cinfo.mem->alloc_sarray)(reinterpret_cast<j_common_ptr>(&cinfo), JPOOL_IMAGE, cinfo.output_width * 4, 1);
  // Photoshop writes CMYK inverted and says so with its Adobe marker.
  const bool inverted = cinfo.saw_Adobe_marker;
  while (cinfo.output_scanline < cinfo.output_height) {
    const JDIMENSION y = cinfo.output_scanline;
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
  DecodeState st{data, size, toPalette, &out, {0}};
  if (!RunDecode(&st)) throw EInvalidGraphic(std::string("JPEG error: ") + st.message);
  return out;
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
