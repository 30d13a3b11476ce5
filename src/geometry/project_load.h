#pragma once
// Project kind by file name, as eng_load chooses the reader.

namespace orvalis {

enum class ProjectKind { Pts, Pto, Unknown };

// Pts or Pto when the path ends exactly in "pts" or "pto" (lower case), else Unknown (also for
// null and paths shorter than three characters). Nothing else of the name is examined.
ProjectKind projectKindOf(const char *path);

}  // namespace orvalis
