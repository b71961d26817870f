#pragma once

namespace d1framework
{
/** How a window that asks for OpenGL shows its picture on X11. */
enum class Presentation
{
    /** Through GL where it runs on a GPU; in software where GL could only be a software
        rasteriser (a server without direct rendering, Mesa told to render in software, or a
        software renderer's name). */
    automatic,
    /** Through GL wherever GLX can make a context, on a software rasteriser too. */
    gl,
    /** Always in software, through the X11 software surface. */
    software
};

/** The presentation a value of the D1_PRESENTATION environment variable names: "gl" or
    "software"; automatic for anything else. isKnown is false for a value that names neither
    (null and empty are the variable unset, which is known). */
Presentation parsePresentation(const char* value, bool& isKnown);

/** The presentation the user chose with D1_PRESENTATION (a user whose GPU driver draws
    windows wrongly sets "software"), read from the environment at the first call and kept
    for the life of the process. An unknown value is logged then, once, and counts as unset.
    Any thread. */
Presentation getChosenPresentation();
} // namespace d1framework
