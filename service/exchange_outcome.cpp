// The process-wide outcome under one lock, and the failure-to-message rule.
#include "service/exchange_outcome.h"

#include <mutex>
#include <new>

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

}  // namespace

PollOutcome GetPollOutcome() {
    std::lock_guard<std::mutex> guard(OutcomeLock());
    return Outcome();
}

void StoreLastResult(int32_t result) {
    std::lock_guard<std::mutex> guard(OutcomeLock());
    Outcome().LastResult = result;
}

void StoreLastReply(int32_t result, std::string& nearText, std::string& nextText) {
    std::lock_guard<std::mutex> guard(OutcomeLock());
    PollOutcome& o = Outcome();
    o.LastResult = result;
    o.NearText.swap(nearText);
    o.NextText.swap(nextText);
}

void StoreLastError(const std::string& message) {
    std::lock_guard<std::mutex> guard(OutcomeLock());
    Outcome().LastError = message;
}

std::string FailureMessage(const std::exception_ptr& failure, const FailureTexts& texts) {
    try {
        std::rethrow_exception(failure);
    } catch (const std::bad_alloc&) {
        return texts.outOfMemory;
    } catch (const std::exception& e) {
        const std::string message = e.what();
        return message.empty() ? texts.unexpected : message;
    } catch (...) {
        return texts.unexpected;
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

}  // namespace vellamont
