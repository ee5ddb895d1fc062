#pragma once

#include "settings/InstrumentSettings.h"

#include <cstring>

// One layer's parameter values without a parameter tree: the table's defaults, changed by
// identifier as the tests name them, read into the settings a block plays with.
struct LayerValues
{
    PlainValues values = defaults();

    static PlainValues defaults()
    {
        PlainValues v {};
        for (int i = 0; i < paramCount; ++i)
            v[(size_t) i] = paramTable[i].defaultValue;
        return v;
    }

    // False for an identifier the table does not hold.
    bool set (const char* id, float raw)
    {
        for (int i = 0; i < paramCount; ++i)
            if (std::strcmp (paramTable[i].id, id) == 0)
            {
                values[(size_t) i] = raw;
                return true;
            }
        return false;
    }

    float val (Param p) const { return values[(size_t) p]; }

    LayerSettings settings() const { return readLayerSettings (values); }
};
