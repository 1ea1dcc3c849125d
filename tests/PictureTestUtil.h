// Helpers for the tests of the picture classes (icons, JPEG, metafiles): loading one from
// bytes, and a table of damaged files that each must refuse.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "graphics/Graphics.h"

namespace picturetest {

inline void Load(TGraphic& picture, const std::vector<uint8_t>& bytes) {
  TMemoryStream s;
  s.WriteBuffer(bytes.data(), static_cast<int64_t>(bytes.size()));
  s.SetPosition(0);
  picture.LoadFromStream(s);
}

struct BrokenFile {
  const char* name;
  std::vector<uint8_t> file;
};

// Each file is refused with EInvalidGraphic (whose message checkMessage, when given, looks at)
// and leaves a fresh picture of class P empty.
template <class P>
void ExpectEachRefused(const std::vector<BrokenFile>& files,
                       const std::function<void(const std::string& message)>& checkMessage = nullptr) {
  for (const BrokenFile& f : files) {
    SCOPED_TRACE(f.name);
    P picture;
    try {
      Load(picture, f.file);
      ADD_FAILURE() << "loaded";
    } catch (const EInvalidGraphic& e) {
      if (checkMessage) checkMessage(e.what());
    }
    EXPECT_TRUE(picture.Empty());
  }
}

}  // namespace picturetest
