// ExpandMciCodes on any text of up to 255 bytes: at most 255 bytes come back,
// a text without "~" comes back unchanged, and codes are replaced one by one:
// expanding a text split between two codes gives the two expansions joined
// (cut to 255).
#include "fuzz_support.h"
#include "mci/mci_expand.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace nimbrel;
  using namespace nimbrel::fuzz;
  InputReader in(data, size);
  std::uint8_t split = in.Byte();
  std::string_view text = in.Take(255);

  Text expanded = ExpandMciCodes(text);
  FUZZ_CHECK(expanded.Length() <= 255, "%zu bytes", expanded.Length());
  if (text.find('~') == std::string_view::npos) {
    FUZZ_CHECK(expanded == text, "a text without codes changed");
  }

  // The places where a code or a plain character starts, as the walk sees
  // them; pick one by the first byte.
  std::size_t boundaries[256];
  std::size_t count = 0;
  for (std::size_t i = 0; i < text.size(); i += text[i] == '~' ? 3 : 1) boundaries[count++] = i;
  if (count == 0) return 0;
  std::size_t at = boundaries[split % count];
  Text joined = ExpandMciCodes(text.substr(0, at));
  joined.Append(ExpandMciCodes(text.substr(at)).View());
  FUZZ_CHECK(joined == expanded, "split at %zu: \"%s\" against \"%s\"", at,
             joined.ToString().c_str(), expanded.ToString().c_str());
  return 0;
}
