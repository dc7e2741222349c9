// The poll: the guarded exchange with servis.php and the reply's parse.
#include "service/service_query.h"

#include "service/exchange_guard.h"
#include "service/http_client.h"
#include "service/service_reply.h"

namespace vellamont {

int32_t QueryService(const ServiceAccess& access) {
    int32_t result = kExchangeFailed;
    GuardedExchange([&result, &access] {
        // One access gives the form, the address and the proxy alike.
        ServiceForm form = PollForm(access);
        const FormWiper wipeForm(form);
        const std::string reply = PostServiceForm(access, kPollSuffix, form);
        ParsedReply parsed = ParseServiceReply(reply, access.ShowTexts);
        result = parsed.result;
        StoreLastReply(parsed.result, parsed.NearText, parsed.NextText);
    });
    // Busy or failed exchanges leave the texts as they were.
    if (result == kExchangeFailed) StoreLastResult(result);
    return result;
}

int32_t QueryServiceCatchingAll(const ServiceAccess& access) noexcept {
    try {
        return QueryService(access);
    } catch (...) {
        StoreFailedPoll(std::current_exception());
        return kExchangeFailed;
    }
}

}  // namespace vellamont
