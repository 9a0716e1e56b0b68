/*
 * Builds the text of the MCI code reference chart once and hands the same lines out on every call.
 * The constant tables hold the rows of each group, kGroups puts the groups in printing order, and
 * BuildChart turns them into a flat list of lines: title, introduction, then for each group a
 * heading, its rows and its closing line. Colour is chosen only in a line's coded part, so a row
 * with none takes the attribute left by the line before it. ShowMciChart cuts the list by
 * position, so adding or removing a row moves every later line against kMciChartPauseAfter and
 * kMciChartLineCount, which must be changed along with it.
 */
#include "reference/mci_chart_table.h"

#include <algorithm>

#include "platform/console.h"

namespace nimbrel {
namespace {

// The sample is left empty, which CodeRowText reads as a request to print '~' and the code itself.
// The code is given without its '~'.
constexpr MciChartRow Code(std::string_view code, std::string_view description) {
  return {code, description};
}
// A code row whose sample column is not the row's own code.
constexpr MciChartRow Code(std::string_view code, std::string_view description,
                           std::string_view sample) {
  // A sample that isn't empty is printed exactly as given, with no '~' added, so it has to bring
  // its own, as "~RD" does. It should be 3 characters long to keep the row as wide as its
  // neighbours.
  return {code, description, sample};
}
// Blanks rather than an empty string: an empty sample would make CodeRowText print the code after
// all. The 3 blanks fill the same space as '~' and a two-letter code.
constexpr std::string_view kNoSample = "   ";
// The empty code marks the row as a note. BuildChart then writes the text as it stands, with no
// fields or padding, so a note carries its own indent.
constexpr MciChartRow Note(std::string_view text) { return {{}, text}; }

constexpr std::string_view kTitle = "                          MCI Code Reference Chart";
// One chart line per entry; BuildChart gives the first one the colour and the rest inherit it.
constexpr std::string_view kIntroduction[] = {
    "  The MCI codes can be globally used (except where noted).  The MCI codes",
    "  are available for menu prompts, strings, and all display files.  Vantrell",
    "  will process the MCI codes and replace the codes with their correct",
    "  values wherever it encounters the codes.  MCI codes are *not* active in",
    "  message areas for specific reasons (and this will not change).",
};

// Yellow for the group's name, then the same two-blank indent the code rows have.
constexpr std::string_view kHeadingStart = "`0E  ";
constexpr std::string_view kTitleColor = "`0F";
constexpr std::string_view kIntroductionColor = "`07";
// The longest code in the tables, "EFc<n>", has 6 characters, so at least one blank parts code and
// description. Descriptions start in column 10: two blanks, then these 7.
constexpr std::size_t kCodeField = 7;
// Used only in groups with a sample column, where the longest descriptions have 29 characters and
// still leave a blank before the sample. A description over 30 would push its sample to the right
// of the others.
constexpr std::size_t kDescriptionField = 30;
// The length of a full row with a sample: 2 + 7 + 30 + 3 = 42. A change to either field width
// changes this sum too.
constexpr std::size_t kSpacesLineLength = 42;

// The "-&9" line is a note, not a code row: its text starts with the indent and the code, and
// going through Code would pad it into the code field instead.
constexpr MciChartRow kVariableOptions[] = {
    Code("&1", "variable MCI codes which depend on the strings being passed"),
    Note("  -&9       values are listed in default language file before values they"),
    Note("            affect"),
    Code("&K", "Returns YES/NO keys - default in upperase, other in lowercase"),
    Code("&Y", "Returns YES/NO default answer"),
};

constexpr MciChartRow kArchiveCommands[] = {
    Code("AF", "filename to process"),
    Code("AI", "include filespec"),
};

// Notes belong to the code row above them and must stay directly below it. Trailing blanks in some
// of them are part of the text and are written out too.
constexpr MciChartRow kCurrentConnection[] = {
    Code("CA", "Baudrate"),
    Note("            if locked = locked rate"),
    Note("            if local  = 0"),
    Note("            else = baudrate (~ CB)"),
    Code("CB", "Baudrate (Local = 0)"),
    Code("CC", "Group Name"),
    Code("CD", "Description of Modem"),
    Code("CE", "Time Left (seconds)"),
    Code("CF", "Node phone number"),
    Note("         (if single node, returns '      "),
    Note("          else returns setting of node"),
    Note("          phone for the current node)"),
    Note("         ** This MCI can be used in **"),
    Note("         ** origin lines **"),
    Code("CG", "Group Tagname"),
    Code("CI", "COM port IRQ"),
    Code("CJ", "COM port BASE I/O ADDRESS"),
    Code("CL", "Locked Speed"),
    Code("CM", "Time Left (minutes)"),
    Code("CN", "Node Number"),
    Note("         ** This MCI can be used in **    "),
    Note("         ** origin lines **               "),
    Code("CO", "Time Online/Active (hh:mm:ss)"),
    Code("CP", "COM port (Local = 0)"),
    Code("CQ", "Chat reason"),
    Code("CR", "Chat requests (#)"),
    Code("CS", "Verbose connection speed"),
    Code("CT", "Time Left (hh:mm:ss)"),
    Code("CU", "ACS-Event start time"),
    Code("CV", "ACS-Event left time"),
    Code("CW", "Chat event start time"),
    Code("CX", "Chat event left time"),
    Code("CY", "Time Online/Active (minutes)"),
    Code("CZ", "Filename of current menu"),
};

constexpr MciChartRow kDisplayFiles[] = {
    Code("DA", "Disable aborts"),
    Code("DD", "Disable screen pause"),
    Code("DP", "Enable screen pause"),
};

// The group has no sample column, so descriptions here may run past 30 characters without
// upsetting anything to their right.
constexpr MciChartRow kExtendedProcessing[] = {
    Code("EC<n>", "Center & Justify, expand to n characters"),
    Code("ED", "Convert YYYY date to YY date in date string"),
    Note("         (this will not be useful until YYYY dates are active)"),
    Code("EE<n>", "Create fill pattern of spaces to length <n>"),
    Code("EL<n>", "Flush-Left, expand to n characters"),
    Code("EFc<n>", "Create fill pattern of character <c> to length <n>"),
    Code("EM", "Convert to mixed case"),
    Code("EN", "Strip all spaces"),
    Code("EPck", "Will replace character c with character k in next string"),
    Code("ER<n>", "Flush-right, expand to n characters"),
    Code("ES", "Strip colour codes"),
    Code("EU", "Convert to uppercase"),
    Code("EW", "Convert to lowercase"),
};

constexpr MciChartRow kFileBases[] = {
    Code("FB", "File base name"),
    Code("FD", "File base drive space (free)"),
    Code("FF", "File base filename"),
    Code("FI", "File base infofile name"),
    Code("FL", "File base current CD-label"),
    Note("            (CD-ROM areas only)           "),
    Code("FM", "File base defined CD-label"),
    Note("            (defined in base setup)       "),
    Code("FN", "File base number"),
    Code("FP", "File transfer protocol"),
    Note("            (Note: only stored after transfer selected)"),
    Code("FQ", "# of tagged downloads"),
    Code("FS", "File pointer date"),
    Code("FT", "Total # files in filebase"),
    Code("FU", "Total # bytes in filebase"),
};

// Two entries share a source line only to save space. On the chart they come out one under
// another, in reading order: MA, MB, MF, MH.
constexpr MciChartRow kMessageBases[] = {
    Code("MA", "Message base address"),       Code("MB", "Message base name"),
    Code("MF", "Message base filename"),      Code("MH", "Message - highest msg#"),
    Code("MI", "Message base infofile name"), Code("ML", "Message - lowest msg#"),
    Code("MN", "Message base number"),        Code("MO", "Message - current msg#"),
    Code("MR", "Message - lastread msg #"),
};

constexpr MciChartRow kOfflineMail[] = {
    Code("OA", "QWK archive setting"),       Code("OB", "bundle from user"),
    Code("OC", "create BW *.XTI file"),      Code("OD", "include news file"),
    Code("OE", "include welcome file"),      Code("OF", "include goodbye file"),
    Code("OG", "include new files listing"), Code("OH", "include qwk session listing"),
    Code("OI", "include qwk pointer"),       Code("ON", "QWK packet name"),
};

constexpr MciChartRow kProtocols[] = {
    Code("PF", "filename to send/receive"),
    Code("PT", "temporary path"),
    Code("PL", "temporary log filename"),
};

constexpr MciChartRow kQuoting[] = {
    Code("QA", "message from address"),
    Code("QB", "message board"),
    Code("QD", "message date "),
    Code("QF", "message from name"),
    Code("QM", "message date (month only - long)"),
    Code("QS", "message subject"),
    Code("QT", "message to name"),
};

constexpr MciChartRow kRestrictions[] = {
    Code("RA", "timebank account maximum"),
    Code("RB", "kbytes dl/1k upload"),
    Code("RC", "calls per day"),
    Code("RD", "downloads/1 uploads"),
    Code("RF", "# files per day"),
    Code("RK", "kbytes per day"),
    Code("RP", "timebank deposit per day", "~RD"),
    Code("RR", "calls/1 post (PCR)"),
    Code("RT", "time per day"),
    Code("RW", "timebank withdrawl per day"),
};

// Text such as "<CR>" in a description is printed literally. Rows given kNoSample end in blanks;
// the others show their own code in the last column, as "~SA" does for SA.
constexpr MciChartRow kSystemInformation[] = {
    Code("SA", "System Name (from config)"),
    Code("SB", "System Location (from config)"),
    Code("SC", "Clear Screen", kNoSample),
    Code("SD", "System Date (date format)"),
    Code("SE", "Event Time"),
    Code("SF", "System Phone # (from config)"),
    Code("SG", "Beep"),
    Code("SH", "Backspace", kNoSample),
    Code("SI", "Backspace + Space + Backspace", kNoSample),
    Code("SJ", "System Date (MM/DD/YY)"),
    Code("SK", "Reset line-count to 0", kNoSample),
    Code("SL", "Command List"),
    Code("SM", "<CR> + Linefeed", kNoSample),
    Code("SN", "Total number of callers"),
    Code("SO", "Caller number"),
    Code("SP", "Pause screen"),
    Code("SR", "<CR>", kNoSample),
    Code("SS", "SysOp Name (from config)"),
    Code("ST", "System Time"),
    Code("SU", "Environment & Version"),
    Code("SV", "Vantrell Version"),
    Code("SW", "Wait/Delay 750ms"),
    Code("SX", "Event Minutes"),
    Code("SY", "Wait/Delay 250ms"),
};

constexpr MciChartRow kUserTotals[] = {
    Code("TA", "Total public posts"),
    Code("TB", "Total private posts"),
    Code("TC", "Total netmail posts"),
    Code("TD", "Post/Call Ratio (1:##)"),
    Code("TE", "Total netmail credit"),
    Code("TF", "Total netmail debit"),
    Code("TG", "Available netmail credit"),
    Code("TH", "Total Uploads (k)"),
    Code("TI", "Total Uploads (#)"),
    Code("TJ", "Total Downloads (k)"),
    Code("TK", "Total Downloads (#)"),
    Code("TL", "Today Downloads (k)"),
    Code("TM", "Today Downloads (#)"),
    Code("TN", "Total File Points"),
    Code("TO", "Total Time"),
    Code("TP", "Total Calls"),
    Code("TQ", "Total Calls Today"),
    Code("TR", "Total Illegal Logons"),
    Code("TS", "Timebank today (+=dep,-=wd)"),
    Code("TT", "Total Timebank"),
    Code("TU", "Upload/Download Ratio (1:##)"),
    Code("TV", "Ul/Dl KB Ratio (1:##)"),
};

constexpr MciChartRow kUserInformation[] = {
    Code("UA", "Location"),
    Code("UB", "Street Name"),
    Code("UC", "Postal Code"),
    Code("UD", "Voice Phone"),
    Code("UE", "Data Phone"),
    Code("UF", "First Name"),
    Code("UG", "Gender"),
    Code("UH", "Handle"),
    Code("UI", "Laston Date"),
    Code("UJ", "Laston Time"),
    Code("UK", "Firston Date"),
    Code("UL", "Last Name"),
    Code("UM", "Mailbox Status"),
    Code("UN", "User Record #"),
    Code("UO", "Birthdate"),
    Code("UP", "User Age"),
    Code("UR", "Realname (full)"),
    Code("US", "Security Level"),
    Code("UT", "Graphics Terminal Type"),
    Code("UU", "User-ID"),
    Code("UV", "Graphics Terminal Fallback"),
    Code("UW", "Graphics Terminal Type (num)"),
    Code("UX", "Subscription Expiry Days"),
    Code("UY", "Subscription Expiry Date"),
    Code("UZ", "Subscription Level Desc"),
};

// The notes under VG are much longer than a 42-character sample row. They are still written whole,
// but a line that reaches the window's width makes WriteMciChartLines give up writing its page in
// place.
constexpr MciChartRow kUserSettings[] = {
    Code("VA", "Hidden from caller logs"),
    Code("VB", "Hidden from user list"),
    Code("VC", "Clear Screen w/Msgs (On/Off)"),
    Code("VD", "Date Format"),
    Code("VE", "Full Screen Editor"),
    Code("VF", "Full Line Input (On/Off)"),
    Code("VG", "Geographic Region"),
    Note("            (note: VG is only really useful for (a)newusers and (b)prompts"),
    Note("            after geography region has been determined; otherwise it will"),
    Note("            default to United States)"),
    Code("VH", "Menu Hotkeys (On/Off)"),
    Code("VI", "User Definable Note 1"),
    Code("VJ", "User Definable Note 2"),
    Code("VK", "User Definable Note 3"),
    Code("VL", "Language"),
    Code("VM", "Language (filename)"),
    Code("VN", "Mailbox status (raw)"),
    Note("            (note: Useful for parsing in scripts)"),
    Code("VP", "Screen Pause (On/Off)"),
    Code("VS", "Screen Length"),
    Code("VT", "Transfer Protocol"),
    Code("VU", "SysOp Comment"),
    Code("VW", "Screen Width"),
    Code("VX", "Expert Mode (On/Off)"),
};

using enum MciGroupEnd;

// Each entry gives the heading's name, the colour code for the rows, the blanks that follow it on
// the heading line, whether rows have a sample column, the rows, and the line that closes the
// group. The order here is the order on the chart. The last group ends with kNone, so the chart
// stops at its last row with no line after it.
constexpr MciChartGroup kGroups[] = {
    {"Variable Options", "`09", "", false, kVariableOptions, kEmptyLine},
    {"Archive Commands - ONLY ACTIVE WITH ARCHIVE/VIRUS SCANNER", "`0A", "", false,
     kArchiveCommands, kEmptyLine},
    {"Current Connection ", "`0B", "", true, kCurrentConnection, kSpacesLine},
    {"Display Files  (*.ANS/*.MSG/*.RIP/*.AVT)", "`0C", "", false, kDisplayFiles, kEmptyLine},
    {"Extended Processing Commands - Affect next valid MCI code", "`0D", "", false,
     kExtendedProcessing, kEmptyLine},
    {"File Bases", "`09", "", true, kFileBases, kEmptyLine},
    {"Message Bases", "`0A", "", true, kMessageBases, kSpacesLine},
    {"Offline mail (QWK) user settings", "`0B", "  ", true, kOfflineMail, kSpacesLine},
    {"Protocols - ONLY ACTIVE WITH PROTOCOLS", "`0C", "", false, kProtocols, kEmptyLine},
    {"Quoting MCI codes - ACTIVE ONLY IN QUOTE STRING", "`0D", "", false, kQuoting, kEmptyLine},
    {"Restrictions", "`09", "", true, kRestrictions, kSpacesLine},
    {"System Information/Commands", "`0A", "       ", true, kSystemInformation, kSpacesLine},
    {"User Totals", "`0B", "                       ", true, kUserTotals, kSpacesLine},
    {"User Information", "`0C", "                  ", true, kUserInformation, kSpacesLine},
    {"User Settings", "`0D", "                     ", true, kUserSettings, kNone},
};

// Pads but never cuts: a field as long as width or longer is appended whole and gets no blank. An
// empty field gives width blanks, which is how BuildChart makes its line of spaces.
void AppendPadded(Text& text, std::string_view field, std::size_t width) {
  text.Append(field);
  for (std::size_t n = field.size(); n < width; ++n) text.Append(' ');
}

// Two blanks, the code in a field of 7, the description; with the sample
// column, the description fills 30 and the sample's 3 characters follow.
Text CodeRowText(const MciChartRow& row, bool hasSample) {
  Text text("  ");
  AppendPadded(text, row.code, kCodeField);
  // Without a sample column the description ends the row unpadded, and any sample the row has is
  // ignored.
  if (!hasSample) {
    text.Append(row.text);
    return text;
  }
  AppendPadded(text, row.text, kDescriptionField);
  // For CC, "Group Name", this gives two blanks, "CC" and 5 blanks, "Group Name" and 20 blanks,
  // then "~CC": 42 characters in all.
  if (row.sample.empty()) {
    text.Append('~');
    text.Append(row.code);
  } else {
    text.Append(row.sample);
  }
  return text;
}

// The name is written in the heading's yellow. The group's colour is selected after it, so it
// shows on the trailing blanks and stays in force for the rows, which select no colour themselves.
// Moving the colour ahead of the name would recolour the heading.
Text HeadingText(const MciChartGroup& group) {
  Text text(kHeadingStart);
  text.Append(group.name);
  text.Append(group.color);
  text.Append(group.trailing);
  return text;
}

std::vector<MciChartLine> BuildChart() {
  std::vector<MciChartLine> chart;
  // Only sets memory aside; the number of lines still comes from the tables. kArchiveCommands, for
  // instance, adds 4: a heading, two rows and an empty line.
  chart.reserve(kMciChartLineCount);
  chart.push_back({kTitleColor, kTitle});
  chart.push_back({kIntroductionColor, kIntroduction[0]});
  // Starts at 1 because the first line went in above, together with the colour code.
  for (std::size_t i = 1; i < std::size(kIntroduction); ++i)
    chart.push_back({{}, kIntroduction[i]});
  chart.push_back({});
  for (const MciChartGroup& group : kGroups) {
    chart.push_back({HeadingText(group), {}});
    for (const MciChartRow& row : group.rows) {
      // The coded part stays empty so that the row goes out through ConsoleWrite as typed and
      // keeps the group's colour. Text(row.text) gives both arms of the choice the same type.
      chart.push_back({{}, row.code.empty() ? Text(row.text) : CodeRowText(row, group.hasSample)});
    }
    if (group.end == kEmptyLine) chart.push_back({});
    // Unlike an empty line, which writes nothing but its line end, this one writes 42 blanks in
    // the group's colour. With kNone neither test holds and nothing is added.
    if (group.end == kSpacesLine) {
      Text spaces;
      AppendPadded(spaces, {}, kSpacesLineLength);
      chart.push_back({{}, spaces});
    }
  }
  return chart;
}

}  // namespace

// rowCells is summed from the members, not the parameters, so coded and plain have to be declared
// before it in the class. Colour codes are counted though they take no cell: the "File Bases"
// heading counts 5 + 10 + 3 = 18 but fills 12. The sum can thus be too high, which at worst sends
// a page down the slower line-by-line path.
MciChartLine::MciChartLine(std::string_view codedPart, std::string_view plainPart)
    : coded(codedPart), plain(plainPart), rowCells(coded.Length() + plain.Length()) {
  const auto actedOn = [](char ch) { return IsConsoleControl(static_cast<std::uint8_t>(ch)); };
  // A character the console acts on may move the cursor, so the length no longer tells where the
  // line ends. One in either part is enough to replace the sum with the marker, which
  // WriteMciChartLines compares with the window's width.
  if (std::any_of(coded.View().begin(), coded.View().end(), actedOn) ||
      std::any_of(plain.View().begin(), plain.View().end(), actedOn)) {
    rowCells = kLeavesItsRow;
  }
}

const std::vector<MciChartLine>& MciChartLines() {
  // Built on the first call and kept until the program ends, so the reference, and the span
  // ShowMciChart takes over it, stay valid between calls.
  static const std::vector<MciChartLine> chart = BuildChart();
  return chart;
}

}  // namespace nimbrel
