// Every text a user can see is German in the source with an English row in the table. The program's
// sources are read as the compiler reads them (comments skipped, adjacent literals joined, escapes
// decoded) and each string literal is judged by where it stands: the text of a tr or trc call, a
// German text anywhere else (a reason kept until it is shown), or part of a log line, which stays
// German and must not carry a text already translated for the interface.
#include "core/I18nTable.h"
#include "support/TestPaths.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

namespace velm {
namespace {

namespace fs = std::filesystem;

// A call the reader is inside: its name ("i18n::tr"; "{" for a brace, "" for a bracket or a
// parenthesis without a name), the argument it is at and the first literal it was given.
struct Call {
    std::string name;
    int argument = 0;
    std::string firstLiteral;
};

struct Literal {
    std::string text;
    int line = 0;
    std::vector<Call> calls;  // outermost first
};

// A name read inside a log call (a variable, a function it calls): a log call must not take a text
// made for the interface.
struct NameInLog {
    std::string name;
    std::string log;
    int line = 0;
};

struct Reading {
    std::vector<Literal> literals;
    std::vector<NameInLog> namesInLogs;
};

bool isLogCall(std::string_view name) { return name == "log::info" || name == "log::warn" || name == "log::error"; }

bool startsIdentifier(char c) { return std::isalpha(static_cast<unsigned char>(c)) || c == '_'; }
bool continuesIdentifier(char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '_'; }

int hexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Reads C++ source text: string literals with the calls around them, and the names read inside log
// calls. Enough of the language for this program's sources: preprocessor lines, both comment
// kinds, character literals and digit separators, raw strings, escapes.
class SourceReader {
public:
    explicit SourceReader(const std::string& code) : code_(code) {}

    Reading read() {
        while (pos_ < code_.size()) step();
        return std::move(reading_);
    }

private:
    void step() {
        const char c = code_[pos_];
        if (c == '\n') {
            ++line_;
            ++pos_;
            lineStart_ = true;
            return;
        }
        if (std::isspace(static_cast<unsigned char>(c))) {
            ++pos_;
            return;
        }
        if (lineStart_ && c == '#') return skipPreprocessorLine();
        lineStart_ = false;
        if (code_.compare(pos_, 2, "//") == 0) return skipTo("\n", false);
        if (code_.compare(pos_, 2, "/*") == 0) return skipTo("*/", true);
        if (c == '"') return literal(quoted());
        if (c == '\'') return characterLiteral();
        if (startsIdentifier(c)) return identifier();
        if (std::isdigit(static_cast<unsigned char>(c))) return number();
        punctuation(c);
    }

    void skipPreprocessorLine() {
        while (pos_ < code_.size() && code_[pos_] != '\n') {
            if (code_[pos_] == '\\' && pos_ + 1 < code_.size() && code_[pos_ + 1] == '\n') ++line_, ++pos_;
            ++pos_;
        }
    }

    void skipTo(const char* end, bool countLines) {
        const std::size_t found = code_.find(end, pos_ + 2);
        const std::size_t stop = found == std::string::npos ? code_.size() : found + (countLines ? 2 : 0);
        if (countLines) line_ += static_cast<int>(std::count(code_.begin() + pos_, code_.begin() + stop, '\n'));
        pos_ = stop;
    }

    void characterLiteral() {
        ++pos_;
        while (pos_ < code_.size() && code_[pos_] != '\'') pos_ += code_[pos_] == '\\' ? 2 : 1;
        ++pos_;
        lastName_.clear();
        lastWasLiteral_ = false;
    }

    void number() {
        // Digits, letters of suffixes and exponents, points and the digit separator '.
        while (pos_ < code_.size() && (continuesIdentifier(code_[pos_]) || code_[pos_] == '.' || code_[pos_] == '\'')) {
            ++pos_;
        }
        lastName_.clear();
        lastWasLiteral_ = false;
    }

