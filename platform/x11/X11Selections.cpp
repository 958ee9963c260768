/*
 * Does both sides of an X selection: Fetch and Snapshot get content from another program, Serve
 * and Answer hand out ours. Handle, called with the link's events, sets notified_ and newValue_,
 * for which Fetch and ReadParts wait in the link; requests to us are answered during those waits
 * too. All incoming values go through one property of our window, so only one Fetch can be under
 * way at a time. Large outgoing items are tracked in transfers_, whose entries point into the
 * content held by served_, so dropping that content must end them as well.
 */
#include "platform/x11/X11Selections.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>

namespace vellumor {

namespace {

// Counted in units of four bytes, which comes to just under 2 GiB.
constexpr std::uint32_t kWholeProperty = 0x1fffffff;

std::unique_ptr<xcb_get_property_reply_t, decltype(&std::free)> GetProperty(xcb_connection_t* c,
                                                                            xcb_window_t window,
                                                                            xcb_atom_t property) {
  // The 1 asks the server to delete the property once it is read to its end. Besides tidying up,
  // this is what tells the owner of a large selection to send the next part.
  return {
      xcb_get_property_reply(
          c, xcb_get_property(c, 1, window, property, XCB_GET_PROPERTY_TYPE_ANY, 0, kWholeProperty),
          nullptr),
      &std::free};
}

}  // namespace

X11Selections::X11Selections(X11Link& link)
    : link_(link), property_(link.Atom("_VELLUMOR_SELECTION")) {
  // Parts well below the largest request the server takes.
  const std::uint32_t words = xcb_get_maximum_request_length(link.Connection());
  // The limit is in words of four bytes, and half of it leaves room for the request itself: 65535
  // words give 131070 bytes. A larger limit is capped at 256 KiB.
  maxPart_ = std::min<size_t>(size_t{words} * 4 / 2, size_t{256} * 1024);
}

// Asks the server and waits for the reply; a failed request reads as no owner.
xcb_window_t X11Selections::Owner(xcb_atom_t selection) {
  xcb_connection_t* c = link_.Connection();
  auto* reply = xcb_get_selection_owner_reply(c, xcb_get_selection_owner(c, selection), nullptr);
  const xcb_window_t owner = reply ? reply->owner : XCB_NONE;
  std::free(reply);
  return owner;
}

void X11Selections::Handle(const xcb_generic_event_t& event) {
  switch (event.response_type & 0x7f) {
    case XCB_SELECTION_NOTIFY: {
      const auto& e = reinterpret_cast<const xcb_selection_notify_event_t&>(event);
      // An answer to a request given up on earlier is not this one's.
      if (e.requestor != link_.Window() || e.selection != asked_ || e.target != askedTarget_)
        return;
      notified_ = true;
      notifiedProperty_ = e.property;
      return;
    }
    case XCB_SELECTION_REQUEST:
      Answer(reinterpret_cast<const xcb_selection_request_event_t&>(event));
      return;
    case XCB_SELECTION_CLEAR: {
      const auto& e = reinterpret_cast<const xcb_selection_clear_event_t&>(event);
      // Another client has taken the selection, so its content is dropped and later requests for
      // it find nothing.
      std::erase_if(served_, [&](const Served& s) { return s.selection == e.selection; });
      // Their data may be gone with it.
      transfers_.clear();
      return;
    }
    case XCB_PROPERTY_NOTIFY: {
      const auto& e = reinterpret_cast<const xcb_property_notify_event_t&>(event);
      // Two uses of one event: a new value in our property is an incoming part, while a deletion
      // may be a requestor's sign that it has read ours.
      if (e.window == link_.Window() && e.atom == property_ && e.state == XCB_PROPERTY_NEW_VALUE) {
        newValue_ = true;
      } else if (e.state == XCB_PROPERTY_DELETE) {
        OnPropertyDeleted(e);
      }
      return;
    }
    default:
      return;
  }
}

std::optional<SelectionItem> X11Selections::Fetch(xcb_atom_t selection, xcb_atom_t target,
                                                  Ms timeout) {
  xcb_connection_t* c = link_.Connection();
  // What an abandoned transfer left behind must not be read as this answer.
  xcb_delete_property(c, link_.Window(), property_);
  notified_ = false;
  // Handle compares answers with these two, so they are set before the request goes out.
  asked_ = selection;
  askedTarget_ = target;
  xcb_convert_selection(c, link_.Window(), selection, target, property_, XCB_CURRENT_TIME);
  // The timeout counts for each wait anew, here and for each part of a large value. A time-out and
  // a refusal, which names no property, both come back as no value.
  if (!link_.WaitUntil([this] { return notified_; }, timeout)) return std::nullopt;
  if (notifiedProperty_ == XCB_NONE) return std::nullopt;
  return ReadProperty(target, timeout);
}

std::optional<SelectionItem> X11Selections::ReadProperty(xcb_atom_t target, Ms timeout) {
  auto reply = GetProperty(link_.Connection(), link_.Window(), property_);
  if (!reply) return std::nullopt;
  SelectionItem item;
  item.target = target;
  item.type = reply->type;
  // Format 0 means that the property was absent. It becomes 8 because Put and SendNext divide by
  // format / 8 if the item is served again later.
  item.format = reply->format == 0 ? 8 : reply->format;
  // INCR is no data but the notice that parts will follow. Reading it has just deleted it, which
  // lets the owner begin; ReadParts then replaces type and format by those of the parts.
  if (reply->type == link_.Atom("INCR")) {
    reply.reset();
    auto data = ReadParts(item.type, item.format, timeout);
    if (!data) return std::nullopt;
    item.data = std::move(*data);
    return item;
  }
  const int length = xcb_get_property_value_length(reply.get());
  item.data.assign(static_cast<const char*>(xcb_get_property_value(reply.get())),
                   static_cast<size_t>(std::max(length, 0)));
  return item;
}

// The owner puts each part into our property after we have deleted the
// last one (reading deletes it); a part of no length ends the transfer.
std::optional<std::string> X11Selections::ReadParts(xcb_atom_t& type, std::uint8_t& format,
                                                    Ms timeout) {
  std::string data;
  for (;;) {
    // The INCR notice has normally set the flag already, and left standing it would pass for the
    // first part. Clearing it here loses no part, since events that arrive while a reply is
    // awaited stay queued until the next wait.
    newValue_ = false;
    if (!link_.WaitUntil([this] { return newValue_; }, timeout)) return std::nullopt;
    auto part = GetProperty(link_.Connection(), link_.Window(), property_);
    if (!part) return std::nullopt;
    const int length = xcb_get_property_value_length(part.get());
    if (length <= 0) return data;
    type = part->type;
    format = part->format == 0 ? 8 : part->format;
    data.append(static_cast<const char*>(xcb_get_property_value(part.get())),
                static_cast<size_t>(length));
  }
}

SelectionContent X11Selections::Snapshot(xcb_atom_t selection, Ms timeout) {
  SelectionContent content;
  if (Owner(selection) == XCB_NONE) return content;
  // Set before the targets are asked for, so an owner that does not answer is still told apart
  // from no owner, though there are no items.
  content.owned = true;
  // One deadline covers the whole snapshot, and each Fetch gets what is left of it.
  const auto until = X11Link::Clock::now() + timeout;
  const auto left = [&] {
    // Never less than 1 ms, so a deadline just passed does not give a negative wait.
    return std::max(Ms(1), std::chrono::duration_cast<Ms>(until - X11Link::Clock::now()));
  };
  const auto targets = Fetch(selection, link_.Atom("TARGETS"), left());
  // Atoms are 32 bits wide; any other format cannot be a list of them.
  if (!targets || targets->format != 32) return content;
  std::vector<xcb_atom_t> atoms(targets->data.size() / 4);
  std::memcpy(atoms.data(), targets->data.data(), atoms.size() * 4);
  // Not data: requests about the selection itself, or ones with side effects.
  const std::vector<xcb_atom_t> skip = {
      link_.Atom("TARGETS"),         link_.Atom("MULTIPLE"),
      link_.Atom("TIMESTAMP"),       link_.Atom("DELETE"),
      link_.Atom("SAVE_TARGETS"),    link_.Atom("INSERT_SELECTION"),
      link_.Atom("INSERT_PROPERTY"), XCB_NONE};
  for (const xcb_atom_t target : atoms) {
    if (std::find(skip.begin(), skip.end(), target) != skip.end()) continue;
    // Past the deadline the items gathered so far are kept, so the snapshot may be partial.
    if (X11Link::Clock::now() >= until) break;
    // A refused target is left out and the others are still fetched.
    if (auto item = Fetch(selection, target, left())) content.items.push_back(std::move(*item));
  }
  return content;
}

bool X11Selections::Serve(xcb_atom_t selection, SelectionContent content) {
  xcb_connection_t* c = link_.Connection();
  // The old content goes before the wait in ServerTime, so a request arriving there is refused
  // rather than given stale data.
  std::erase_if(served_, [&](const Served& s) { return s.selection == selection; });
  transfers_.clear();
  dataServed_ = 0;
  // A real time is needed: the server ignores a claim older than the last change of owner, and
  // requestors may ask for it by TIMESTAMP.
  const xcb_timestamp_t time = link_.ServerTime();
  if (!content.owned) {
    // Content without an owner is put back by having no owner. This is done only while the
    // selection is ours, so a newer owner is not driven out.
    if (Owner(selection) == link_.Window()) xcb_set_selection_owner(c, XCB_NONE, selection, time);
    return true;
  }
  xcb_set_selection_owner(c, link_.Window(), selection, time);
  // Claiming has no reply, so only asking tells whether it worked.
  if (Owner(selection) != link_.Window()) return false;
  // No request can be missed between the claim and this line, as the reply just awaited leaves
  // events queued.
  served_.push_back({selection, time, std::move(content)});
  return true;
}

bool X11Selections::Serving(xcb_atom_t selection) const { return Find(selection) != nullptr; }

// The pointer is good only until served_ changes. Serve erases before it adds, so a selection has
// one entry at most.
const X11Selections::Served* X11Selections::Find(xcb_atom_t selection) const {
  for (const Served& s : served_) {
    if (s.selection == selection) return &s;
  }
  return nullptr;
}

void X11Selections::Answer(const xcb_selection_request_event_t& request) {
  // Old clients name no property: the target stands for it.
  const xcb_atom_t property = request.property == XCB_NONE ? request.target : request.property;
  // The property has to be written before the notice goes out, because the requestor reads it as
  // soon as the notice comes.
  if (!Put(request, property)) return Refuse(request);
  xcb_selection_notify_event_t notify{};
  notify.response_type = XCB_SELECTION_NOTIFY;
  notify.time = request.time;
  notify.requestor = request.requestor;
  notify.selection = request.selection;
  notify.target = request.target;
  notify.property = property;
  // With an empty mask the event goes to the client that made the requestor's window.
  xcb_send_event(link_.Connection(), 0, request.requestor, XCB_EVENT_MASK_NO_EVENT,
                 reinterpret_cast<const char*>(&notify));
  xcb_flush(link_.Connection());
}

// Naming no property is how a refusal is told; without any answer the requestor would wait until
// it gave up by itself.
void X11Selections::Refuse(const xcb_selection_request_event_t& request) {
  xcb_selection_notify_event_t notify{};
  notify.response_type = XCB_SELECTION_NOTIFY;
  notify.time = request.time;
  notify.requestor = request.requestor;
  notify.selection = request.selection;
  notify.target = request.target;
  notify.property = XCB_NONE;
  xcb_send_event(link_.Connection(), 0, request.requestor, XCB_EVENT_MASK_NO_EVENT,
                 reinterpret_cast<const char*>(&notify));
  xcb_flush(link_.Connection());
}

bool X11Selections::Put(const xcb_selection_request_event_t& request, xcb_atom_t property) {
  const Served* served = Find(request.selection);
  if (served == nullptr) return false;
  xcb_connection_t* c = link_.Connection();
  // The count is in units of the format, not in bytes.
  const auto put = [&](xcb_atom_t type, std::uint8_t format, size_t count, const void* data) {
    xcb_change_property(c, XCB_PROP_MODE_REPLACE, request.requestor, property, type, format,
                        static_cast<std::uint32_t>(count), data);
  };
  if (request.target == link_.Atom("TARGETS")) {
    // Both of these are answered here without an item, so they are listed ahead of the stored
    // ones.
    std::vector<xcb_atom_t> targets = {link_.Atom("TARGETS"), link_.Atom("TIMESTAMP")};
    for (const SelectionItem& item : served->content.items) targets.push_back(item.target);
    put(XCB_ATOM_ATOM, 32, targets.size(), targets.data());
    return true;
  }
  if (request.target == link_.Atom("TIMESTAMP")) {
    put(XCB_ATOM_INTEGER, 32, 1, &served->time);
    return true;
  }
  for (const SelectionItem& item : served->content.items) {
    if (item.target != request.target) continue;
    // Counts requests for the data, also when it then goes out in parts, not finished deliveries.
    if (item.counted) ++dataServed_;
    if (item.data.size() <= maxPart_) {
      // Ten bytes of format 16 are 10 / 2 = 5 units.
      put(item.type, item.format, item.data.size() / (item.format / 8), item.data.data());
      return true;
    }
    // Too large for one request: announce the size, then send it part by
    // part as the requestor deletes each one.
    const std::uint32_t size = static_cast<std::uint32_t>(item.data.size());
    const std::uint32_t mask = XCB_EVENT_MASK_PROPERTY_CHANGE;
    // Deletions on another client's window are reported only if we ask for them, and this must
    // come before the notice, or the first deletion could pass unseen.
    xcb_change_window_attributes(c, request.requestor, XCB_CW_EVENT_MASK, &mask);
    put(link_.Atom("INCR"), 32, 1, &size);
    // Holds the address of the stored item, not a copy. Nothing is sent yet: the first part
    // follows when the notice is deleted.
    transfers_.push_back({request.requestor, property, &item, 0});
    return true;
  }
  return false;
}

void X11Selections::OnPropertyDeleted(const xcb_property_notify_event_t& event) {
  for (auto it = transfers_.begin(); it != transfers_.end(); ++it) {
    // Window and property together name a transfer, as one requestor may have several running.
    if (it->requestor != event.window || it->property != event.atom) continue;
    SendNext(*it);
    // Erasing invalidates the iterator, so the loop is left right after.
    if (it->item == nullptr) transfers_.erase(it);
    return;
  }
}

void X11Selections::SendNext(Transfer& transfer) {
  const SelectionItem& item = *transfer.item;
  const size_t unit = item.format / 8;
  // Parts are cut to whole units: 131070 bytes at format 32 become 131068. An item of 300000 bytes
  // then goes as 131068, 131068 and 37864, followed by a part of 0.
  const size_t part = std::min(maxPart_ / unit * unit, item.data.size() - transfer.sent);
  xcb_change_property(link_.Connection(), XCB_PROP_MODE_REPLACE, transfer.requestor,
                      transfer.property, item.type, item.format,
                      static_cast<std::uint32_t>(part / unit), item.data.data() + transfer.sent);
  xcb_flush(link_.Connection());
  // The part of no length, once sent, ends it.
  if (part == 0) transfer.item = nullptr;
  transfer.sent += part;
}

}  // namespace vellumor
