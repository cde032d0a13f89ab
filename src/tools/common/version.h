// The release every tool of the suite reports.
#pragma once

inline constexpr char VERSION[] = "1.1b";
