// A name the colour-reduction window and the palette viewer still call; it forwards to the shell
// helpers' CenterImageInBox and goes once they call that directly.
#pragma once

class QScrollArea;
class QWidget;

namespace mainbridge {
void CenterImageInBox(QWidget* image, QScrollArea* box);
}  // namespace mainbridge
