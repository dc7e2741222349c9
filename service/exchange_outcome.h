// The shared outcome of the exchanges with the service: the result codes, the
// process-wide outcome the display reads, and the message a failure leaves.
#pragma once

#include <cstdint>
#include <exception>
#include <string>

namespace vellamont {

// LastResult codes besides the day count.
inline constexpr int32_t kNoReminder = 9999;     // the account has no reminder due
inline constexpr int32_t kExchangeFailed = -2;   // busy, or the exchange failed (LastError says why)
inline constexpr int32_t kNoFrame = -3;          // the reply held no frame
inline constexpr int32_t kNoNumber = -4;         // the frame held no day count

// The outcome of the last poll, read whole (under one lock) by the display.
// The backup run writes LastError too: the tray shows its failure alike.
struct PollOutcome {
    int32_t LastResult = 0;   // day count, kNoReminder, or a negative code above
    std::string LastError;    // message of the last caught failure
    std::string NearText;     // reminder texts, empty unless unlocked
    std::string NextText;
};

// A consistent copy of LastResult, LastError, NearText and NextText.
PollOutcome GetPollOutcome();

// Stores LastResult alone; the texts and LastError stay as they were.
void StoreLastResult(int32_t result);
// Stores LastResult with the reply's texts, taking the texts' buffers.
void StoreLastReply(int32_t result, std::string& nearText, std::string& nextText);
// Stores a failure's message as LastError.
void StoreLastError(const std::string& message);

// The words for the failures that carry no message of their own.
struct FailureTexts {
    const char* outOfMemory;  // std::bad_alloc
    const char* unexpected;   // anything else without a message
};
// The poll's, as the tray shows them after "Chyba spojení".
inline constexpr char kOutOfMemory[] = "Out of memory.";
inline constexpr char kUnexpectedFailure[] = "Unexpected failure.";
inline constexpr FailureTexts kPollFailureTexts{kOutOfMemory, kUnexpectedFailure};

// The text a failure of any kind leaves as its message: a platform failure's
// or any std::exception's own message, texts.outOfMemory for std::bad_alloc,
// texts.unexpected for an empty message or a thrown non-exception.
std::string FailureMessage(const std::exception_ptr& failure, const FailureTexts& texts = kPollFailureTexts);

// Records a poll that ended with a failure of any kind: LastResult -2 and the
// failure's message as LastError, so the tray shows the red "E" with it.
void StoreFailedPoll(const std::exception_ptr& failure) noexcept;

}  // namespace vellamont