    void identifier() {
        std::string name;
        for (;;) {
            while (pos_ < code_.size() && continuesIdentifier(code_[pos_])) name += code_[pos_++];
            if (code_.compare(pos_, 2, "::") != 0 || pos_ + 2 >= code_.size() || !startsIdentifier(code_[pos_ + 2])) break;
            name += "::";
            pos_ += 2;
        }
        if (pos_ < code_.size() && code_[pos_] == '"') {
            if (name == "R" || name == "u8R" || name == "uR" || name == "UR" || name == "LR") return literal(raw());
            if (name == "u8" || name == "u" || name == "U" || name == "L") return literal(quoted());
        }
        lastName_ = name;
        lastWasLiteral_ = false;
        noteNameInLog();
    }

    // The text of "..." at pos_, escapes decoded.
    std::string quoted() {
        std::string text;
        ++pos_;
        while (pos_ < code_.size() && code_[pos_] != '"') {
            if (code_[pos_] != '\\') {
                text += code_[pos_++];
                continue;
            }
            const char e = code_[pos_ + 1];
            pos_ += 2;
            switch (e) {
                case 'n': text += '\n'; break;
                case 't': text += '\t'; break;
                case 'r': text += '\r'; break;
                case 'a': text += '\a'; break;
                case 'b': text += '\b'; break;
                case 'f': text += '\f'; break;
                case 'v': text += '\v'; break;
                case 'x': {
                    int value = 0;
                    while (pos_ < code_.size() && hexValue(code_[pos_]) >= 0) value = value * 16 + hexValue(code_[pos_++]);
                    text += static_cast<char>(value);
                    break;
                }
                default:
                    if (e >= '0' && e <= '7') {
                        int value = e - '0';
                        for (int k = 0; k < 2 && code_[pos_] >= '0' && code_[pos_] <= '7'; ++k) value = value * 8 + code_[pos_++] - '0';
                        text += static_cast<char>(value);
                    } else {
                        text += e;  // \" \' \\ \?
                    }
            }
        }
        ++pos_;
        return text;
    }

    // The text of R"delimiter(...)delimiter" at pos_.
    std::string raw() {
        const std::size_t open = code_.find('(', pos_);
        const std::string close = ")" + code_.substr(pos_ + 1, open - pos_ - 1) + "\"";
        const std::size_t end = code_.find(close, open);
        std::string text = code_.substr(open + 1, end - open - 1);
        line_ += static_cast<int>(std::count(text.begin(), text.end(), '\n'));
        pos_ = end + close.size();
        return text;
    }

    void literal(std::string text) {
        if (lastWasLiteral_) {
            reading_.literals.back().text += text;  // adjacent literals are one
        } else {
            reading_.literals.push_back({std::move(text), line_, calls_});
        }
        if (!calls_.empty() && calls_.back().argument == 0 && calls_.back().firstLiteral.empty()) {
            calls_.back().firstLiteral = reading_.literals.back().text;
        }
        lastName_.clear();
        lastWasLiteral_ = true;
    }

    void punctuation(char c) {
        if (c == '(') {
            calls_.push_back({lastName_, 0, {}});
        } else if (c == '[') {
            calls_.push_back({"", 0, {}});
        } else if (c == '{') {
            calls_.push_back({"{", 0, {}});
        } else if ((c == ')' || c == ']' || c == '}') && !calls_.empty()) {
            calls_.pop_back();
        } else if (c == ',' && !calls_.empty()) {
            ++calls_.back().argument;
        }
        lastName_.clear();
        lastWasLiteral_ = false;
        ++pos_;
    }

    void noteNameInLog() {
        for (const Call& call : calls_) {
            if (isLogCall(call.name)) {
                reading_.namesInLogs.push_back({lastName_, call.name, line_});
                return;
            }
        }
    }

