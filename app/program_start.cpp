// The start decision and the web-address check.
#include "app/program_start.h"

#include "common/text_case.h"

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
    auto startsWith = [&url](const std::string& scheme) {
        return url.size() > scheme.size() && StartsWithIgnoringCase(url, scheme);  // something after the scheme
    };
    return startsWith("http://") || startsWith("https://");
}

}  // namespace vellamont
