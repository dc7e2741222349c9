// The poll: the guarded exchange with servis.php, the reply's parse, and the
// outcome kept under one lock for the display.
#include "service/service_query.h"

#include <mutex>

#include "service/exchange_guard.h"
#include "service/http_client.h"
#include "common/secure_wipe.h"
#include "service/service_reply.h"
#include "settings/settings.h"

namespace vellamont {

namespace {

std::mutex& OutcomeLock() {
    static std::mutex lock;
    return lock;
}

PollOutcome& Outcome() {
    static PollOutcome outcome;
    return outcome;
}

void StoreResult(int32_t result) {
    std::lock_guard<std::mutex> guard(OutcomeLock());
    Outcome().LastResult = result;
}

void StoreParsed(ParsedReply& parsed) {
    std::lock_guard<std::mutex> guard(OutcomeLock());
    PollOutcome& o = Outcome();
    o.LastResult = parsed.result;
    o.NearText.swap(parsed.NearText);
    o.NextText.swap(parsed.NextText);
}

}  // namespace

PollOutcome GetPollOutcome() {
    std::lock_guard<std::mutex> guard(OutcomeLock());
    return Outcome();
}

void StoreLastError(const std::string& message) {
    std::lock_guard<std::mutex> guard(OutcomeLock());
    Outcome().LastError = message;
}

int32_t QueryService() {
    int32_t result = kExchangeFailed;
    GuardedExchange([&result] {
        Settings settings = GetSettings();
        const bool showTexts = settings.ShowTexts;
        ServiceForm form = PollForm(settings);
        SecureWipe(settings.Password);
        SecureWipe(settings.ProxyPassword);
        std::string reply;
        try {
            reply = PostServiceForm(kPollSuffix, form);
        } catch (...) {
            WipeForm(form);
            throw;
        }
        WipeForm(form);
        ParsedReply parsed = ParseServiceReply(reply, showTexts);
        result = parsed.result;
        StoreParsed(parsed);
    });
    // Busy or failed exchanges leave the texts as they were.
    if (result == kExchangeFailed) StoreResult(result);
    return result;
}

}  // namespace vellamont
