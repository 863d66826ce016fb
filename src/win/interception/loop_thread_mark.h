#pragma once

#include "utils/client_thread_mark.h"

namespace zorv {

/// A thread of the back end's on which it calls handlers, which the dispatcher's teardown waits for.
using LoopThreadMark = ClientThreadMark;

} // namespace zorv
