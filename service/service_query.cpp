// The poll: the guarded exchange with servis.php and the reply's parse.
#include "service/service_query.h"

#include "service/exchange_guard.h"
#include "service/http_client.h"
#include "common/secure_wipe.h"
#include "service/service_reply.h"
#include "settings/settings.h"

namespace vellamont {

int32_t QueryService() {
    int32_t result = kExchangeFailed;
    GuardedExchange([&result] {
        // One snapshot gives the form, the address and the proxy alike.
        Settings settings = GetSettings();
        const WipeOnExit wipeSettings(settings.Password, settings.ProxyPassword);
        ServiceForm form = PollForm(settings);
        const FormWiper wipeForm(form);
        const std::string reply = PostServiceForm(settings, kPollSuffix, form);
        ParsedReply parsed = ParseServiceReply(reply, settings.ShowTexts);
        result = parsed.result;
        StoreLastReply(parsed.result, parsed.NearText, parsed.NextText);
    });
    // Busy or failed exchanges leave the texts as they were.
    if (result == kExchangeFailed) StoreLastResult(result);
    return result;
}

int32_t QueryServiceCatchingAll() noexcept {
    try {
        return QueryService();
    } catch (...) {
        StoreFailedPoll(std::current_exception());
        return kExchangeFailed;
    }
}

}  // namespace vellamont
