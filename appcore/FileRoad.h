// The road of one file, below the windows: the main window and gifprobe both take it, so what
// the probe measures is what the window lists and saves. The file is read whole into memory
// (regular files only), a ".gif" loads directly and any other picture comes in through the
// picture-format registry and becomes a GIF with the caller's conversion settings; the image is
// then optimized for saving and the chosen encoding is kept.
#pragma once

#include <cstdint>
#include <string>

#include "gif/GIFImage.h"
#include "gif/GIFTypes.h"
#include "runtime/Classes.h"

// A file that decodes to no image at all (followed by ": " and the first problem, when any).
inline constexpr const char* SNoPictureRead = "No picture could be read from the file";

// Whether path names a GIF: its extension is ".gif" in any ASCII case.
bool IsGifFile(const std::string& path);

// Loads the picture whose bytes source holds (those of the file named path) into image: a
// ".gif" name loads as a GIF, any other through the picture-format registry by its extension,
// then becomes the image's frame reduced with settings. Problems go to image.OnProblem as it is
// set; a file that cannot be decoded raises.
void LoadFileImage(TGIFImage& image, const std::string& path, TMemoryStream& source,
                   const TConversionSettings& settings);

// What the road made of one file.
struct TFileMeasure {
  bool Read = false;  // the file's bytes were read (Size holds their count)
  int64_t Size = 0;
  bool Encoded = false;
  std::string Error;       // why no GIF was made
  // The first problem a picture that is no GIF reported while it was read: damaged data its
  // decoder filled in (a JPEG cut short), which the GIF keeps.
  std::string Warning;
  TOptimizeSteps Steps = 0;  // the steps the chosen encoding was made with
  // Ticked exactly when the GIF is smaller than the file and not empty.
  bool Smaller(int64_t optimized) const { return Encoded && optimized > 0 && optimized < Size; }
};

// The whole road: reads the file named path, loads it (LoadFileImage), optimizes it and keeps
// the chosen encoding in gif. A file that cannot be read raises, except one that is no regular
// file (a FIFO, a device, a folder), which comes back unread with Error set, as does a file that
// cannot be decoded, optimized or encoded; gif is then empty. A GIF cut short is refused, since
// its GIF would lose the rest; onProblem, when set, hears every problem the load reports.
TFileMeasure OptimizeFile(const std::string& path, TMemoryStream& gif, const TConversionSettings& settings,
                          const TProblemEvent& onProblem = nullptr);
