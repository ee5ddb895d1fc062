#include "FxEngine.h"

void FxEngine::preparePost (int) {}
