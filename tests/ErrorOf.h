// The message of the exception a call raises, for tests that check the system's own texts.
#pragma once

#include <string>

#include "runtime/SysUtils.h"

// The message of the Exception f raises, or "" when it raises none.
template <class F>
std::string ErrorOf(F&& f) {
  try {
    f();
  } catch (const Exception& e) {
    return e.Message;
  }
  return "";
}
