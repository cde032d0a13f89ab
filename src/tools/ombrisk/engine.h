// The engine as the classic tool reaches it, in this one header: the
// encoder's buffers (the tool's globals point into them), the classic
// training with its per-iteration report, the layout and the low-pass. The
// companion tools use the public API (include/ombrisk.h) instead.
#pragma once

#include "engine/classic/training.h"
#include "engine/state.h"
#include "engine/transforms.h"
