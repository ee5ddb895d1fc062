#include "FxEngine.h"

void FxEngine::preparePre (int) {}
