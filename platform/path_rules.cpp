// The rules for what counts as a full path and as a network (UNC) path,
// shared by the archive writer, the backup run and both file layers.
#include "platform/files.h"

#include "common/text_case.h"

namespace vellamont {

bool IsFullPath(const std::string& path) {
    if (path.find(':') != std::string::npos || path.find("\\\\") != std::string::npos) return true;
    return kPathDelimiter == '/' && !path.empty() && path[0] == '/';
}

bool IsUncPath(const std::string& path) {
    const auto delimiter = [](char c) { return c == '\\' || c == '/'; };
    // "\\?\UNC\server\share" is the long form of a share; otherwise "\\?\"
    // and "\\.\" name the local namespaces, not a server.
    if (path.size() > 8 && StartsWithIgnoringCase(path, "\\\\?\\UNC\\")) return true;
    return path.size() > 2 && delimiter(path[0]) && delimiter(path[1]) && !delimiter(path[2]) && path[2] != '?' &&
           path[2] != '.';
}

}  // namespace vellamont
