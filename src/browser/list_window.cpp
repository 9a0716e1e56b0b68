/*
 * Gives the list's drawing and window functions bodies that do nothing: no console, list or
 * scratch state is touched, and those with a result return a default-constructed value whatever
 * the arguments.
 */
#include "browser/list_window.h"

// Placeholder bodies until the list is built.
namespace nimbrel {
ListWindow InitialListWindow(int) { return {}; }
void SelectListWindow(Pc&) {}
void BuildNormalRow(Scratch&, std::string_view) {}
void NormalRow(Pc&, Scratch&, const LineTable&, int) {}
void HighlightRow(Pc&, const LineTable&, int) {}
void DrawListRows(Pc&, const ListWindow&, const LineTable&, Scratch&) {}
void RepaintList(Pc&, const ListWindow&, const LineTable&, Scratch&) {}
Text TitleBar(std::string_view, int) { return {}; }
void WriteCommandPrompt(Pc&) {}
void DrawFirstScreen(Pc&, const LineTable&, std::string_view) {}
}  // namespace nimbrel
