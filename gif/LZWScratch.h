// Working memory of the LZW coders that is kept per thread between frames, so that a frame of a
// few pixels costs no allocation and no set-up of tables it does not use.
#pragma once

#include <memory>

// The thread's T while one lives; one made inside another on the same thread (a stream or a
// problem handler that codes another frame meanwhile) gets a T of its own. A T is
// default-initialized (new T, not make_unique): its tables are large, and zero-filling them
// touched every page (most of a small file's whole run); T sets what it reads.
template <class T>
class TThreadScratch {
 public:
  TThreadScratch() {
    thread_local TSlot slot;
    if (!slot.kept) slot.kept.reset(new T);
    if (slot.busy) {
      own_.reset(new T);
      t_ = own_.get();
    } else {
      slot.busy = true;
      busy_ = &slot.busy;
      t_ = slot.kept.get();
    }
  }
  ~TThreadScratch() {
    if (busy_) *busy_ = false;
  }
  TThreadScratch(const TThreadScratch&) = delete;
  TThreadScratch& operator=(const TThreadScratch&) = delete;
  T& operator*() const { return *t_; }

 private:
  struct TSlot {
    std::unique_ptr<T> kept;
    bool busy = false;
  };
  std::unique_ptr<T> own_;
  T* t_ = nullptr;
  bool* busy_ = nullptr;
};
