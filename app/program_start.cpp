// The start decision and the web-address check.
#include "app/program_start.h"

#include <cctype>

namespace vellamont {

StartPlan PlanStart(bool anotherInstanceRuns, const std::vector<std::wstring>& args) {
    const bool exitRequested = !args.empty() && args.front() == L"Exit";
    StartPlan plan;
    if (anotherInstanceRuns) {
        plan.Action = StartAction::SignalRunningInstance;
        plan.ControlParam = exitRequested ? kControlClose : kControlNone;
    } else if (exitRequested) {
        plan.Action = StartAction::EndAtOnce;
    }
    return plan;
}

bool IsWebAddress(const std::string& url) {
    auto startsWith = [&url](const char* scheme) {
        size_t i = 0;
        for (; scheme[i] != '\0'; ++i) {
            if (i >= url.size()) return false;
            if (std::tolower(static_cast<unsigned char>(url[i])) != scheme[i]) return false;
        }
        return url.size() > i;  // something after the scheme
    };
    return startsWith("http://") || startsWith("https://");
}

}  // namespace vellamont
