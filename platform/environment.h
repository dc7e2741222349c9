// Environment variables in texts an administrator writes (a folder such as
// "%USERPROFILE%\Zálohy").
#pragma once

#include <string>

namespace vellamont {

// The text with every %NAME% of a variable that is set replaced by its value,
// as ExpandEnvironmentStringsW does on Windows (natively the same rule over
// the process's environment). A name that is not set, and a lone "%", stay as
// written. Windows-1250 in and out; a text that cannot be expanded comes back
// as it was.
std::string ExpandEnvironmentText(const std::string& text);

}  // namespace vellamont
