// Questions and notices for the user outside the app window: in the terminal when the host was
// started from one, else in a zenity or kdialog box when either is installed.
#pragma once

#include <iosfwd>
#include <string>

namespace vq {

// Where a terminal conversation happens; interactive is false when standard input is no terminal.
struct Terminal {
  bool interactive = false;
  std::istream* in = nullptr;
  std::ostream* out = nullptr;
};

// The process's own terminal: standard input and output, interactive when stdin is a TTY.
Terminal processTerminal();

enum class Answer { Yes, No, NoWayToAsk };
// A yes/no question in the terminal, else in a box. NoWayToAsk when the host has no terminal
// and neither box program is installed: the user never saw the question.
Answer ask(const Terminal& term, const std::string& text);
// The same question, true only for yes.
bool askYesNo(const Terminal& term, const std::string& text);

enum class NoticeKind { Info, Error };
// A notice the user confirms. False when it could be shown neither in the terminal nor in a box.
bool tellUser(const Terminal& term, const std::string& text, NoticeKind kind);

// The same notice in a box only (zenity, else kdialog). False when neither is installed.
bool showBox(const std::string& text, NoticeKind kind);

}  // namespace vq
