// What the main window needs of the colour-reduction window and the palette viewer, in one place,
// until those windows are merged here.
#pragma once

namespace mainbridge {
// The colour-reduction window loads the current row's picture and shows itself.
void ShowColorReduction();
// The About box, the colour-reduction window and the palette viewer, created after the main window.
void CreateOtherForms();
void DestroyOtherForms();
}  // namespace mainbridge
