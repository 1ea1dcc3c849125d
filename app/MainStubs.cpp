#include "app/MainStubs.h"

#include "app/AboutU.h"

namespace mainbridge {

void ShowColorReduction() {}

void CreateOtherForms() { AboutBox = new TAboutBox; }

void DestroyOtherForms() {
  delete AboutBox;
  AboutBox = nullptr;
}

}  // namespace mainbridge
