#pragma once

#include "framework/foundation/String.h"

/** The per-user file of the effect named name: the user's application data folder, then
    "Pelmora Sound Laboratories", then "Wavendrift", then name. Empty when the user has no
    data folder. */
d1framework::String userDataFilePath(const d1framework::String& name);

/** Creates every missing folder on the way to the file at path (not the file). True when
    the folder holding it exists afterwards; otherwise systemError (when given) is the error
    number of the last folder that could not be made. */
bool createFoldersFor(const d1framework::String& path, int* systemError = nullptr);
