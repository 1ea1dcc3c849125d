// Where the shared corpus of real pictures lies, for tests and benchmarks that use it.
#pragma once

#include <cstdlib>
#include <string>

namespace corpus {

// The folder the environment names (OMBRIN_CORPUS_DIR, or OMBRIN_CORPUS), for builds that do
// not sit beside the corpus; else the build's default; empty when neither is known.
inline std::string Root() {
  for (const char* name : {"OMBRIN_CORPUS_DIR", "OMBRIN_CORPUS"})
    if (const char* env = std::getenv(name); env != nullptr && *env != '\0') return env;
#ifdef OMBRIN_CORPUS
  return OMBRIN_CORPUS;
#else
  return "";
#endif
}

}  // namespace corpus
