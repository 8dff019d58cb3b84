// The page's colours and font read from its style sheet and given to GTK's dialogs and to the drawn menus.
#include "shell/desktop/ProgramStyle.h"

#include <gtk/gtk.h>

#include <array>
#include <initializer_list>

#include "shell/view/PageResources.h"
#include "uictl/SystemColors.h"

namespace cv::shell {

namespace {

constexpr char kPageStyleUrl[] = "res://CVNewUI.exe/GUIMaster.css";

std::string_view Trim(std::string_view s) {
  const size_t begin = s.find_first_not_of(" \t\r\n");
  if (begin == std::string_view::npos) return {};
  return s.substr(begin, s.find_last_not_of(" \t\r\n") - begin + 1);
}

std::string WithoutComments(std::string_view css) {
  std::string out;
  size_t at = 0;
  while (at < css.size()) {
    const size_t open = css.find("/*", at);
    if (open == std::string_view::npos) break;
    out.append(css.substr(at, open - at));
    const size_t close = css.find("*/", open + 2);
    at = close == std::string_view::npos ? css.size() : close + 2;
  }
  if (at < css.size()) out.append(css.substr(at));
  return out;
}

std::string Hex(uint32_t rgb) {
  char text[8];
  g_snprintf(text, sizeof text, "#%06x", rgb & 0xFFFFFFu);
  return text;
}

struct Palette {
  uint32_t accent, accentLight, line, pane, text, disabled, button;
  std::string fontFamily;
};

std::optional<Palette> PaletteOf(const std::map<std::string, std::string>& root) {
  Palette p{};
  const std::array<std::pair<const char*, uint32_t*>, 7> colours = {{{"--accent", &p.accent},
                                                                      {"--accent-light", &p.accentLight},
                                                                      {"--line", &p.line},
                                                                      {"--pane", &p.pane},
                                                                      {"--text", &p.text},
                                                                      {"--disabled", &p.disabled},
                                                                      {"--button", &p.button}}};
  for (const auto& [name, out] : colours) {
    const auto it = root.find(name);
    const auto value = it == root.end() ? std::nullopt : HexColour(it->second);
    if (!value) {
      g_warning("the page's style sheet has no colour %s: the menus and dialogs keep their look", name);
      return std::nullopt;
    }
    *out = *value;
  }
  const auto font = root.find("--font-family");
  p.fontFamily = font == root.end() ? "sans-serif" : font->second;
  return p;
}

// One rule for every kind of dialog window (message boxes have a node name of their own), each
// selector below the window: Rule({"button"}, ...) styles the buttons of both.
std::string Rule(std::initializer_list<const char*> below, const std::string& body) {
  std::string selectors;
  for (const char* window : {"dialog", "messagedialog"}) {
    for (const char* rest : below) {
      if (!selectors.empty()) selectors += ", ";
      selectors += window;
      if (*rest != '\0') selectors += std::string(" ") + rest;
    }
  }
  return selectors + " { " + body + " }\n";
}

// GTK's dialogs (message boxes, the file and folder choosers, the title dialog) as the page draws
// its panels: white, the page's text and font, light buttons with a thin line that turn to the
// accent under the pointer. The provider outranks the theme, so its rules hold whatever the theme's
// selectors are.
std::string DialogCss(const Palette& p) {
  const std::string pane = Hex(p.pane), text = Hex(p.text), line = Hex(p.line), accent = Hex(p.accent),
                    light = Hex(p.accentLight), button = Hex(p.button), disabled = Hex(p.disabled);
  return Rule({""}, "background-color: " + pane + "; color: " + text + "; font-family: " + p.fontFamily +
                      "; font-size: 13px;") +
         Rule({"button"}, "background-image: none; background-color: " + button + "; color: " + text +
                            "; border: 1px solid " + line +
                            "; border-radius: 4px; box-shadow: none; text-shadow: none; padding: 4px 14px;"
                            " margin: 0 3px;") +
         Rule({"button:hover", "button:active", "button:checked"},
              "background-color: " + light + "; border-color: " + accent + ";") +
         Rule({"button:disabled"}, "color: " + disabled + ";") +
         Rule({".dialog-action-area"}, "padding: 6px 9px 12px;") +
         Rule({"entry"}, "background-image: none; background-color: " + pane + "; color: " + text +
                           "; border: 1px solid " + line + "; border-radius: 4px; box-shadow: none;") +
         Rule({"entry:focus"}, "border-color: " + accent + ";") +
         Rule({"*:selected", "row:selected"}, "background-color: " + accent + "; color: " + pane + ";");
}

// The colours the program's drawn controls take from the desktop: the menus draw white with the
// accent under the pointer, as the page's menus do; edges and separators take the page's line.
void SetDrawnColours(const Palette& p) {
  uictl::CSystemColorTable c = uictl::CSystemColorTable::Get();
  c.buttonFace = p.button;
  c.highlight3d = p.pane;
  c.light3d = p.line;
  c.shadow3d = p.line;
  c.darkShadow3d = p.line;
  c.buttonText = p.text;
  c.activeCaption = p.accent;
  c.highlight = p.accent;
  c.highlightText = p.pane;
  c.window = p.pane;
  c.windowText = p.text;
  c.grayText = p.disabled;
  c.menu = p.pane;
  c.menuText = p.text;
  uictl::CSystemColorTable::Set(c);
}

}  // namespace

std::map<std::string, std::string> RootProperties(std::string_view css) {
  std::map<std::string, std::string> out;
  const std::string plain = WithoutComments(css);
  const size_t root = plain.find(":root");
  if (root == std::string::npos) return out;
  const size_t open = plain.find('{', root), close = plain.find('}', open == std::string::npos ? root : open);
  if (open == std::string::npos || close == std::string::npos) return out;
  std::string_view body(plain.data() + open + 1, close - open - 1);
  while (!body.empty()) {
    const size_t end = body.find(';');
    const std::string_view declaration = body.substr(0, end);
    const size_t colon = declaration.find(':');
    if (colon != std::string_view::npos) {
      const std::string_view name = Trim(declaration.substr(0, colon));
      if (name.rfind("--", 0) == 0) out[std::string(name)] = std::string(Trim(declaration.substr(colon + 1)));
    }
    if (end == std::string_view::npos) break;
    body.remove_prefix(end + 1);
  }
  return out;
}

std::optional<uint32_t> HexColour(std::string_view text) {
  if (text.size() != 7 || text[0] != '#') return std::nullopt;
  uint32_t value = 0;
  for (char c : text.substr(1)) {
    const int digit = g_ascii_xdigit_value(c);
    if (digit < 0) return std::nullopt;
    value = value << 4 | static_cast<uint32_t>(digit);
  }
  return value;
}

bool ApplyProgramStyle() {
  const auto sheet = LoadPageResource(kPageStyleUrl, {});
  if (!sheet) {
    g_warning("the page's style sheet is missing: the menus and dialogs keep their look");
    return false;
  }
  const auto palette = PaletteOf(RootProperties(sheet->data));
  if (!palette) return false;
  SetDrawnColours(*palette);

  GdkScreen* screen = gdk_screen_get_default();
  if (screen == nullptr) return false;
  // One provider for the program's life, held by the screen; a second call restyles it.
  static GtkCssProvider* provider = nullptr;
  if (provider == nullptr) {
    provider = gtk_css_provider_new();
    gtk_style_context_add_provider_for_screen(screen, GTK_STYLE_PROVIDER(provider),
                                              GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
    g_object_unref(provider);
  }
  GError* error = nullptr;
  const std::string css = DialogCss(*palette);
  if (!gtk_css_provider_load_from_data(provider, css.c_str(), static_cast<gssize>(css.size()), &error)) {
    g_warning("the dialogs' style was refused: %s", error ? error->message : "?");
    g_clear_error(&error);
    return false;
  }
  return true;
}

}  // namespace cv::shell
