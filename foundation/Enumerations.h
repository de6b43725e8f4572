#pragma once
// All named enumerations of plot and layout attributes, with their text names.

#include "foundation/Anchor.h"
#include "foundation/ColorID.h"
#include "foundation/ColorScheme.h"
#include "foundation/DotPattern.h"
#include "foundation/LinePattern.h"
