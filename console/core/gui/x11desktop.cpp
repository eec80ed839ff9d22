// X11 reads and requests for the console's windows.
#include "console/core/gui/x11desktop.h"

#include <QGuiApplication>
#include <QWidget>
#include <QWindow>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>

namespace ostrel::x11 {
namespace {

// EWMH source indication: 2 marks a request as a pager's, where 1 would mark it as an
// application's.
constexpr std::uint32_t kSourcePager = 2;
// The GNOME layers of ordinary windows and of those on top.
constexpr std::uint32_t kWinLayerNormal = 4, kWinLayerOnTop = 6;

// A client message to the root window, as EWMH requests are sent: the
// window manager hears it through its substructure redirect.
void SendToRoot(xcb_connection_t* c, xcb_window_t window, const char* type, std::uint32_t d0, std::uint32_t d1,
                std::uint32_t d2, std::uint32_t d3 = 0) {
  // The root comes from a geometry query on the window itself; if that query fails, nothing is
  // sent.
  const xcb_window_t root = RootOf(c, window);
  if (root == XCB_WINDOW_NONE) return;
  xcb_client_message_event_t event{};
  event.response_type = XCB_CLIENT_MESSAGE;
  // Format 32 makes the data five 32-bit words; the fifth stays zero because the event is
  // value-initialised.
  event.format = 32;
  event.window = window;
  // event.window names the window the request is about, while the event itself goes to the root.
  event.type = Atom(c, type);
  event.data.data32[0] = d0;
  event.data.data32[1] = d1;
  event.data.data32[2] = d2;
  event.data.data32[3] = d3;
  // Propagate is off, and the redirect mask reaches the window manager, which selects substructure
  // redirect on the root.
  xcb_send_event(c, 0, root, XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY,
                 reinterpret_cast<const char*>(&event));
  // Flushed at once, because no reply is awaited that would push the request out.
  xcb_flush(c);
}

}  // namespace

xcb_connection_t* Connection() {
  // There is no connection before the QGuiApplication exists, or when the platform is not xcb.
  if (!qGuiApp) return nullptr;
  auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
  return x11 ? x11->connection() : nullptr;
}

xcb_atom_t Atom(xcb_connection_t* c, const char* name) {
  // The cache is shared by every connection passed in; each name costs one round trip, and later
  // calls read the map.
  static std::map<std::string, xcb_atom_t> known;
  if (auto it = known.find(name); it != known.end()) return it->second;
  xcb_intern_atom_reply_t* reply =
      xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, static_cast<std::uint16_t>(std::strlen(name)), name), nullptr);
  const xcb_atom_t atom = reply ? reply->atom : xcb_atom_t{XCB_ATOM_NONE};
  std::free(reply);
  // Only real atoms are cached, so a failed lookup is tried again on the next call.
  if (atom != XCB_ATOM_NONE) known[name] = atom;
  return atom;
}

xcb_window_t RootOf(xcb_connection_t* c, xcb_window_t window) {
  xcb_get_geometry_reply_t* geometry = xcb_get_geometry_reply(c, xcb_get_geometry(c, window), nullptr);
  const xcb_window_t root = geometry ? geometry->root : xcb_window_t{XCB_WINDOW_NONE};
  std::free(geometry);
  return root;
}

// The window's own QWindow knows its X window: Qt makes a new one, unknown
// to the widget, when a hidden window's stay-on-top flag changes.
xcb_window_t WindowOf(QWidget& window) {
  // winId() makes the native window if it does not exist yet, so windowHandle() is non-null on the
  // next line.
  window.winId();
  return static_cast<xcb_window_t>(window.windowHandle()->winId());
}

bool IsViewable(xcb_connection_t* c, xcb_window_t window) {
  xcb_get_window_attributes_reply_t* a =
      xcb_get_window_attributes_reply(c, xcb_get_window_attributes(c, window), nullptr);
  // A failed query counts as not viewable; viewable also needs every ancestor mapped.
  const bool viewable = a && a->map_state == XCB_MAP_STATE_VIEWABLE;
  std::free(a);
  return viewable;
}

xcb_window_t SelectionOwner(xcb_connection_t* c, const char* selection) {
  xcb_get_selection_owner_reply_t* reply =
      xcb_get_selection_owner_reply(c, xcb_get_selection_owner(c, Atom(c, selection)), nullptr);
  const xcb_window_t owner = reply ? reply->owner : xcb_window_t{XCB_WINDOW_NONE};
  std::free(reply);
  return owner;
}

int ScreenNumber(xcb_connection_t* c, xcb_window_t root) {
  int n = 0;
  // Screens are numbered in setup order; for example, the second root in the list returns 1.
  for (xcb_screen_iterator_t it = xcb_setup_roots_iterator(xcb_get_setup(c)); it.rem; xcb_screen_next(&it), ++n)
    if (it.data->root == root) return n;
  return 0;
}

xcb_window_t ActiveWindow(xcb_connection_t* c, xcb_window_t root) {
  // Asks for one 32-bit item of type WINDOW from offset 0.
  xcb_get_property_reply_t* reply = xcb_get_property_reply(
      c, xcb_get_property(c, 0, root, Atom(c, "_NET_ACTIVE_WINDOW"), XCB_ATOM_WINDOW, 0, 1), nullptr);
  xcb_window_t active = XCB_WINDOW_NONE;
  // Checking the format and length means an absent or short property leaves no window.
  if (reply && reply->format == 32 && xcb_get_property_value_length(reply) >= 4)
    active = *static_cast<const xcb_window_t*>(xcb_get_property_value(reply));
  std::free(reply);
  return active;
}

void AskToActivate(xcb_connection_t* c, xcb_window_t window) {
  // The timestamp is CURRENT_TIME, and no currently active window of the requester is named.
  SendToRoot(c, window, "_NET_ACTIVE_WINDOW", kSourcePager, XCB_CURRENT_TIME, XCB_WINDOW_NONE);
}

void AskToRestack(xcb_connection_t* c, xcb_window_t window, xcb_window_t sibling, xcb_stack_mode_t mode) {
  // The data words are the source, the sibling, then the stack mode.
  SendToRoot(c, window, "_NET_RESTACK_WINDOW", kSourcePager, sibling, mode);
}

void AskForState(xcb_connection_t* c, xcb_window_t window, bool on, const char* state) {
  // Action 1 adds and 0 removes; the second property is none, and the source goes in the fourth
  // word.
  SendToRoot(c, window, "_NET_WM_STATE", on ? 1 : 0, Atom(c, state), XCB_ATOM_NONE, kSourcePager);
}

void AskForOnTopLayer(xcb_connection_t* c, xcb_window_t window, bool onTop) {
  // The layer goes in the first word and a timestamp in the second; this request carries no source
  // indication.
  SendToRoot(c, window, "_WIN_LAYER", onTop ? kWinLayerOnTop : kWinLayerNormal, XCB_CURRENT_TIME, 0);
}

}  // namespace ostrel::x11
