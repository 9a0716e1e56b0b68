/*
 * Expands the three-character codes in a line of text, walking it once from left to right. One
 * table of pairs says what each code shows. From it the compiler builds an index by group and code
 * character, and a set of static assertions ties the two together, so an inconsistent edit to the
 * table stops the build. ExpandMciCodes is the sole function visible outside; it reads these
 * constants and changes no shared state, so calls need no set-up and no order.
 */
#include "mci/mci_expand.h"

#include <array>
#include <cstdint>

namespace nimbrel {
namespace {

// The introducer, the group character and the code character. The walk uses it both to test that a
// whole code is left and to step past one.
constexpr std::size_t kMciCodeLength = 3;

// How a code shows in the list: a fixed text, its own three characters as
// typed, or nothing at all.
enum class Shown : std::uint8_t { kText, kItself, kNothing };

// One row of the table. The text is read only when shown is kText; the other two kinds leave it
// empty. It is a view of a string literal, so it stays valid for the whole run.
struct Placeholder {
  char group;
  char code;
  Shown shown;
  std::string_view text;
};

// These two helpers keep shown and text in step: a row with a text is always kText, and a row made
// by Itself has none.
constexpr Placeholder Fixed(char group, char code, std::string_view text) {
  return {group, code, Shown::kText, text};
}
constexpr Placeholder Itself(char group, char code) { return {group, code, Shown::kItself, {}}; }

// Every code the list knows. The spellings are the board's own, flaws
// included ("<Node Number" has no closing bracket, "Event Min.>" no opening
// one): operators recognise them from the board's documentation.
// clang-format off
constexpr Placeholder kPlaceholders[] = {
    // Variable options.
    Itself('&', '1'), Itself('&', '2'), Itself('&', '3'), Itself('&', '4'), Itself('&', '5'),
    Itself('&', '6'), Itself('&', '7'), Itself('&', '8'), Itself('&', '9'),
    Fixed('&', 'K', "YES/no"), Fixed('&', 'Y', "YES"),
    // Archive commands.
    Fixed('A', 'F', "<Filename>"), Fixed('A', 'I', "<Inc. Spec.>"),
    // Current connection.
    Fixed('C', 'A', "<Locked Baud>"), Fixed('C', 'B', "<Baud>"), Fixed('C', 'C', "<Group Name>"),
    Fixed('C', 'D', "<Modem Type>"), Fixed('C', 'E', "<Time Left Sec.>"),
    Fixed('C', 'F', "<Node Phone #>"), Fixed('C', 'G', "<Group TagName>"),
    Fixed('C', 'I', "<IRQ>"), Fixed('C', 'J', "<I/O Address>"), Fixed('C', 'L', "<Locked Speed>"),
    Fixed('C', 'M', "<Time Left Min.>"), Fixed('C', 'N', "<Node Number"),
    Fixed('C', 'O', "<Time online>"), Fixed('C', 'P', "<Com Port>"),
    Fixed('C', 'Q', "<Chat Reason>"), Fixed('C', 'R', "<Chat Request #>"),
    Fixed('C', 'S', "<Verbose Connect Speed>"), Fixed('C', 'T', "<TL hh:mm:ss>"),
    Fixed('C', 'U', "<ASC-Event Start>"), Fixed('C', 'V', "<ASC-Event left>"),
    Fixed('C', 'W', "<Chat Event Start>"), Fixed('C', 'X', "<Chat Event Left>"),
    Fixed('C', 'Y', "<Time Online min.>"), Fixed('C', 'Z', "<Menu File Name>"),
    // Extended processing commands.
    Itself('E', 'C'), Itself('E', 'D'), Itself('E', 'E'), Itself('E', 'F'), Itself('E', 'L'),
    Itself('E', 'M'), Itself('E', 'N'), Itself('E', 'P'), Itself('E', 'R'), Itself('E', 'S'),
    Itself('E', 'U'), Itself('E', 'W'),
    // File bases.
    Fixed('F', 'B', "<FArea Name>"), Fixed('F', 'D', "<Space Left>"),
    Fixed('F', 'F', "<FArea FileName>"), Fixed('F', 'I', "<FArea InfoFile>"),
    Fixed('F', 'L', "<CD-Label>"), Fixed('F', 'M', "<Def. CD-Label>"),
    Fixed('F', 'N', "<Farea Number>"), Fixed('F', 'P', "<Protocol>"),
    Fixed('F', 'Q', "<# Taged>"), Fixed('F', 'S', "<File pointer Date>"),
    Fixed('F', 'T', "<# Files in Area>"), Fixed('F', 'U', "<# byted in Area>"),
    // Message bases.
    Fixed('M', 'A', "<MArea Addr.>"), Fixed('M', 'B', "<Marea Name>"),
    Fixed('M', 'F', "<Marea File>"), Fixed('M', 'H', "<High Msg. #>"),
    Fixed('M', 'I', "<Marea InfoFile>"), Fixed('M', 'L', "<Low Msg. #>"),
    Fixed('M', 'N', "<Marea #>"), Fixed('M', 'O', "<Current Msg.>"),
    Fixed('M', 'R', "<Lastread Msg.>"),
    // Offline mail user settings.
    Fixed('O', 'A', "<QWK Arc. Set.>"), Fixed('O', 'B', "<Bundle From>"),
    Fixed('O', 'C', "<Create BW *.XTI>"), Fixed('O', 'D', "<Inc. News>"),
    Fixed('O', 'E', "<Inc. Welcome>"), Fixed('O', 'F', "<Inc. Goodbye>"),
    Fixed('O', 'G', "<Inc. New Files>"), Fixed('O', 'H', "<Inc. Qwk List>"),
    Fixed('O', 'I', "<Inc. Qwk Point>"), Fixed('O', 'N', "<QWK Packet Name>"),
    // Protocols.
    Fixed('P', 'F', "<Filename>"), Fixed('P', 'L', "<Temp Log>"), Fixed('P', 'T', "<Temp Path>"),
    // Quoting.
    Fixed('Q', 'A', "<From addr.>"), Fixed('Q', 'B', "<Board>"), Fixed('Q', 'D', "<Date>"),
    Fixed('Q', 'F', "<From>"), Fixed('Q', 'M', "<Date-Month>"), Fixed('Q', 'S', "<Subject>"),
    Fixed('Q', 'T', "<To>"),
    // Restrictions.
    Fixed('R', 'A', "<Bank Max>"), Fixed('R', 'B', "<Kb Dl/1k Ul>"),
    Fixed('R', 'C', "<Calls/Day>"), Fixed('R', 'D', "<Dl/1 Ul>"), Fixed('R', 'F', "<Files/Day>"),
    Fixed('R', 'K', "<KB/Day>"), Fixed('R', 'P', "<Deposit/Day>"),
    Fixed('R', 'R', "<calls/1 post>"), Fixed('R', 'T', "<Time/Day>"),
    Fixed('R', 'W', "<Withdraw/Day>"),
    // System information and commands.
    Fixed('S', 'A', "<BBS Name>"), Fixed('S', 'B', "<BBS Location>"), Fixed('S', 'C', "~CL"),
    Fixed('S', 'D', "<System Date>"), Fixed('S', 'E', "<Event Time>"),
    Fixed('S', 'F', "<System Phone>"), Itself('S', 'G'), Itself('S', 'H'), Itself('S', 'I'),
    Fixed('S', 'J', "<MM/DD/YY>"), Itself('S', 'K'), Fixed('S', 'L', "<Command List>"),
    {'S', 'M', Shown::kNothing, {}}, Fixed('S', 'N', "<Total Calls>"),
    Fixed('S', 'O', "<Call Number>"), Itself('S', 'P'), Itself('S', 'R'),
    Fixed('S', 'S', "<Sysop Name>"), Fixed('S', 'T', "<Time>"), Fixed('S', 'U', "<OS>"),
    Fixed('S', 'V', "v3.01"), Itself('S', 'W'), Fixed('S', 'X', "Event Min.>"),
    Itself('S', 'Y'),
    // User totals.
    Fixed('T', 'A', "<Pub. Post>"), Fixed('T', 'B', "<Priv. Post>"),
    Fixed('T', 'C', "<Net. Post>"), Fixed('T', 'D', "<PCR 1:##>"),
    Fixed('T', 'E', "<Net. Credit>"), Fixed('T', 'F', "<Net. Debt.>"),
    Fixed('T', 'G', "<Cred Avail>"), Fixed('T', 'H', "<Ulk>"), Fixed('T', 'I', "<Uls>"),
    Fixed('T', 'J', "<Dlk>"), Fixed('T', 'K', "<Dls>"), Fixed('T', 'L', "<Dlk Today>"),
    Fixed('T', 'M', "<Dls Today>"), Fixed('T', 'N', "<File Points>"),
    Fixed('T', 'O', "<Total Time>"), Fixed('T', 'P', "<Total Calls>"),
    Fixed('T', 'Q', "<Calls Today>"), Fixed('T', 'R', "<Illegal Logon>"),
    Fixed('T', 'S', "<Dep/With Today>"), Fixed('T', 'T', "<Total Timebank>"),
    Fixed('T', 'U', "<Ul/Dl 1:##>"), Fixed('T', 'V', "<Ul/Dl Kb 1:##>"),
    // User information.
    Fixed('U', 'A', "<Location>"), Fixed('U', 'B', "<Street Name>"),
    Fixed('U', 'C', "<Postal Code>"), Fixed('U', 'D', "<Voice #>"), Fixed('U', 'E', "<Data #>"),
    Fixed('U', 'F', "<First Name>"), Fixed('U', 'G', "<Gender>"), Fixed('U', 'H', "<Handle>"),
    Fixed('U', 'I', "<LastOn Date>"), Fixed('U', 'J', "<Laston Time>"),
    Fixed('U', 'K', "<FirstOn>"), Fixed('U', 'L', "<Last Name>"),
    Fixed('U', 'M', "<Mailbox Stat.>"), Fixed('U', 'N', "<Rec. #>"),
    Fixed('U', 'O', "<BirthDate>"), Fixed('U', 'P', "<User Age>"),
    Fixed('U', 'R', "<Full Name>"), Fixed('U', 'S', "<Sec. Level>"),
    Fixed('U', 'T', "<Terminal>"), Fixed('U', 'U', "<User ID>"), Fixed('U', 'V', "<Fallback>"),
    Fixed('U', 'W', "<Term #>"), Fixed('U', 'X', "<Days Exp.>"), Fixed('U', 'Y', "<Exp. Date>"),
    Fixed('U', 'Z', "<Level Desc.>"),
    // User settings.
    Fixed('V', 'A', "<Log Hide>"), Fixed('V', 'B', "<In Userlist>"), Itself('V', 'C'),
    Fixed('V', 'D', "<Date Format>"), Fixed('V', 'E', "<FSE>"), Itself('V', 'F'),
    Fixed('V', 'G', "<Region>"), Itself('V', 'H'), Fixed('V', 'I', "<Note1>"),
    Fixed('V', 'J', "<Note2>"), Fixed('V', 'K', "<Note3>"), Fixed('V', 'L', "<Lang.>"),
    Fixed('V', 'M', "<Lang. File>"), Fixed('V', 'N', "<Raw Mailbox>"), Itself('V', 'P'),
    Fixed('V', 'S', "<Screen Len.>"), Fixed('V', 'T', "<Protocol>"),
    Fixed('V', 'U', "<Sysop Comment>"), Fixed('V', 'W', "<Screen Wid.>"), Itself('V', 'X'),
};
// clang-format on

constexpr std::size_t kPlaceholderCount = sizeof(kPlaceholders) / sizeof(kPlaceholders[0]);
// Adding or removing a row means changing this number and one of the three counts below. The
// lookup stores index + 1 in one byte, so the table can't grow past 255 rows without a wider entry
// type.
static_assert(kPlaceholderCount == 191);

// Runs at compile time, for the assertions below: 156 + 34 + 1 makes the 191 rows, so a row
// switched from one kind to another by mistake is noticed even though the total stays the same.
constexpr std::size_t CountShown(Shown shown) {
  std::size_t n = 0;
  for (const Placeholder& p : kPlaceholders) n += p.shown == shown ? 1 : 0;
  return n;
}
static_assert(CountShown(Shown::kText) == 156);
static_assert(CountShown(Shown::kItself) == 34);
static_assert(CountShown(Shown::kNothing) == 1);

// A character's position here plus 1 is its slot, so '&' has slot 1 and 'V' slot 14. The order is
// free, but a group used in the table has to be listed.
constexpr std::string_view kGroups = "&ACEFMOPQRSTUV";
constexpr std::size_t kGroupCount = kGroups.size();
static_assert(kGroupCount == 14);

// The lookup: group character to group slot (0 for an unlisted group), then
// slot and code character to the placeholder's index + 1 (0 for no entry).
// Both built at compile time, so a code costs two array reads.
struct Lookup {
  std::array<std::uint8_t, 256> groupSlot{};
  // One row more than there are groups, because slot 0 needs a row of its own: the expansion reads
  // it for an unlisted group without testing for that case first.
  std::array<std::array<std::uint8_t, 256>, kGroupCount + 1> entry{};
};

// The group slots have to be filled first, since the second loop reads them. For example "&K" is
// the tenth row, index 9: '&' gives slot 1, and entry[1]['K'] becomes 10.
constexpr Lookup BuildLookup() {
  Lookup lookup;
  for (std::size_t g = 0; g < kGroupCount; ++g) {
    // The cast to an unsigned byte matters wherever a character is an index: plain char may be
    // signed, and a value above 127 would turn negative.
    lookup.groupSlot[static_cast<std::uint8_t>(kGroups[g])] = static_cast<std::uint8_t>(g + 1);
  }
  for (std::size_t i = 0; i < kPlaceholderCount; ++i) {
    const Placeholder& p = kPlaceholders[i];
    std::uint8_t slot = lookup.groupSlot[static_cast<std::uint8_t>(p.group)];
    // A pair listed twice overwrites the earlier index here without a word; EveryCodeListedOnce
    // finds it afterwards.
    lookup.entry[slot][static_cast<std::uint8_t>(p.code)] = static_cast<std::uint8_t>(i + 1);
  }
  return lookup;
}

constexpr Lookup kLookup = BuildLookup();

// Slot 0 is the unlisted group: no code may land there.
constexpr bool UnlistedGroupIsEmpty() {
  // A nonzero entry here would make that code character match after every unlisted group
  // character.
  for (std::uint8_t e : kLookup.entry[0]) {
    if (e != 0) return false;
  }
  return true;
}
static_assert(UnlistedGroupIsEmpty(), "every placeholder's group is a known group");

// No code is listed twice: each placeholder is the one its pair finds.
constexpr bool EveryCodeListedOnce() {
  for (std::size_t i = 0; i < kPlaceholderCount; ++i) {
    const Placeholder& p = kPlaceholders[i];
    std::uint8_t slot = kLookup.groupSlot[static_cast<std::uint8_t>(p.group)];
    // Fails for the earlier of two equal pairs, whose entry now holds the later row's number.
    if (kLookup.entry[slot][static_cast<std::uint8_t>(p.code)] != i + 1) return false;
  }
  return true;
}
static_assert(EveryCodeListedOnce());

}  // namespace

// Matching is case-sensitive. "Hi ~UHx" gives "Hi <Handle>x", and an empty text gives an empty
// result. Inserted text is not expanded again: "~SC" shows as "~CL", because the walk reads only
// the input.
Text ExpandMciCodes(std::string_view text) {
  Text result;
  const std::size_t length = text.size();
  std::size_t i = 0;
  // Once the result is full nothing more can show, so the walk may stop.
  while (i < length && !result.Full()) {
    // Searching from i, which is already past the last code, keeps a character from belonging to
    // two codes.
    const std::size_t run = text.find(kMciIntroducer, i);
    if (run == std::string_view::npos) {
      result.Append(text.substr(i));
      break;
    }
    // Plain text before the code; empty when two codes touch. It is copied before the length test
    // below, so "ab~U" still shows "ab".
    result.Append(text.substr(i, run - i));
    // A "~" with fewer than two characters behind it can match no code; it
    // and what follows it show nothing.
    if (run + kMciCodeLength > length) break;
    // Both reads are in range, as run + 3 is at most length here.
    const auto group = static_cast<std::uint8_t>(text[run + 1]);
    const auto code = static_cast<std::uint8_t>(text[run + 2]);
    const std::uint8_t index = kLookup.entry[kLookup.groupSlot[group]][code];
    // Index 0 is an unknown code, which adds nothing. A kNothing row such as "~SM" is found but
    // matches neither branch, with the same result.
    if (index != 0) {
      const Placeholder& p = kPlaceholders[index - 1];
      if (p.shown == Shown::kText) {
        result.Append(p.text);
      } else if (p.shown == Shown::kItself) {
        // Copied from the input, introducer included, as the row holds no text.
        result.Append(text.substr(run, kMciCodeLength));
      }
    }
    // Skips all three characters whether or not the code was known, so a "~" inside an unknown
    // code starts no new one: "~~UH" loses "~~U" and shows "H".
    i = run + kMciCodeLength;
  }
  return result;
}

}  // namespace nimbrel
