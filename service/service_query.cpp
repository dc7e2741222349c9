// The poll: the guarded exchange with servis.php, the reply's parse, and the
// outcome kept under one lock for the display.
#include "service/service_query.h"

#include <exception>
#include <mutex>
#include <new>

#include "service/exchange_guard.h"
#include "service/http_client.h"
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
        // One snapshot gives the form, the address and the proxy alike.
        const SettingsSnapshot snapshot = CurrentSettings();
        const Settings& settings = *snapshot;
        ServiceForm form = PollForm(settings);
        const FormWiper wipeForm(form);
        const std::string reply = PostServiceForm(settings, kPollSuffix, form);
        ParsedReply parsed = ParseServiceReply(reply, settings.ShowTexts);
        result = parsed.result;
        StoreParsed(parsed);
    });
    // Busy or failed exchanges leave the texts as they were.
    if (result == kExchangeFailed) StoreResult(result);
    return result;
}

std::string FailureMessage(const std::exception_ptr& failure) {
    try {
        std::rethrow_exception(failure);
    } catch (const std::bad_alloc&) {
        return kOutOfMemory;
    } catch (const std::exception& e) {
        const std::string message = e.what();
        return message.empty() ? kUnexpectedFailure : message;
    } catch (...) {
        return kUnexpectedFailure;
    }
}

void StoreFailedPoll(const std::exception_ptr& failure) noexcept {
    try {
        const std::string message = FailureMessage(failure);
        std::lock_guard<std::mutex> guard(OutcomeLock());
        Outcome().LastResult = kExchangeFailed;
        Outcome().LastError = message;
    } catch (...) {
        // Not even the message could be made: the result alone still says
        // the poll failed.
        std::lock_guard<std::mutex> guard(OutcomeLock());
        Outcome().LastResult = kExchangeFailed;
    }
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
