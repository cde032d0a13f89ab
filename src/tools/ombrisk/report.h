// The one way a fatal condition ends a run.
#pragma once

// Prints "ERROR: <text> !!!" on standard output and ends the process with
// status -2 (254 as the shell sees it). Never returns.
[[noreturn]] void Error(const char* text);
