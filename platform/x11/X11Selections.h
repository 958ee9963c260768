#pragma once

#include <xcb/xcb.h>

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/x11/X11Link.h"

namespace vellumor {

// One target of a selection as its owner gave it: its type, its format (8,
// 16 or 32 bits per item) and its bytes.
struct SelectionItem {
  xcb_atom_t target = XCB_NONE;
  xcb_atom_t type = XCB_NONE;
  std::uint8_t format = 8;
  std::string data;
  // Whether a request for it counts in DataServed.
  bool counted = true;
};

// Everything a selection held: each target's data, or no owner at all.
struct SelectionContent {
  bool owned = false;
  std::vector<SelectionItem> items;
};

// Takes selections from their owners and serves our own, on one link. The
// link's events must reach Handle.
class X11Selections {
 public:
  using Ms = std::chrono::milliseconds;
  explicit X11Selections(X11Link& link);

  void Handle(const xcb_generic_event_t& event);

  xcb_window_t Owner(xcb_atom_t selection);
  // One target; nothing when the owner refuses it or does not answer in time.
  std::optional<SelectionItem> Fetch(xcb_atom_t selection, xcb_atom_t target, Ms timeout);
  // Every target the owner offers, within the time given for all of them.
  SelectionContent Snapshot(xcb_atom_t selection, Ms timeout);

  // Makes us the owner of selection with content (or leaves it without an
  // owner when content has none). False when the server did not give it us.
  bool Serve(xcb_atom_t selection, SelectionContent content);
  // True while the selection is still the one Serve put there.
  bool Serving(xcb_atom_t selection) const;
  // Requests for counted data (not for the list of targets) answered since
  // Serve.
  int DataServed() const { return dataServed_; }
  // A large answer is still on its way, part by part.
  bool Sending() const { return !transfers_.empty(); }

 private:
  struct Served {
    xcb_atom_t selection = XCB_NONE;
    xcb_timestamp_t time = XCB_CURRENT_TIME;
    SelectionContent content;
  };
  struct Transfer {  // a large answer sent part by part
    xcb_window_t requestor = XCB_NONE;
    xcb_atom_t property = XCB_NONE;
    const SelectionItem* item = nullptr;
    size_t sent = 0;
  };
  void Answer(const xcb_selection_request_event_t& request);
  bool Put(const xcb_selection_request_event_t& request, xcb_atom_t property);
  void Refuse(const xcb_selection_request_event_t& request);
  void SendNext(Transfer& transfer);
  void OnPropertyDeleted(const xcb_property_notify_event_t& event);
  std::optional<SelectionItem> ReadProperty(xcb_atom_t target, Ms timeout);
  std::optional<std::string> ReadParts(xcb_atom_t& type, std::uint8_t& format, Ms timeout);
  const Served* Find(xcb_atom_t selection) const;

  X11Link& link_;
  xcb_atom_t property_;
  size_t maxPart_;
  std::vector<Served> served_;
  std::vector<Transfer> transfers_;
  int dataServed_ = 0;
  // The fetch under way.
  xcb_atom_t asked_ = XCB_NONE;  // the selection and target asked for
  xcb_atom_t askedTarget_ = XCB_NONE;
  bool notified_ = false;
  xcb_atom_t notifiedProperty_ = XCB_NONE;
  bool newValue_ = false;
};

}  // namespace vellumor
