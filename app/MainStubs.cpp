/*
 * Forwards a mainbridge call to its global namesake.
 */
#include "app/MainStubs.h"

#include "app/UtilsU.h"

namespace mainbridge {
// Without the leading ::, lookup would also find this function itself.
void CenterImageInBox(QWidget* image, QScrollArea* box) { ::CenterImageInBox(image, box); }
}  // namespace mainbridge
