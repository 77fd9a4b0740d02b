/*
 * Finds a shown top-level X window whose owning process descends from a given pid, and gives that
 * window the input focus. Each window's owner comes from its _NET_WM_PID property. Descent is
 * checked by walking parent pids read from /proc/<pid>/stat, up to a fixed number of hops. The
 * display connection is opened and closed on every call.
 */
#include "platform/support/window_focus.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>

#include <cstdio>
#include <fstream>
#include <string>

namespace velloran::testing {
namespace {

// Parents followed from a window's process before giving up.
constexpr int kMaxParentHops = 64;

pid_t parent_of(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
  std::string line;
  std::getline(in, line);
  // "pid (name) state ppid ...": the name may hold spaces, so read after its ')'.
  size_t close = line.rfind(')');
  // An unreadable or vanished process gives an empty line and 0, which ends the walk in
  // descends_from.
  if (close == std::string::npos) return 0;
  char state = 0;
  long ppid = 0;
  if (std::sscanf(line.c_str() + close + 1, " %c %ld", &state, &ppid) != 2) return 0;
  return static_cast<pid_t>(ppid);
}

bool descends_from(pid_t pid, pid_t ancestor) {
  // The walk stops at pid 1 or below, since init's parent is 0. The match is tested before
  // stepping up, so a process counts as descending from itself.
  for (int hop = 0; hop < kMaxParentHops && pid > 1; ++hop) {
    if (pid == ancestor) return true;
    pid = parent_of(pid);
  }
  return false;
}

// The process that the window says owns it (_NET_WM_PID), or 0.
pid_t owner_of(Display* display, Window window) {
  Atom type = None;
  int format = 0;
  unsigned long count = 0, left = 0;
  unsigned char* data = nullptr;
  Atom wm_pid = XInternAtom(display, "_NET_WM_PID", True);
  if (wm_pid == None || XGetWindowProperty(display, window, wm_pid, 0, 1, False, XA_CARDINAL, &type, &format,
                                           &count, &left, &data) != Success) {
    return 0;
  }
  // The property must be one 32-bit CARDINAL. Xlib returns format-32 data as an array of long,
  // hence the unsigned long read.
  pid_t pid = (data && type == XA_CARDINAL && format == 32 && count == 1)
                  ? static_cast<pid_t>(*reinterpret_cast<unsigned long*>(data))
                  : 0;
  if (data) XFree(data);
  return pid;
}

}  // namespace

bool focus_window_of(pid_t ancestor) {
  Display* display = XOpenDisplay(nullptr);
  if (display == nullptr) return false;
  Window root = DefaultRootWindow(display), parent = 0, *children = nullptr;
  unsigned int count = 0;
  bool focused = false;
  // Only direct children of the root are searched, and the first viewable one with a matching
  // owner gets the focus.
  if (XQueryTree(display, root, &root, &parent, &children, &count)) {
    for (unsigned int i = 0; i < count && !focused; ++i) {
      XWindowAttributes attributes;
      if (!XGetWindowAttributes(display, children[i], &attributes) || attributes.map_state != IsViewable) continue;
      pid_t owner = owner_of(display, children[i]);
      if (owner <= 0 || !descends_from(owner, ancestor)) continue;
      XSetInputFocus(display, children[i], RevertToParent, CurrentTime);
      focused = true;
    }
    if (children) XFree(children);
  }
  // XSync makes sure the server has the focus request before the connection closes.
  XSync(display, False);
  XCloseDisplay(display);
  return focused;
}

}  // namespace velloran::testing
