// Helpers of the optimization that other code and tests reach directly. The optimization itself
// is TGIFImage::Optimize and the frame operations TrimToOpaque and HideUnchanged.
#pragma once

#include <cstddef>
#include <cstdint>

// Whether one of the count bytes equals value (false for an empty buffer).
bool ContainsByte(const uint8_t* buffer, uint8_t value, size_t count);
