// Filling the "%s" marks of the program's fixed message templates.
#pragma once

#include <string>

namespace vellamont {

// The template with its first "%s" replaced by `value` (printf-style, "%s"
// only). A template without the mark comes back unchanged.
std::string FillMessage(const std::string& pattern, const std::string& value);
// The first "%s" takes `first`, the next after it `second`. An inserted value
// is never searched for a further mark, so a host or reason that contains
// "%s" stays as it is.
std::string FillMessage(const std::string& pattern, const std::string& first, const std::string& second);

}  // namespace vellamont
