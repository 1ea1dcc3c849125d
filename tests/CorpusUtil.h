// Where the shared corpus of real pictures lies, for tests and benchmarks that use it.
#pragma once

#include <cstdint>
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

// Under a sanitizer (ThreadSanitizer, or AddressSanitizer in its debug build), which runs many
// times slower and larger, whole-corpus tests leave the largest files (above 1 MiB) to the other
// builds: they run the same code as the smaller ones, and one of them alone would take minutes.
// corpus-check still runs every one of them through gifprobe.
inline bool LeftToOtherBuilds(uintmax_t fileBytes) {
#if defined(__SANITIZE_THREAD__) || defined(__SANITIZE_ADDRESS__)
  return fileBytes > (uintmax_t(1) << 20);
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer) || __has_feature(address_sanitizer)
  return fileBytes > (uintmax_t(1) << 20);
#endif
#endif
  (void)fileBytes;
  return false;
}

}  // namespace corpus
