// A trace of the paste's stages, one row per step with its time, for finding out
// where a paste's time goes. Built only with -DMOYUAN_PASTE_TRACE=ON (a build of
// its own: the program as shipped has none of it); the rows go to the file that
// the environment variable MOYUAN_PASTE_TRACE_FILE names, and nowhere without it.
#pragma once

namespace hotkeys {

#ifdef MOYUAN_PASTE_TRACE
// `stage`: the paste's stage as the step happens; `step`: what happened.
void TraceStep(const char* stage, const char* step);
#else
inline void TraceStep(const char* /*stage*/, const char* /*step*/) {}
#endif

}  // namespace hotkeys
