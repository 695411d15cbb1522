/*
 * Builds the start-up scripts for the two adb terminals and the process requests that open them.
 * Each shell's script text is built once from its template, which holds two markers, one for the
 * serial and one for the use flag. fill_terminal_template replaces them with a serial already
 * escaped for that shell's single-quoted literal, and with that shell's true or false. The bash
 * script may also get a PATH export at its top. powershell_terminal_request passes the script on
 * the command line, while linux_terminal_request names a script file that bash reads as its
 * rcfile.
 */
#include "device_bridge/terminal_script.h"

#include <vector>

#include "platform/env.h"
#include "platform/text.h"

namespace quorvel {

namespace {

// One "=", 59 dashes and one "=", 61 characters in all.
const std::string kSeparator = "=" + std::string(59, '-') + "=";

// The menu texts both terminals show, without their shell's echo command.
const std::string kMenuHeading = std::string(13, ' ') + "快捷命令,输入对应的序号回车执行 ";
const std::string kMenuLine1 = std::string(7, ' ') + "1.打开设置界面" + std::string(15, ' ') + "2.打开WiFi设置界面";
const std::string kMenuLine2 = std::string(7, ' ') + "3.打开默认应用设置界面";
const std::string kExitHint = "输入 exit 退出此终端";

// Block letters of the product name; no quote characters of either shell.
const char* const kBannerLines[] = {
    " ██████  ██    ██  ██████  ██████  ██    ██ ███████ ██",
    "██    ██ ██    ██ ██    ██ ██   ██ ██    ██ ██      ██",
    "██    ██ ██    ██ ██    ██ ██████  ██    ██ █████   ██",
    "██ ▄▄ ██ ██    ██ ██    ██ ██   ██  ██  ██  ██      ██",
    " ██████   ██████   ██████  ██   ██   ████   ███████ ███████",
    "    ▀▀                 A D B   T E R M I N A L",
};

std::string banner_text() {
  std::string text = "\n";
  for (const char* line : kBannerLines) text += std::string(line) + "\n";
  return text;
}

// What both terminals print before and after the target device line, one
// text per echo command.
std::vector<std::string> banner_texts() { return {kSeparator, banner_text(), kSeparator}; }
// The empty texts print as blank lines between the menu entries.
std::vector<std::string> menu_texts() {
  return {kMenuHeading, "", kMenuLine1, "", kMenuLine2, "", kExitHint, kSeparator};
}

// One `<echo> '<text>'` line per text; the texts hold no single quote.
template <class Line>
void echo_lines(const Line& line, const std::string& echo, const std::vector<std::string>& texts) {
  // Each text is wrapped in single quotes without escaping, so a quote inside a text would end the
  // literal early.
  for (const std::string& text : texts) line(echo + " '" + text + "'");
}

std::string build_powershell_template() {
  std::string t;
  const auto line = [&t](const std::string& text) { t += text + "\n"; };
  line("");
  line("$host.UI.RawUI.WindowTitle='Quorvel ADB Terminal'");
  line("chcp 65001 > $null");
  line("[Console]::OutputEncoding=[System.Text.Encoding]::UTF8");
  // The serial marker sits inside a single-quoted literal, which is why
  // powershell_single_quote_escape must run on the serial first.
  line("$SelectedSerial='" + std::string(kSerialPlaceholder) + "'");
  line("$UseSelectedSerial=" + std::string(kUseSerialPlaceholder));
  line("");
  // Menu entries 1 to 3 go through this function, so they add -s only when a serial was filled in.
  line("function Invoke-QuorvelAdb {");
  line("    param([string[]]$CmdArgs)");
  line("    if ($UseSelectedSerial) {");
  line("        & adb -s $SelectedSerial @CmdArgs");
  line("    } else {");
  line("        & adb @CmdArgs");
  line("    }");
  line("}");
  line("");
  echo_lines(line, "Write-Host", banner_texts());
  line("if ($UseSelectedSerial) {");
  line("    Write-Host ('当前目标设备: ' + $SelectedSerial)");
  line("    Write-Host '" + kSeparator + "'");
  line("}");
  echo_lines(line, "Write-Host", menu_texts());
  // The serial goes into a typed command as a single-quoted literal. Every
  // quote PowerShell closes a literal at is doubled; the code points are
  // written as numbers so that this script holds no such quote itself, and
  // no double quote that the console's command line would have to carry.
  line("function ConvertTo-QuorvelLiteral {");
  line("    param([string]$Text)");
  line("    $builder = New-Object System.Text.StringBuilder");
  line("    foreach ($ch in $Text.ToCharArray()) {");
  line("        [void]$builder.Append($ch)");
  line("        $code = [int]$ch");
  line("        if ($code -eq 39 -or ($code -ge 0x2018 -and $code -le 0x201B)) { [void]$builder.Append($ch) }");
  line("    }");
  // [char]39 wraps the doubled text in apostrophes: ab'c becomes 'ab''c'.
  line("    return [string]::Concat([char]39, $builder.ToString(), [char]39)");
  line("}");
  line("while ($true) {");
  line("    $inputText = Read-Host '[请输入命令]'");
  // Blank input prompts again. Lowercasing lets EXIT or ADB match the checks below.
  line("    if ([string]::IsNullOrWhiteSpace($inputText)) { continue }");
  line("    $rawText = $inputText.Trim()");
  line("    $key = $rawText.ToLowerInvariant()");
  line("    if ($key -eq '1') { Invoke-QuorvelAdb @('shell', 'am', 'start', '-a', 'android.settings.SETTINGS'); continue }");
  line("    if ($key -eq '2') { Invoke-QuorvelAdb @('shell', 'am', 'start', '-a', 'android.settings.WIFI_SETTINGS'); continue }");
  line("    if ($key -eq '3') { Invoke-QuorvelAdb @('shell', 'am', 'start', '-a', 'android.settings.MANAGE_DEFAULT_APPS_SETTINGS'); continue }");
  line("    if ($key -eq 'exit') { break }");
  line("    try {");
  // StartsWith also accepts words like adbx, and the \b match below sends those on unchanged.
  // Example: "adb shell ls" with serial ab'c becomes adb -s 'ab''c' shell ls.
  line("        if ($key.StartsWith('adb') -and $UseSelectedSerial -and ($rawText -notmatch '(^|\\s)-s\\s+\\S+') -and ($rawText -notmatch '(^|\\s)-d(\\s|$)') -and ($rawText -notmatch '(^|\\s)-e(\\s|$)')) {");
  line("            $match = [regex]::Match($rawText, '^\\s*adb\\b', 'IgnoreCase')");
  line("            if ($match.Success) {");
  line("                $command = 'adb -s ' + (ConvertTo-QuorvelLiteral $SelectedSerial) + $rawText.Substring($match.Length)");
  line("            } else {");
  line("                $command = $rawText");
  line("            }");
  // Invoke-Expression runs any typed text as PowerShell. A thrown error is printed in red and the
  // loop goes on.
  line("            Invoke-Expression $command");
  line("        } else {");
  line("            Invoke-Expression $rawText");
  line("        }");
  line("    } catch {");
  line("        Write-Host $_.Exception.Message -ForegroundColor Red");
  line("    }");
  line("}");
  return t;
}

std::string build_bash_template() {
  std::string t;
  const auto line = [&t](const std::string& text) { t += text + "\n"; };
  line("");
  // The OSC escape sequence sets the window title.
  line("printf '\\033]0;%s\\007' 'Quorvel ADB Terminal'");
  // The launcher wrote this file for this one terminal.
  line("rm -f -- \"${BASH_SOURCE[0]}\"");
  // Here the serial must be escaped by bash_single_quote_escape, since an unescaped quote would
  // end the literal.
  line("SelectedSerial='" + std::string(kSerialPlaceholder) + "'");
  line("UseSelectedSerial=" + std::string(kUseSerialPlaceholder));
  line("");
  line("quorvel_adb() {");
  line("    if [ \"$UseSelectedSerial\" = true ]; then");
  line("        command adb -s \"$SelectedSerial\" \"$@\"");
  line("    else");
  line("        command adb \"$@\"");
  line("    fi");
  line("}");
  line("");
  echo_lines(line, "echo", banner_texts());
  line("if [ \"$UseSelectedSerial\" = true ]; then");
  line("    echo \"当前目标设备: $SelectedSerial\"");
  line("    echo '" + kSeparator + "'");
  line("fi");
  echo_lines(line, "echo", menu_texts());
  line("while true; do");
  // IFS= and -r keep the input as typed, and -e gives line editing. End of input (Ctrl-D) prints a
  // newline and leaves the loop.
  line("    IFS= read -r -e -p '[请输入命令]: ' inputText || { echo; break; }");
  // These two expansions strip leading and then trailing whitespace: "  adb devices " becomes "adb
  // devices".
  line("    rawText=\"${inputText#\"${inputText%%[![:space:]]*}\"}\"");
  line("    rawText=\"${rawText%\"${rawText##*[![:space:]]}\"}\"");
  line("    [ -z \"$rawText\" ] && continue");
  // ${rawText,,} lowercases the whole input, so the menu and the exit word match in any case.
  line("    key=\"${rawText,,}\"");
  line("    case \"$key\" in");
  line("        1) quorvel_adb shell am start -a android.settings.SETTINGS; continue ;;");
  line("        2) quorvel_adb shell am start -a android.settings.WIFI_SETTINGS; continue ;;");
  line("        3) quorvel_adb shell am start -a android.settings.MANAGE_DEFAULT_APPS_SETTINGS; continue ;;");
  line("        exit) break ;;");
  line("    esac");
  // A typed adb command gets the target device unless it names one itself
  // (-s serial, -d or -e).
  line("    if [ \"$UseSelectedSerial\" = true ] && [[ \"$key\" =~ ^adb([^[:alnum:]_]|$) ]] \\");
  line("        && ! [[ \"$key\" =~ (^|[[:space:]])-s[[:space:]]+[^[:space:]]+ ]] \\");
  line("        && ! [[ \"$key\" =~ (^|[[:space:]])-d([[:space:]]|$) ]] \\");
  line("        && ! [[ \"$key\" =~ (^|[[:space:]])-e([[:space:]]|$) ]]; then");
  // %q requotes the serial so that eval reads it back as one word.
  line("        printf -v quotedSerial '%q' \"$SelectedSerial\"");
  // Input is trimmed and key starts with adb, so ${rawText:3} drops exactly those three letters as
  // typed. Example: "ADB shell" runs adb -s SERIAL shell.
  line("        eval \"adb -s $quotedSerial ${rawText:3}\"");
  line("    else");
  line("        eval \"$rawText\"");
  line("    fi");
  line("done");
  return t;
}

}  // namespace

// Copies the input one code point at a time, using the bytes next_code_point covered. The
// apostrophe and U+2018..U+201B are written twice, the same set ConvertTo-QuorvelLiteral doubles,
// so "a'b" becomes "a''b".
std::string powershell_single_quote_escape(std::string_view text) {
  std::string escaped;
  escaped.reserve(text.size() + 2);
  size_t pos = 0;
  while (pos < text.size()) {
    const size_t start = pos;
    const char32_t c = next_code_point(text, pos);
    const std::string_view piece = text.substr(start, pos - start);
    escaped += piece;
    if (c == U'\'' || (c >= 0x2018 && c <= 0x201B)) escaped += piece;
  }
  return escaped;
}

// Each ' becomes '\'', which closes the quote, adds an escaped quote and reopens it: it's becomes
// it'\''s. A byte-wise scan is enough because no byte of a UTF-8 multibyte character equals the
// apostrophe.
std::string bash_single_quote_escape(std::string_view text) {
  std::string escaped;
  escaped.reserve(text.size() + 2);
  for (char c : text) {
    if (c == '\'') {
      escaped += "'\\''";
    } else {
      escaped += c;
    }
  }
  return escaped;
}

std::string bash_single_quoted(std::string_view text) { return "'" + bash_single_quote_escape(text) + "'"; }

// A function-local static is built on first use, and C++ makes that start-up happen once even
// across threads.
const std::string& powershell_terminal_template() {
  static const std::string text = build_powershell_template();
  return text;
}

const std::string& bash_terminal_template() {
  static const std::string text = build_bash_template();
  return text;
}

// Scans once from left to right, and text already inserted is never scanned again, so a serial
// that contains a marker is copied unchanged. An empty escaped serial, which only comes from an
// empty or absent serial because escaping never shortens text, selects use_false.
std::string fill_terminal_template(const std::string& template_text, const std::string& escaped_serial,
                                   std::string_view use_true, std::string_view use_false) {
  const std::string_view serial_marker = kSerialPlaceholder;
  const std::string_view use_marker = kUseSerialPlaceholder;
  const std::string_view use_value = escaped_serial.empty() ? use_false : use_true;
  std::string filled;
  filled.reserve(template_text.size() + escaped_serial.size());
  size_t pos = 0;
  while (pos < template_text.size()) {
    const std::string_view rest = std::string_view(template_text).substr(pos);
    if (starts_with(rest, use_marker)) {
      filled += use_value;
      pos += use_marker.size();
    } else if (starts_with(rest, serial_marker)) {
      filled += escaped_serial;
      pos += serial_marker.size();
    } else {
      filled += template_text[pos++];
    }
  }
  return filled;
}

// No serial and "" give the same script, with UseSelectedSerial set to $false and plain adb calls.
std::string powershell_terminal_script(const std::optional<std::string>& serial) {
  return fill_terminal_template(powershell_terminal_template(), powershell_single_quote_escape(serial.value_or("")),
                                "$true", "$false");
}

// The export goes in at offset 1, right after the template's opening newline, so it comes before
// any adb call. Quoting keeps spaces in the folder list literal.
std::string bash_terminal_script(const std::optional<std::string>& serial,
                                 const std::optional<std::string>& path_value) {
  std::string script =
      fill_terminal_template(bash_terminal_template(), bash_single_quote_escape(serial.value_or("")), "true", "false");
  // Also set inside the shell: some emulators start their shells from a
  // server process that does not carry our environment.
  if (path_value) script.insert(1, "export PATH=" + bash_single_quoted(*path_value) + "\n");
  return script;
}

// The whole script is one -Command argument. Once exit breaks the loop, -NoExit leaves PowerShell
// open at its own prompt.
ProcessRequest powershell_terminal_request(const std::string& script, const std::optional<std::string>& path_value) {
  ProcessRequest request;
  request.program = "powershell";
  request.args = {"-NoExit", "-Command", script};
  request.creation_flags = creation_flags::kNewConsole;
  if (path_value) request.env_overrides.emplace_back("PATH", *path_value);
  return request;
}

// bash runs the file as its init script and then stays interactive (-i). The script's loop runs
// first, and its break hands over to bash's normal prompt.
ProcessRequest linux_terminal_request(const std::string& emulator_name, const std::filesystem::path& emulator,
                                      const std::filesystem::path& init_script,
                                      const std::optional<std::string>& path_value) {
  ProcessRequest request;
  request.program = path_to_utf8(emulator);
  // gnome-terminal takes the command after "--"; the others after "-e".
  request.args = {emulator_name == "gnome-terminal" ? "--" : "-e", "bash", "--rcfile", path_to_utf8(init_script), "-i"};
  request.creation_flags = creation_flags::kNewConsole;
  if (path_value) request.env_overrides.emplace_back("PATH", *path_value);
  return request;
}

}  // namespace quorvel
