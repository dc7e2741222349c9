// The words for an archive check's outcome, as the archives window and the
// backup's read-back show them.
#pragma once

#include <string>

#include "backup/archive_check.h"

namespace vellamont {

// "v pořádku", "chybné heslo", or "poškozeno: " and what is wrong.
std::string ArchiveCheckText(ArchiveDamage damage);

}  // namespace vellamont
