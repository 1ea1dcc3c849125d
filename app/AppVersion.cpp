// The application's name as the windows and the settings show it.
#include "app/AppVersion.h"

const char* const kAppTitle = "Ombrin";
