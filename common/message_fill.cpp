// Filling "%s" marks in order, each value inserted as it stands.
#include "common/message_fill.h"

#include <initializer_list>

namespace vellamont {

namespace {

std::string Fill(const std::string& pattern, std::initializer_list<const std::string*> values) {
    std::string message = pattern;
    size_t from = 0;
    for (const std::string* value : values) {
        const size_t at = message.find("%s", from);
        if (at == std::string::npos) break;
        message.replace(at, 2, *value);
        from = at + value->size();
    }
    return message;
}

}  // namespace

std::string FillMessage(const std::string& pattern, const std::string& value) { return Fill(pattern, {&value}); }

std::string FillMessage(const std::string& pattern, const std::string& first, const std::string& second) {
    return Fill(pattern, {&first, &second});
}

}  // namespace vellamont
