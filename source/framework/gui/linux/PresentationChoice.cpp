/*
 * Reads the D1_PRESENTATION variable into a Presentation: parsePresentation maps the text, and
 * getChosenPresentation reads the environment once and keeps the result.
 */
#include "framework/gui/linux/PresentationChoice.h"

#include "framework/foundation/Logging.h"

#include <cstdlib>
#include <cstring>
#include <string>

namespace d1framework
{
Presentation parsePresentation(const char* value, bool& isKnown)
{
    isKnown = true;
    if (value == nullptr || *value == '\0')
        return Presentation::automatic;
    if (std::strcmp(value, "gl") == 0)
        return Presentation::gl;
    if (std::strcmp(value, "software") == 0)
        return Presentation::software;
    isKnown = false;
    return Presentation::automatic;
}

Presentation getChosenPresentation()
{
    // A function-local static is initialised once, even when first calls race, so the variable is
    // read and any warning logged only once.
    static const Presentation chosen = [] {
        const char* value = std::getenv("D1_PRESENTATION");
        bool isKnown = true;
        const Presentation presentation = parsePresentation(value, isKnown);
        // value is non-null here: isKnown turns false only after the null check.
        if (!isKnown)
            logMessage(("D1_PRESENTATION: \"" + std::string(value)
                        + "\" is neither \"gl\" nor \"software\"; the presentation is chosen automatically")
                           .c_str());
        return presentation;
    }();
    return chosen;
}
} // namespace d1framework
