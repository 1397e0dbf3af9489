// What the console's core asks of its surroundings: message boxes, its string
// table, its profile values and the time-zone facts. The windows route the
// message boxes to the GUI thread; tests script them.
#pragma once

#include <functional>
#include <string>

namespace quorvel::console {

enum MessageType : unsigned { kMbOk = 0, kMbYesNo = 4, kMbRetryCancel = 5 };
enum MessageAnswer : int { kIdOk = 1, kIdCancel = 2, kIdRetry = 4, kIdYes = 6, kIdNo = 7 };

// Answers one message box. Called from whichever thread runs the exchange.
using MessageHandler = std::function<int(const std::string& text, unsigned type)>;
void SetMessageHandler(MessageHandler handler);
int ShowMessage(const std::string& text, unsigned type);

// Texts of the console's string table, tessik.str beside the program (empty for an unknown id).
std::string LoadConsoleString(unsigned id);

// Profile values of section Settings under Software\Quorvel\Tessik.
int GetProfileInt(const std::string& key, int fallback);
void SetProfileInt(const std::string& key, int value);
std::string GetProfileText(const std::string& key, const std::string& fallback);
void SetProfileText(const std::string& key, const std::string& value);

// Set while the retry prompt of an exchange after a first success is open;
// the refresh timer starts no refresh meanwhile.
bool IsRetryPromptOpen();

// Answers an open prompt Cancel and ends every waiting exchange; stays in force
// until cleared (the program is shutting down).
void CancelAll();
// The windows' part of a cancel-all: answers the message box that is open now.
void SetCancelHandler(std::function<void()> handler);
void ClearCancelAll();
bool IsCancelAll();

// The computer's time zone: base bias in minutes (without daylight saving) and
// whether daylight saving is in effect now.
struct TimeZoneFacts {
    int bias = 0;
    bool daylight = false;
};
using TimeZoneSource = std::function<TimeZoneFacts()>;
void SetTimeZoneSource(TimeZoneSource source);
TimeZoneFacts GetTimeZoneFacts();

// The folder of the running program, for data files beside it.
std::string ProgramFolder();

}  // namespace quorvel::console
