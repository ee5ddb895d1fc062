#include "PerformanceSynthesiser.h"

PerformanceSynthesiser::~PerformanceSynthesiser() = default;
