#include "StagePanel.h"

#include "Plugin.h"

StagePanel::StagePanel (Synth& s) : synth (s)
{
    venueBox.addItemList ({ "Grand Theatre", "Open Arena", "Jazz Club", "Close Studio", "Custom FX" }, 1);
}
