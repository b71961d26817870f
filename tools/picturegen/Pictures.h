#pragma once

#include "PngFile.h"

#include <string>
#include <vector>

namespace picturegen
{
/** The file names of the editor's six pictures (sizes and marks in PictureMarks.h). */
std::vector<std::string> editorPictureFiles();

/** Draws the picture stored under fileName, lettered with DejaVu Sans and
    DejaVu Sans Bold from fontFolder; the result depends on nothing else.
    Calls for different pictures may run on different threads at once. False
    with a message for an unknown name or when a font fails. */
bool drawEditorPicture(const std::string& fileName, const std::string& fontFolder, RgbaPicture& picture,
    std::string& error);
} // namespace picturegen
