// Interface language: every text shown to the user is a German source text passed through `tr`
// when it is drawn, so switching the language flag changes the whole interface from the next frame.
#pragma once

#include <string>
#include <string_view>

namespace velm::i18n {

// The text to show for a German source text: the argument itself while the language is German or
// when the table has no English for it, else the English text. `german` must be NUL-terminated and
// outlive the result (in practice a literal); the result stays valid for the whole run. Any thread.
const char* tr(const char* german);

// As `tr`, but first tries the row "context|german", for words that translate differently by
// place (a column heading against a counting word).
const char* trc(const char* context, const char* german);

// The text to show for a German text put together while the program runs, such as a reason kept
// until it is shown: the whole text's row; else the first row with placeholders ("%s", "%d", …) whose
// fixed parts it matches, filled with the parts it holds there (text parts translated the same way);
// else, for "what: why", each side translated the same way; else the text as it is (names, paths and
// messages from elsewhere). Any thread.
std::string trText(std::string_view german);

// The process-wide language flag, true (German) until the application decides. Takes effect on
// the next `tr` of every thread.
void setGerman(bool german);
bool isGerman();

}  // namespace velm::i18n
