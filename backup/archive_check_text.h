// The words for an archive check's outcome, as the archives window and the
// backup's read-back show them.
#pragma once

#include <string>

#include "backup/archive_check.h"

namespace vellamont {

// "v pořádku", "chybné heslo", "poškozeno: " and what is wrong, or what the
// file is instead of a protected backup ("není zašifrováno heslem").
std::string ArchiveCheckText(ArchiveDamage damage);

}  // namespace vellamont