    const std::string& code_;
    std::size_t pos_ = 0;
    int line_ = 1;
    bool lineStart_ = true;
    std::string lastName_;         // the identifier just read, if nothing came after it yet
    bool lastWasLiteral_ = false;
    std::vector<Call> calls_;
    Reading reading_;
};

// German words that English texts of the program do not use; with the umlauts and ß they mark a
// text as German.
const std::set<std::string, std::less<>> kGermanWords = {
    "aber", "abgebrochen", "antwort", "auf", "aus", "bei", "beim", "bitte", "das", "dem", "den", "der", "des",
    "die", "ein", "eine", "einem", "einen", "einer", "eines", "erreichbar", "fehler", "fehlgeschlagen", "gefunden",
    "hat", "ist", "kann", "kein", "keine", "keinem", "keinen", "keiner", "konnte", "mit", "nach", "nicht", "noch",
    "nur", "ohne", "oder", "sich", "sind", "und", "ungültig", "unbekannt", "unbekannte", "unbrauchbar",
    "unbrauchbare", "unzulässig", "unzulässige", "unzulässiger", "verbindung", "vom", "von", "wird", "wurde",
    "zu", "zum", "zur"};

// Where the printf conversion that starts with the '%' at `at` ends ("%zu", "%3d", "%.1f", "%%").
std::size_t afterConversion(std::string_view text, std::size_t at) {
    std::size_t pos = at + 1;
    while (pos < text.size() && std::string_view("-+ #0123456789.hlzjtL").find(text[pos]) != std::string_view::npos) ++pos;
    return std::min(pos + 1, text.size());
}

bool looksGerman(std::string_view text) {
    for (std::string_view mark : {"ä", "ö", "ü", "Ä", "Ö", "Ü", "ß"}) {
        if (text.find(mark) != std::string_view::npos) return true;
    }
    std::string word;
    for (std::size_t i = 0; i <= text.size(); ++i) {
        if (i < text.size() && text[i] == '%') {
            i = afterConversion(text, i) - 1;
            word.clear();
            continue;
        }
        const bool letter = i < text.size() && std::isalpha(static_cast<unsigned char>(text[i]));
        if (letter) {
            word += static_cast<char>(std::tolower(static_cast<unsigned char>(text[i])));
            continue;
        }
        if (kGermanWords.contains(word)) return true;
        word.clear();
    }
    return false;
}

// German texts that are never shown, each with why: they need no English row.
struct NotShown {
    const char* file;  // below src/
    std::string_view text;
};
const NotShown kNotShown[] = {
    // The usage text goes to the terminal in German, before any language is chosen.
    {"app/LaunchOptions.cpp", "  --demo "},
    // Never caught by anyone: a programming error.
    {"audio/Fft.cpp", "FFT-Größe muss Zweierpotenz ≥ 4 sein"},
    // Reasons written to the log only.
    {"audio/MicCapture.cpp", "Kein Mikrofon verfügbar"},
    {"audio/MicCapture.cpp", "Mikrofon lässt sich nicht starten (Zugriff gesperrt?)"},
    {"audio/SystemTapPulse.cpp", "Zeitüberschreitung"},
    {"audio/SystemTapPulse.cpp", "kein Mainloop"},
    {"audio/SystemTapPulse.cpp", "kein Kontext"},
    {"audio/SystemTapPulse.cpp", "kein Standard-Ausgabegerät"},
    {"audio/SystemTapPulse.cpp", "Gerät ohne Monitor"},
    {"core/FileRead.cpp", "keine normale Datei"},
    {"core/FileRead.cpp", "größer als {} Bytes"},
    {"core/SettingsFile.cpp", "keine Einstellung erkannt"},
    {"library/Library.cpp", "keine Bibliotheksdatei"},
    {"radio/StationsFile.cpp", "keine Senderliste"},
    {"radio/RadioStream.cpp", "keine abspielbaren Daten"},
    {"render/GlContext.cpp", "GLFW konnte nicht initialisiert werden."},
    {"render/GlContext.cpp", "Kein Fenster mit OpenGL 4.1"},
    {"render/GlContext.cpp", "OpenGL 4.1 nicht verfügbar"},
    {"render/Image.cpp", "Daten zu lang"},
    {"render/Image.cpp", "Huffman-Tabelle zu groß"},
    {"render/Image.cpp", "PNG-Block länger als die Datei"},
    {"online/LyricsLookup.cpp", "unbrauchbare Antwort"},
    {"library/KaraokeIndex.cpp", "keine Karaoke-Liste"},
    {"remote/AnsweredIds.cpp", "erste Zeile beschädigt"},
    {"remote/AnsweredIds.cpp", "{} beschädigte Zeile{}"},
    {"remote/AnsweredIds.cpp", "größer als {} Bytes"},
    {"remote/AnsweredIds.cpp", "schon zuvor unvollständig"},
    {"render/JpegDecoder.cpp", "zu viele JPEG-Scans"},
    {"render/PictureDecode.h", "Bild zu groß"},
    {"render/PictureDecode.h", "zu wenig Speicher"},
    {"render/PngDecoder.cpp", "PNG-Daten zu kurz"},
    {"render/PngDecoder.cpp", "PNG-Zeilen nicht RGBA"},
    // A service's name in the one log line of its unusable answers.
    {"remote/RemoteRelay.cpp", "Fernsteuerung übers Internet"},
    // Fixed texts of the terminal and the log: the benchmark's table, the last words of a crash, the
    // log's level prefix, the capture steps named in its warnings.
    {"app/Benchmark.cpp", "GPU-Zeit je Modus"},
    {"app/main.cpp", "Unerwarteter Fehler: %s"},
    {"core/Log.cpp", "[fehler] "},
    {"audio/SystemTapPulse.cpp", "Verbindung"},
    // A file name, used as it stands.
    {"core/AsyncFileDialog.cpp", "Velmoria-Sender.m3u"},
    // The phone's answer says it in both languages.
    {"remote/PhoneApi.cpp", "Velmoria: Bitte den QR-Code in Velmoria scannen. / Please scan the QR code in Velmoria."},
};

bool notShown(const std::string& file, std::string_view text) {
    return std::any_of(std::begin(kNotShown), std::end(kNotShown), [&](const NotShown& entry) {
        return file == entry.file && text.starts_with(entry.text);
    });
}

// German names that stand beside their English ones and are chosen by the language.
bool besideItsEnglish(const std::string& file) { return file == "radio/RadioDirectory.cpp"; }

// A German text that trText can show in English: a row; a row with ": " or a space after it (a
// reason followed by its detail, a number before its word); or a piece of a row with placeholders
// that the code joins with the values ("kann " + name + " nicht ersetzen").
bool hasEnglish(const std::set<std::string, std::less<>>& keys, std::string_view text) {
    if (keys.contains(text)) return true;
    const std::size_t first = text.find_first_not_of(" :");
    if (first == std::string_view::npos) return false;
    const std::string_view inner = text.substr(first, text.find_last_not_of(" :") - first + 1);
    if (keys.contains(inner)) return true;
    return std::any_of(keys.begin(), keys.end(), [&](const std::string& key) {
        return key.find('%') != std::string::npos && key.find(inner) != std::string::npos;
    });
}

bool translates(const std::string& name) {
    return name == "tr" || name == "i18n::tr" || name == "trc" || name == "i18n::trc";
}

struct SourceFile {
    std::string name;  // below src/
    Reading reading;
};

std::vector<SourceFile> programSources() {
    std::vector<SourceFile> files;
    const fs::path root = fs::path(test::sourceDir()) / "src";
    for (const auto& entry : fs::recursive_directory_iterator(root)) {
        const std::string extension = entry.path().extension().string();
        if (!entry.is_regular_file() || (extension != ".cpp" && extension != ".h")) continue;
        if (entry.path().filename() == "I18nTable.cpp") continue;
        std::ifstream in(entry.path(), std::ios::binary);
        std::stringstream text;
        text << in.rdbuf();
        const std::string code = text.str();
        files.push_back({fs::relative(entry.path(), root).generic_string(), SourceReader(code).read()});
    }
    std::sort(files.begin(), files.end(), [](const SourceFile& a, const SourceFile& b) { return a.name < b.name; });
    return files;
}

std::set<std::string, std::less<>> tableKeys() {
    std::set<std::string, std::less<>> keys;
    for (const i18n::Pair& pair : i18n::englishPairs()) keys.emplace(pair.german);
    return keys;
}

class UserTexts : public ::testing::Test {
protected:
    static void SetUpTestSuite() { sources = new std::vector<SourceFile>(programSources()); }
    static void TearDownTestSuite() {
        delete sources;
        sources = nullptr;
    }
    static std::vector<SourceFile>* sources;
    const std::set<std::string, std::less<>> keys = tableKeys();
};

std::vector<SourceFile>* UserTexts::sources = nullptr;

// The reader itself, on a piece of code that holds every kind of thing it has to get past.
TEST_F(UserTexts, TheReaderFindsTheLiteralsAndTheirCalls) {
    const std::string code =
        "#include \"not/a/text.h\"\n"
        "// \"a comment\"\n"
        "/* \"another\" */ int x = 1'000; char c = '\"';\n"
        "f(i18n::tr(\"Eins\"), i18n::trc(\"Spalte\", \"Titel\"), tr(ok ? \"Ja\" : \"Nein\"));\n"
        "log::warn(\"Zwei {} \" \"Drei\", toast, g(R\"x(roh \" )x\"), \"\\x41\\n\");\n"
        "auto s = u8\"vier\";\n";
    const Reading reading = SourceReader(code).read();
    std::vector<std::string> texts;
    for (const Literal& literal : reading.literals) texts.push_back(literal.text);
    const std::vector<std::string> expected = {"Eins", "Spalte", "Titel", "Ja", "Nein", "Zwei {} Drei", "roh \" ",
                                               "A\n", "vier"};
    EXPECT_EQ(texts, expected);
    ASSERT_EQ(reading.literals.size(), expected.size());
    EXPECT_EQ(reading.literals[0].calls.back().name, "i18n::tr");
    EXPECT_EQ(reading.literals[2].calls.back().name, "i18n::trc");
    EXPECT_EQ(reading.literals[2].calls.back().argument, 1);
    EXPECT_EQ(reading.literals[2].calls.back().firstLiteral, "Spalte");
    EXPECT_EQ(reading.literals[4].calls.back().name, "tr");
    EXPECT_EQ(reading.literals[5].calls.front().name, "log::warn");
    EXPECT_EQ(reading.literals[5].line, 5);
    EXPECT_EQ(reading.literals[8].line, 6);
    ASSERT_EQ(reading.namesInLogs.size(), 2u);
    EXPECT_EQ(reading.namesInLogs[0].name, "toast");
    EXPECT_EQ(reading.namesInLogs[1].name, "g");
}

TEST_F(UserTexts, EveryTranslatedTextHasItsEnglishRow) {
    ASSERT_GT(sources->size(), 300u);
    for (const SourceFile& file : *sources) {
        for (const Literal& literal : file.reading.literals) {
            if (literal.calls.empty() || literal.text.empty()) continue;
            const Call& call = literal.calls.back();
            if (!translates(call.name)) continue;
            const bool context = call.name.ends_with("trc");
            if (context && call.argument == 0) continue;  // the context names no text of its own
            const bool found = keys.contains(literal.text) ||
                               (context && keys.contains(call.firstLiteral + "|" + literal.text));
            EXPECT_TRUE(found) << file.name << ":" << literal.line << ": no English for \"" << literal.text << "\"";
        }
    }
}

// A German text outside tr is a reason or a piece of a message shown later (through i18n::trText)
// or never shown at all; the first kind needs its row, the second is listed above.
TEST_F(UserTexts, EveryGermanTextOutsideTheLogHasItsEnglishRowOrIsNeverShown) {
    for (const SourceFile& file : *sources) {
        if (besideItsEnglish(file.name)) continue;
        for (const Literal& literal : file.reading.literals) {
            const bool logged = std::any_of(literal.calls.begin(), literal.calls.end(),
                                            [](const Call& call) { return isLogCall(call.name); });
            if (logged || !looksGerman(literal.text) || hasEnglish(keys, literal.text)) continue;
            if (!literal.calls.empty() && translates(literal.calls.back().name)) continue;  // judged above
            EXPECT_TRUE(notShown(file.name, literal.text))
                << file.name << ":" << literal.line << ": German text without English: \"" << literal.text << "\"";
        }
    }
}

// Log lines are German: a toast's text is made for the interface and may be English. Fatal errors
// (log::error) go to the terminal in the interface's language, as the user reads them there.
TEST_F(UserTexts, LogLinesTakeNoTextMadeForTheInterface) {
    for (const SourceFile& file : *sources) {
        for (const NameInLog& used : file.reading.namesInLogs) {
            if (used.log == "log::error") continue;
            std::string lower = used.name;
            std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return std::tolower(c); });
            EXPECT_FALSE(translates(used.name) || lower.find("toast") != std::string::npos)
                << file.name << ":" << used.line << ": " << used.log << " takes " << used.name;
        }
    }
}

}  // namespace
}  // namespace velm
