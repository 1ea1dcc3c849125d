// The message of the exception a call raises, for tests that check the system's own texts.
#pragma once

#include <string>

#include "runtime/SysUtils.h"

// The message of the exception of kind E that f raises, or "" when it raises none. One of
// another kind is not caught here: it fails the test that made the call.
template <class E = Exception, class F>
std::string ErrorOf(F&& f) {
  try {
    f();
  } catch (const E& e) {
    return e.Message;
  }
  return "";
}
