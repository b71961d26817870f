#pragma once

#include "framework/foundation/Comparator.h"
#include "framework/foundation/String.h"

#include <strings.h>

namespace d1framework
{
/** Orders texts by their bytes, ignoring the case of ASCII letters. */
class StringComparator final : public Comparator<String>
{
public:
    int compare(const String& a, const String& b) const override { return strcasecmp(a.toUTF8(), b.toUTF8()); }
};
} // namespace d1framework
