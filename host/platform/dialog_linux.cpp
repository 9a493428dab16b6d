/*
 * Asks yes/no questions and shows notices, in the given Terminal when it is interactive and
 * otherwise through runBox. runBox keeps "no box program" (nullopt) apart from an exit code, and
 * its callers rest on that: ask turns nullopt into NoWayToAsk, showBox into false.
 */
#include "platform/dialog_linux.h"

#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <iostream>
#include <optional>

#include "platform/process_linux.h"

namespace vq {

namespace {

std::string lower(std::string s) {
  std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return std::tolower(c); });
  return s;
}

std::string trim(const std::string& s) {
  size_t b = s.find_first_not_of(" \t\r");
  if (b == std::string::npos) return {};
  return s.substr(b, s.find_last_not_of(" \t\r") - b + 1);
}

// The box's exit code, or nullopt when neither box program is installed. The text travels as
// one argument; zenity is told not to read it as markup.
std::optional<int> runBox(const char* zenityKind, const char* kdialogKind, const std::string& text) {
  if (auto zenity = proc::findProgram("zenity"); !zenity.empty()) {
    auto r = proc::run({zenity, zenityKind, "--no-markup", "--title=Velquin", "--text=" + text});
    // -1 stands for a box that gave no result, so ask takes it as No and not as NoWayToAsk.
    return r ? r->code : -1;
  }
  if (auto kdialog = proc::findProgram("kdialog"); !kdialog.empty()) {
    auto r = proc::run({kdialog, "--title", "Velquin", kdialogKind, text});
    return r ? r->code : -1;
  }
  return std::nullopt;
}

}  // namespace

Terminal processTerminal() { return {::isatty(0) == 1, &std::cin, &std::cout}; }

Answer ask(const Terminal& term, const std::string& text) {
  if (term.interactive && term.in && term.out) {
    *term.out << text << "\n[y/N] " << std::flush;
    std::string answer;
    // End of input, such as Ctrl+D at the prompt, counts as No.
    if (!std::getline(*term.in, answer)) return Answer::No;
    answer = lower(trim(answer));
    // Case and surrounding blanks no longer matter here: " YES " is a yes. Anything else, an empty
    // line included, is No, as the capital N in the prompt promises.
    return answer == "y" || answer == "yes" ? Answer::Yes : Answer::No;
  }
  auto code = runBox("--question", "--yesno", text);
  if (!code) return Answer::NoWayToAsk;
  return *code == 0 ? Answer::Yes : Answer::No;
}

bool askYesNo(const Terminal& term, const std::string& text) { return ask(term, text) == Answer::Yes; }

bool showBox(const std::string& text, NoticeKind kind) {
  bool error = kind == NoticeKind::Error;
  return runBox(error ? "--error" : "--info", error ? "--error" : "--msgbox", text).has_value();
}

bool tellUser(const Terminal& term, const std::string& text, NoticeKind kind) {
  if (term.interactive && term.out) {
    *term.out << text << std::endl;
    return true;
  }
  return showBox(text, kind);
}

}  // namespace vq
