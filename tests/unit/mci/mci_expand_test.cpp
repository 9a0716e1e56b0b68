#include "mci/mci_expand.h"

#include <gtest/gtest.h>

#include <string>

namespace nimbrel {
namespace {

std::string Repeat(std::string_view piece, int n) {
  std::string out;
  for (int i = 0; i < n; ++i) out += piece;
  return out;
}

TEST(ExpandMciCodes, Cases) {
  const std::string nulAndHigh("a\0b\x82", 4);
  const struct {
    std::string text;
    std::string expanded;
  } cases[] = {
      {"", ""},
      {"Plain text, no codes.", "Plain text, no codes."},
      {nulAndHigh, nulAndHigh},
      {"Hi ~UH, you have ~CM left", "Hi <Handle>, you have <Time Left Min.> left"},
      // Codes that show as themselves, and the odd ones of group S.
      {"~SG~SH~SI~SK~SP~SR~SW~SY", "~SG~SH~SI~SK~SP~SR~SW~SY"},
      {"[~SC][~SM][~SV]", "[~CL][][v3.01]"},
      // The board's spellings, flaws and all.
      {"~CN|~SX", "<Node Number|Event Min.>"},
      {"~&K ~&Y ~&0x ~&9", "YES/no YES x ~&9"},
      // Shared texts.
      {"~AF~PF~FP~VT~SN~TP", "<Filename><Filename><Protocol><Protocol><Total Calls><Total Calls>"},
      // Unlisted groups and lower-case forms vanish with two characters.
      {"a~D1b~uhc~1ABd", "abcBd"},
      {"~ UHx", "Hx"},
      // A known group without that code.
      {"a~CHb~ABc~AZd", "abcd"},
      // A second "~" is an unlisted group: the scan resumes at the fourth.
      {"~~UH", "H"},
      {"~~U~UH", "<Handle>"},
      // What follows a code is ordinary text.
      {"~EC12 ~EW3", "~EC12 ~EW3"},
      // Colour codes pass through for the writer.
      {"`0F~UH|04!", "`0F<Handle>|04!"},
      // A "~" among the last two characters adds nothing.
      {"ab~", "ab"},
      {"ab~U", "ab"},
      {"~", ""},
      // The cut at 255: eleven placeholders and two characters of a twelfth.
      {Repeat("~CS", 85), Repeat("<Verbose Connect Speed>", 11) + "<V"},
      // A code shown as itself is cut like any piece.
      {std::string(254, 'x') + "~EC", std::string(254, 'x') + "~"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    Text result = ExpandMciCodes(c.text);
    EXPECT_EQ(result.ToString(), c.expanded);
  }
  EXPECT_EQ(ExpandMciCodes(Repeat("~CS", 85)).Length(), 255u);
}

// How many code characters each group knows: a missing or extra entry of
// the table shows here. Only SM shows as nothing, so it is counted apart.
TEST(ExpandMciCodes, EveryGroupKnowsItsCodes) {
  const struct {
    char group;
    int known;
  } groups[] = {{'&', 11}, {'A', 2}, {'C', 24}, {'E', 12}, {'F', 12}, {'M', 9},  {'O', 10},
                {'P', 3},  {'Q', 7}, {'R', 10}, {'S', 23}, {'T', 22}, {'U', 25}, {'V', 20}};
  int total = 0;
  for (int g = 0; g < 256; ++g) {
    int shown = 0;
    for (int code = 0; code < 256; ++code) {
      const char text[] = {'~', static_cast<char>(g), static_cast<char>(code)};
      if (!ExpandMciCodes(std::string_view(text, 3)).Empty()) ++shown;
    }
    int expected = 0;
    for (const auto& entry : groups) {
      if (static_cast<std::uint8_t>(entry.group) == g) expected = entry.known;
    }
    EXPECT_EQ(shown, expected) << "group " << static_cast<char>(g);
    total += shown;
  }
  EXPECT_EQ(total + 1, 191);  // and SM, which shows as nothing
}

TEST(ExpandMciCodes, Spellings) {
  const struct {
    const char* code;
    const char* shown;
  } spot[] = {
      {"~AI", "<Inc. Spec.>"},       {"~CS", "<Verbose Connect Speed>"},
      {"~CV", "<ASC-Event left>"},   {"~FQ", "<# Taged>"},
      {"~FU", "<# byted in Area>"},  {"~MA", "<MArea Addr.>"},
      {"~OC", "<Create BW *.XTI>"},  {"~QM", "<Date-Month>"},
      {"~RR", "<calls/1 post>"},     {"~TD", "<PCR 1:##>"},
      {"~TV", "<Ul/Dl Kb 1:##>"},    {"~UJ", "<Laston Time>"},
      {"~UZ", "<Level Desc.>"},      {"~VW", "<Screen Wid.>"},
      {"~CY", "<Time Online min.>"}, {"~PT", "<Temp Path>"},
  };
  for (const auto& s : spot) EXPECT_EQ(ExpandMciCodes(s.code).ToString(), s.shown) << s.code;
}

}  // namespace
}  // namespace nimbrel
