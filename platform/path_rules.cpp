// The one rule for what counts as a full path, shared by the archive writer
// and the backup run.
#include "platform/files.h"

namespace vellamont {

bool IsFullPath(const std::string& path) {
    if (path.find(':') != std::string::npos || path.find("\\\\") != std::string::npos) return true;
    return kPathDelimiter == '/' && !path.empty() && path[0] == '/';
}

}  // namespace vellamont
